// The hash cache: lookups and stores under its mutex, the whole-content digest, and
// "hashcache.bin".
#include "dups/hash_cache.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <memory>

namespace twk {

namespace {

// key text + size + mtime + two tags: the least an entry takes in the file.
constexpr std::size_t min_entry_bytes = 8 + 8 + 8 + 1 + 1;

enum class Slot { Partial, Full };

bool valid_for(const HashCacheEntry& e, u64 size, u64 mtime) {
    return e.size == size && e.mtime == mtime;
}

std::optional<ContentHash> lookup(SharedHashCache& cache, const std::string& key, u64 size,
                                  u64 mtime, Slot slot) {
    std::lock_guard lock(cache.mutex);
    auto it = cache.map.find(key);
    if (it == cache.map.end() || !valid_for(it->second, size, mtime)) return std::nullopt;
    return slot == Slot::Full ? it->second.full : it->second.partial;
}

void store(SharedHashCache& cache, std::string key, u64 size, u64 mtime, Slot slot,
           ContentHash digest) {
    // The new entry's node is made before the lock is taken, so the workers of the hashing
    // pass do not wait on each other's allocations.
    HashCacheEntry fresh{size, mtime};
    (slot == Slot::Full ? fresh.full : fresh.partial) = digest;
    HashCache one;
    one.try_emplace(std::move(key), fresh);
    HashCache::node_type node = one.extract(one.begin());
    std::lock_guard lock(cache.mutex);
    auto [at, inserted, rest] = cache.map.insert(std::move(node));
    if (inserted) return;
    HashCacheEntry& e = at->second;
    if (!valid_for(e, size, mtime)) e = HashCacheEntry{size, mtime};
    (slot == Slot::Full ? e.full : e.partial) = digest;
}

std::optional<ContentHash> get_digest(binrec::Reader& r) {
    if (!r.get_tag()) return std::nullopt;
    ContentHash d;
    d.first = r.get_u64();
    d.second = r.get_u64();
    return d;
}

// The record of encode_hash_cache, handed to `write` a piece at a time.
void encode_in_pieces(const HashCache& cache, const platform::WritePiece& write) {
    binrec::PieceWriter w([&](std::span<const u8> piece) { write(piece); });
    encode_hash_cache_entries(w, cache);
    w.flush();
}

} // namespace

std::vector<u8> encode_hash_cache(const HashCache& cache) {
    return binrec::encode_record([&](auto& w) { encode_hash_cache_entries(w, cache); });
}

std::optional<HashCache> decode_hash_cache(std::span<const u8> bytes) {
    binrec::Reader r(bytes);
    const u64 count = r.get_count(min_entry_bytes);
    HashCache cache;
    cache.reserve(binrec::reserve_hint<HashCache::value_type>(count));
    for (u64 i = 0; i < count && r.ok(); ++i) {
        std::string key = r.get_text();
        HashCacheEntry e;
        e.size = r.get_u64();
        e.mtime = r.get_u64();
        e.partial = get_digest(r);
        e.full = get_digest(r);
        if (!r.ok()) break;
        cache.insert_or_assign(std::move(key), e);
    }
    if (!r.ok()) return std::nullopt;
    return cache;
}

std::optional<std::filesystem::path> hash_cache_path() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "hashcache.bin";
}

HashCache load_hash_cache() {
    std::optional<std::filesystem::path> path = hash_cache_path();
    if (!path) return {};
    Result<std::vector<u8>> bytes = platform::read_file(*path);
    if (!bytes.ok()) return {};
    return decode_hash_cache(bytes.value()).value_or(HashCache{});
}

void save_hash_cache(const HashCache& cache) {
    std::optional<std::filesystem::path> path = hash_cache_path();
    if (!path) return;
    (void)platform::replace_file_in_pieces(
        *path, [&](const platform::WritePiece& write) { encode_in_pieces(cache, write); });
}

void save_shared_hash_cache(SharedHashCache& cache) {
    std::optional<std::filesystem::path> path = hash_cache_path();
    if (!path) return;
    (void)platform::replace_file_in_pieces(*path, [&](const platform::WritePiece& write) {
        std::lock_guard lock(cache.mutex);
        encode_in_pieces(cache.map, write);
    });
}

std::optional<ContentHash> hash_stream(const ReadFn& read) {
    // Every piece but the last is a multiple of 8 bytes long, so the hasher forms the same
    // words as for one write of the whole content, or for the comparison's 1 MiB blocks.
    static_assert(full_hash_piece_bytes % 8 == 0);
    // One buffer per thread, reused: a fresh 64 KiB per file costs the hashing pass page
    // faults and zeroing on every small file.
    thread_local const std::unique_ptr<u8[]> buffer(new u8[full_hash_piece_bytes]);
    ContentHasher hasher;
    u64 offset = 0;
    for (;;) {
        std::size_t filled = 0;
        while (filled < full_hash_piece_bytes) {
            std::optional<std::size_t> got =
                read(offset + filled, {buffer.get() + filled, full_hash_piece_bytes - filled});
            if (!got) return std::nullopt;
            if (*got == 0) break;
            filled += std::min(*got, full_hash_piece_bytes - filled);
        }
        if (filled > 0) hasher.write(buffer.get(), filled);
        offset += filled;
        if (filled < full_hash_piece_bytes) return hasher.finish();
    }
}

std::optional<std::string> hash_cache_key(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<ContentHash> full_hash_cached(SharedHashCache& cache,
                                            const std::filesystem::path& path, u64 size, u64 mtime,
                                            std::optional<platform::FileIdentity>* opened) {
    std::optional<std::string> key = hash_cache_key(path);
    if (key)
        if (std::optional<ContentHash> hit = lookup(cache, *key, size, mtime, Slot::Full))
            return hit;
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file(path);
    if (!file) return std::nullopt;
    if (opened) *opened = file->identity();
    // read_at returns less than asked only at the end of the file, so the read that would
    // only confirm the end is left out.
    bool at_end = false;
    std::optional<ContentHash> digest =
        hash_stream([&](u64 offset, std::span<u8> buffer) -> std::optional<std::size_t> {
            if (at_end) return 0;
            std::optional<std::size_t> got =
                platform::read_at(*file, offset, buffer.data(), buffer.size());
            if (got && *got < buffer.size()) at_end = true;
            return got;
        });
    if (digest && key) store(cache, std::move(*key), size, mtime, Slot::Full, *digest);
    return digest;
}

std::optional<ContentHash> partial_hash_cached(SharedHashCache& cache,
                                               const std::filesystem::path& path, u64 size,
                                               u64 mtime) {
    std::optional<std::string> key = hash_cache_key(path);
    if (key)
        if (std::optional<ContentHash> hit = lookup(cache, *key, size, mtime, Slot::Partial))
            return hit;
    std::optional<ContentHash> digest = partial_file_hash(path, size);
    if (digest && key) store(cache, std::move(*key), size, mtime, Slot::Partial, *digest);
    return digest;
}

std::optional<ContentHash>
cached_full_hash(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime) {
    std::optional<std::string> key = hash_cache_key(path);
    if (!key) return std::nullopt;
    return lookup(cache, *key, size, mtime, Slot::Full);
}

void store_full_hash(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime,
                     ContentHash digest) {
    if (std::optional<std::string> key = hash_cache_key(path))
        store(cache, std::move(*key), size, mtime, Slot::Full, digest);
}

} // namespace twk
