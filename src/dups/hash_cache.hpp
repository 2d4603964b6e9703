// The duplicate finder's hash cache: content digests per file, valid while the file's size and
// mtime are those the scan reports, kept in "hashcache.bin" in the data folder.
// HashCache is a plain value; SharedHashCache is shared by the job thread and its workers.
#pragma once

#include "base/types.hpp"
#include "core/binrec.hpp"
#include "core/content_hash.hpp"
#include "platform/fs.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twk {

// Both digests describe the file as it was at `size` and `mtime`: storing a digest under other
// values clears the other one first.
struct HashCacheEntry {
    u64 size = 0;
    u64 mtime = 0;                      // 0 when unknown
    std::optional<ContentHash> partial; // partial_file_hash: size word, three 16 KiB samples
    std::optional<ContentHash> full;    // ContentHasher over every byte, no size word
    bool operator==(const HashCacheEntry&) const = default;

    template <class W> void encode(W& w) const {
        w.put_u64(size);
        w.put_u64(mtime);
        put_digest(w, partial);
        put_digest(w, full);
    }

private:
    template <class W> static void put_digest(W& w, const std::optional<ContentHash>& d) {
        w.put_tag(d.has_value());
        if (!d) return;
        w.put_u64(d->first);
        w.put_u64(d->second);
    }
};

// Keyed by the file's path as text. Entries are never removed.
//
// A map kept compact: the cache holds an entry for every file ever hashed, each with its full
// path, and a node-based map spends about twice the key and entry on its nodes, the key's own
// allocation and its buckets. Here the keys lie one after the other in large blocks, the
// entries in blocks in the order they were first added (which is also the order they are
// saved in), and an open-addressed index finds them.
class HashCache {
public:
    HashCache() = default;
    HashCache(std::initializer_list<std::pair<std::string_view, HashCacheEntry>> entries);
    HashCache(const HashCache& other);
    HashCache& operator=(const HashCache& other);
    HashCache(HashCache&& other) noexcept;
    HashCache& operator=(HashCache&& other) noexcept;
    ~HashCache() = default;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Room for `entries` in all without growing.
    void reserve(std::size_t entries);

    std::optional<HashCacheEntry> find(std::string_view key) const;
    // The entry under `key`; throws std::out_of_range when there is none.
    HashCacheEntry at(std::string_view key) const;
    // Adds the entry, or replaces the one under `key`. True when it was added.
    bool insert_or_assign(std::string_view key, const HashCacheEntry& entry);
    // Adds the entry unless `key` has one. True when it was added.
    bool try_emplace(std::string_view key, const HashCacheEntry& entry);

    // The digest stored under `key` when its entry is for (size, mtime).
    std::optional<ContentHash> digest(std::string_view key, u64 size, u64 mtime, bool full) const;
    // Stores a digest of the file at (size, mtime); an entry for other values loses its other
    // digest first.
    void store_digest(std::string_view key, u64 size, u64 mtime, bool full, ContentHash digest);

    // f(key, entry) for every entry, in the order they were first added.
    template <class F> void for_each(F&& f) const {
        for (std::size_t i = 0; i < count_; ++i) {
            const Record& r = record(i);
            f(key_of(r), entry_of(r));
        }
    }

    // The same keys with equal entries, in any order.
    bool operator==(const HashCache& other) const;

private:
    struct Record {
        const char* key = nullptr; // in one of the key blocks
        u32 key_size = 0;
        u8 digests = 0; // bit 0: partial, bit 1: full
        u64 size = 0;
        u64 mtime = 0;
        ContentHash partial;
        ContentHash full;
    };
    static constexpr u8 has_partial = 1, has_full = 2;
    // Records are kept in blocks that never move, so the list grows without a second copy.
    static constexpr std::size_t records_per_block = 1024;

    Record& record(std::size_t i) {
        return record_blocks_[i / records_per_block][i % records_per_block];
    }
    const Record& record(std::size_t i) const {
        return record_blocks_[i / records_per_block][i % records_per_block];
    }

    static std::string_view key_of(const Record& r) { return {r.key, r.key_size}; }
    static HashCacheEntry entry_of(const Record& r);
    static void set_entry(Record& r, const HashCacheEntry& e);
    static u64 hash_of(std::string_view key);

