// binrec reading primitives.
#include "core/binrec.hpp"

#include "base/utf8.hpp"

#include <cstdint>

namespace twk::binrec {

// Decodes a record's primitive values from a window of bytes, p_ and left_, over an input of known
// length. The getters all draw on take, which hands out a pointer to the next bytes and calls fill
// when the window holds too few; fill keeps what is unconsumed and asks more_ for the rest. That
// pointer lasts only until the next fill, so the getters copy from it at once. The first failure
// empties the window, after which getters return zero, false or empty values, so a caller can
// decode on and check ok() at the end.
bool Reader::fill(std::size_t n) {
    // The bytes not consumed move to the front; the buffer holds at least a block, or `n`.
    if (left_ > 0 && p_ != buffer_.data()) std::memmove(buffer_.data(), p_, left_);
    if (buffer_.size() < std::max(n, block_)) {
        std::vector<u8> bigger(std::max(n, block_));
        if (left_ > 0) std::memcpy(bigger.data(), buffer_.data(), left_);
        buffer_ = std::move(bigger);
    }
    p_ = buffer_.data();
    while (left_ < n) {
        std::size_t room = buffer_.size() - left_;
        std::size_t want = static_cast<std::size_t>(std::min<u64>(room, unread_));
        std::optional<std::size_t> got = more_(std::span<u8>(buffer_.data() + left_, want));
        if (!got) {
            fail(BinError::Stopped);
            return false;
        }
        // A count above what was asked for fails too: adding it would take left_ past the buffer
        // and wrap unread_.
        if (*got == 0 || *got > want) {
            fail(BinError::UnexpectedEnd);
            return false;
        }
        left_ += *got;
        unread_ -= *got;
    }
    return true;
}

const u8* Reader::take(std::size_t n) {
    if (error_) return nullptr;
    if (n > left_) {
        // An in-memory Reader has unread_ at 0, so any shortage ends here and fill never calls its
        // empty more_.
        if (n > remaining()) {
            fail(BinError::UnexpectedEnd);
            return nullptr;
        }
        if (!fill(n)) return nullptr;
    }
    const u8* at = p_;
    p_ += n;
    left_ -= n;
    return at;
}

u8 Reader::get_u8() {
    const u8* p = take(1);
    return p ? *p : 0;
}

bool Reader::get_bool() {
    const u8* p = take(1);
    if (!p) return false;
    if (*p > 1) fail(BinError::InvalidBool);
    return *p == 1;
}

bool Reader::get_tag() {
    const u8* p = take(1);
    if (!p) return false;
    if (*p > 1) fail(BinError::InvalidTag);
    return *p == 1;
}

u64 Reader::get_u64() {
    const u8* p = take(8);
    if (!p) return 0;
    u64 v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

float Reader::get_f32() {
    const u8* p = take(4);
    if (!p) return 0.0f;
    u32 v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return std::bit_cast<float>(v);
}

std::string Reader::get_text() {
    return get_text(SIZE_MAX, BinError::UnexpectedEnd);
}

std::string Reader::get_text(std::size_t limit, BinError too_long) {
    u64 n = get_u64();
    if (error_) return {};
    if (n > limit) {
        fail(too_long);
        return {};
    }
    if (n > remaining()) { // checked before anything is allocated
        fail(BinError::UnexpectedEnd);
        return {};
    }
    const u8* p = take(static_cast<std::size_t>(n));
    if (!p) return {}; // the source stopped or ended while the text was being read
    std::string_view s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    if (!is_valid_utf8(s)) {
        fail(BinError::InvalidUtf8);
        return {};
    }
    return std::string(s);
}

u64 Reader::get_count(std::size_t min_element_bytes, u64 owed_bytes) {
    u64 n = get_u64();
    if (error_) return 0;
    const u64 left = remaining();
    // Tested first because left - owed_bytes below would wrap around.
    if (owed_bytes > left) {
        fail(BinError::UnexpectedEnd);
        return 0;
    }
    // With 100 bytes left, 40 owed and 8 per element, 60 / 8 lets a count of 7 pass and fails 8.
    // Dividing avoids the overflow that multiplying a huge n could cause.
    if (min_element_bytes > 0 && n > (left - owed_bytes) / min_element_bytes) {
        fail(BinError::UnexpectedEnd);
        return 0;
    }
    return n;
}

} // namespace twk::binrec
