// The content hash: an FNV-style lane and a multiply-rotate lane, finished by cross-mixing.
#include "core/content_hash.hpp"
#include "core/file_hash.hpp"

#include "platform/fs.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace twk {

namespace {
// Mixes bytes into two independent 64-bit lanes, a and b, eight bytes per step, with a separate
// byte-wise step for the tail; finish then crosses the lanes into the two result words. The
// sampled file hash feeds one hasher the file's size and up to three pieces, in a fixed order.
// Because each step depends on the lanes' earlier state, changing a constant, a rotation or the
// order of writes changes the results.
constexpr u64 P = 0x100000001b3ull;
constexpr u64 K2 = 0xff51afd7ed558ccdull;
constexpr u64 K3 = 0xc4ceb9fe1a85ec53ull;

inline u64 load_le64(const u8* p) {
    u64 w;
    std::memcpy(&w, p, 8);
    // Swapped on big-endian machines so that the same bytes give the same word, and so the same
    // hash, everywhere.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}
} // namespace

void ContentHasher::write_word(u64 w) {
    a = std::rotl((a ^ w) * P, 27);
    b = (std::rotl(b, 31) ^ w) * K2;
}

void ContentHasher::write(std::span<const u8> bytes) {
    const u8* p = bytes.data();
    std::size_t n = bytes.size();
    u64 la = a, lb = b;
    for (; n >= 8; p += 8, n -= 8) {
        u64 w = load_le64(p);
        la = std::rotl((la ^ w) * P, 27);
        lb = (std::rotl(lb, 31) ^ w) * K2;
    }
    for (; n > 0; ++p, --n) {
        la = (la ^ *p) * P;
        lb = (std::rotl(lb, 5) ^ *p) * K3;
    }
    a = la;
    b = lb;
}

// Leaves the lanes as they are, so more can be written afterwards and finish called again.
ContentHash ContentHasher::finish() const {
    u64 x = (a ^ std::rotl(b, 17)) * K2;
    u64 y = (b ^ std::rotl(a, 41)) * K3;
    return {x ^ (x >> 33), y ^ (y >> 29)};
}

ContentHash content_hash(std::span<const u8> bytes) {
    ContentHasher h;
    h.write(bytes);
    return h.finish();
}

void write_both(ContentHasher& x, ContentHasher& y, std::span<const u8> bytes) {
    const u8* p = bytes.data();
    std::size_t n = bytes.size();
    u64 xa = x.a, xb = x.b, ya = y.a, yb = y.b;
    // These steps must stay equal to those in write, or the same bytes would hash differently
    // through the two functions.
    for (; n >= 8; p += 8, n -= 8) {
        u64 w = load_le64(p);
        xa = std::rotl((xa ^ w) * P, 27);
        xb = (std::rotl(xb, 31) ^ w) * K2;
        ya = std::rotl((ya ^ w) * P, 27);
        yb = (std::rotl(yb, 31) ^ w) * K2;
    }
    for (; n > 0; ++p, --n) {
        xa = (xa ^ *p) * P;
        xb = (std::rotl(xb, 5) ^ *p) * K3;
        ya = (ya ^ *p) * P;
        yb = (std::rotl(yb, 5) ^ *p) * K3;
    }
    x.a = xa;
    x.b = xb;
    y.a = ya;
    y.b = yb;
}

std::optional<ContentHash> partial_file_hash(const std::filesystem::path& path, u64 size) {
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file(path);
    if (!file) return std::nullopt;
    return partial_file_hash(*file, size);
}

std::optional<ContentHash> partial_file_hash(const platform::ReadOnlyFile& file, u64 size) {
    u8 buffer[hash_sample_bytes];
    ContentHasher h;
    // The size goes in first, so files of different lengths whose sampled bytes agree still start
    // from different states.
    h.write_word(size);
    // Each piece stops at the scanned size: a small file is then one read, without a second one
    // that only finds the end. A file that shrank since its scan still ends its piece early.
    auto sample = [&](u64 offset) {
        // The subtraction cannot wrap: the offsets used below are 0, size / 2 and, only for size
        // above 16384, size - 16384.
        const std::size_t want =
            static_cast<std::size_t>(std::min<u64>(hash_sample_bytes, size - offset));
        std::optional<std::size_t> got = platform::read_at(file, offset, buffer, want);
        if (!got) return false;
        h.write(buffer, *got);
        return true;
    };
    if (!sample(0)) return std::nullopt;
    if (size <= hash_sample_bytes) return h.finish();
    // A size of 40000 samples at 0, 20000 and 23616, the last two overlapping; a size of 20000
    // samples only at 0 and 3616.
    if (size > 2 * hash_sample_bytes && !sample(size / 2)) return std::nullopt;
    if (!sample(size - hash_sample_bytes)) return std::nullopt;
    return h.finish();
}

} // namespace twk