    // The record index under `key`, or nothing.
    std::optional<std::size_t> index_of(std::string_view key, u64 hash) const;
    // Adds a record for `key` with no digests and returns it; the key must not be present.
    Record& add(std::string_view key, u64 hash);
    const char* keep_key(std::string_view key);
    void place(std::size_t index, u64 hash);
    void grow_index(std::size_t entries);
    void swap(HashCache& other) noexcept;

    std::vector<std::unique_ptr<Record[]>> record_blocks_;
    std::size_t count_ = 0;
    // Per slot: 0 when empty, else the record's index + 1 in the low half and the upper half
    // of its key's hash in the high half. A power of two long, at most three quarters used.
    std::vector<u64> slots_;
    std::vector<std::unique_ptr<char[]>> key_blocks_;
    char* free_ = nullptr; // the unused end of the last block of keys
    std::size_t room_ = 0;
};

// The cache of one search behind its one mutex. The mutex is held only for a lookup, a store or
// a save, never while a file is opened or read.
struct SharedHashCache {
    std::mutex mutex;
    HashCache map; // guarded by mutex
};

// The record of "hashcache.bin": a u64 count, then per entry the key text, size, mtime and the
// two optional digests. encode_hash_cache_entries writes into a Writer or measures with a Sizer.
template <class W> void encode_hash_cache_entries(W& w, const HashCache& cache) {
    w.put_u64(cache.size());
    cache.for_each([&](std::string_view key, const HashCacheEntry& entry) {
        w.put_text(key);
        entry.encode(w);
    });
}
std::vector<u8> encode_hash_cache(const HashCache& cache);
// Nothing when the bytes do not decode (they end early, a key is not UTF-8, a tag is not 0 or
// 1); bytes after the last entry are ignored; a key given twice keeps its later entry.
std::optional<HashCache> decode_hash_cache(std::span<const u8> bytes);

// "hashcache.bin" in the data folder; nothing when the session has no data folder.
std::optional<std::filesystem::path> hash_cache_path();
// The saved cache, or an empty one when there is none or it does not decode.
HashCache load_hash_cache();
// Writes the whole cache through a temporary file renamed over the old one, so an interrupted
// save or two runs saving at once never leave a torn file. The record is encoded and written a
// piece at a time: a save never holds a second copy of the cache. Failures are ignored.
void save_hash_cache(const HashCache& cache);
// save_hash_cache of a shared cache: its lock is held while the entries are encoded and written
// out, and let go before the file is flushed to the disk.
void save_shared_hash_cache(SharedHashCache& cache);

// The digest of one file's content, read in 64 KiB pieces. `read` reads into the buffer from
// the offset and returns the bytes it got (0 at the end, fewer than asked when it likes), or
// nothing on an error. Each piece is filled by repeated reads until it is full or the end is
// reached, so short reads give the same digest as whole ones.
using ReadFn = std::function<std::optional<std::size_t>(u64 offset, std::span<u8> buffer)>;
inline constexpr std::size_t full_hash_piece_bytes = 65536;
std::optional<ContentHash> hash_stream(const ReadFn& read);

// The cache key of a path: its text. A path that is not valid UTF-8 has none, because its
// text with U+FFFD in place of the stray bytes could name another file too; such files are
// hashed afresh every time and never stored.
std::optional<std::string> hash_cache_key(const std::filesystem::path& path);

// The whole-content digest: the stored one when the entry is valid for (size, mtime), else
// the file is read and the result stored. Nothing, and nothing stored, when the file cannot be
// opened or read. `opened`, when given, receives the identity of the file when it was read.
std::optional<ContentHash>
full_hash_cached(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime,
                 std::optional<platform::FileIdentity>* opened = nullptr);
// The sampled digest (partial_file_hash), stored and reused the same way.
std::optional<ContentHash>
partial_hash_cached(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime);
// The stored whole-content digest when the entry is valid; never reads the file.
std::optional<ContentHash> cached_full_hash(SharedHashCache& cache,
                                            const std::filesystem::path& path, u64 size, u64 mtime);
// Records `digest` as the file's whole-content digest at (size, mtime).
void store_full_hash(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime,
                     ContentHash digest);

} // namespace twk
