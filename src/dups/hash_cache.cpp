// The hash cache: lookups and stores under its mutex, the whole-content digest, and
// "hashcache.bin".
#include "dups/hash_cache.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace twk {

namespace {

// key text + size + mtime + two tags: the least an entry takes in the file.
constexpr std::size_t min_entry_bytes = 8 + 8 + 8 + 1 + 1;

// Selects which of an entry's two digests a call is about. It becomes the `full` flag of
// HashCache::digest and store_digest.
enum class Slot { Partial, Full };

// Returns the digest by value, so the caller can go on using it after the lock is released.
std::optional<ContentHash> lookup(SharedHashCache& cache, const std::string& key, u64 size,
                                  u64 mtime, Slot slot) {
    std::lock_guard lock(cache.mutex);
    return cache.map.digest(key, size, mtime, slot == Slot::Full);
}

// The lock is not held between a missed lookup and this store, so two threads may hash the same
// file and both store it. The later store then overwrites the earlier one, and no second record
// appears.
void store(SharedHashCache& cache, const std::string& key, u64 size, u64 mtime, Slot slot,
           ContentHash digest) {
    std::lock_guard lock(cache.mutex);
    cache.map.store_digest(key, size, mtime, slot == Slot::Full, digest);
}

// Keys are copied into blocks of this size; a longer key gets a block of its own.
constexpr std::size_t key_block_bytes = 65536;
// A key that does not fit abandons the rest of the current block. Because longer keys go
// elsewhere, at most 16383 of a block's 65536 bytes are lost that way.
constexpr std::size_t own_block_key_bytes = key_block_bytes / 4;

// A failed read is not reported here: the caller must check r.ok() before it uses the result.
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
    // The same entry encoder serves encode_hash_cache, so both ways of writing give the same
    // record.
    encode_hash_cache_entries(w, cache);
    w.flush();
}

} // namespace

// A key listed twice keeps its first position but takes the later entry.
HashCache::HashCache(std::initializer_list<std::pair<std::string_view, HashCacheEntry>> entries) {
    reserve(entries.size());
    for (const auto& [key, entry] : entries) insert_or_assign(key, entry);
}

// Adds the entries one by one instead of copying the blocks, because each record points into the
// key blocks of its own cache. Going through for_each keeps the order, and so the order in the
// saved file.
HashCache::HashCache(const HashCache& other) {
    reserve(other.size());
    other.for_each([&](std::string_view key, const HashCacheEntry& e) { try_emplace(key, e); });
}

// The copy is complete before anything here changes, so an allocation that throws leaves this
// cache as it was. The old contents are freed with `copy`.
HashCache& HashCache::operator=(const HashCache& other) {
    if (this != &other) {
        HashCache copy(other);
        swap(copy);
    }
    return *this;
}

// The members start at their defaults, so the swap leaves `other` an empty cache that can be
// filled again.
HashCache::HashCache(HashCache&& other) noexcept {
    swap(other);
}

// Going through `taken` makes a self-move harmless: the contents move out and straight back in.
// Otherwise the old contents are freed on return and `other` is left empty.
HashCache& HashCache::operator=(HashCache&& other) noexcept {
    HashCache taken(std::move(other));
    swap(taken);
    return *this;
}

// The members have to change hands together: slots hold record indexes, records point into the key
// blocks, and free_ points into one of them. Swapping the vectors leaves the blocks where they
// are, so those pointers stay valid. A new member belongs here too.
void HashCache::swap(HashCache& other) noexcept {
    record_blocks_.swap(other.record_blocks_);
    std::swap(count_, other.count_);
    slots_.swap(other.slots_);
    key_blocks_.swap(other.key_blocks_);
    std::swap(free_, other.free_);
    std::swap(room_, other.room_);
}

// Reserves the list of record blocks, not the blocks, which add() allocates when they are reached.
// The division rounds up: 1025 entries need 2 blocks.
void HashCache::reserve(std::size_t entries) {
    record_blocks_.reserve((entries + records_per_block - 1) / records_per_block);
    grow_index(entries);
}

HashCacheEntry HashCache::entry_of(const Record& r) {
    HashCacheEntry e{r.size, r.mtime};
    if (r.digests & has_partial) e.partial = r.partial;
    if (r.digests & has_full) e.full = r.full;
    return e;
}

// Replaces all but the key. A missing digest is stored as a default value, and only its cleared
// bit in `digests` tells it from a real one.
void HashCache::set_entry(Record& r, const HashCacheEntry& e) {
    r.size = e.size;
    r.mtime = e.mtime;
    r.digests = 0;
    r.partial = e.partial.value_or(ContentHash{});
    r.full = e.full.value_or(ContentHash{});
    if (e.partial) r.digests |= has_partial;
    if (e.full) r.digests |= has_full;
}

// The value is used for the index in memory and is not written to the file, so it need not be the
// same from one run to the next.
u64 HashCache::hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// Linear probing from the low bits of the hash, wrapping at the end: with 16 slots, a hash ending
// in 0x1F starts at slot 15 and goes on to slot 0. The upper 32 bits weed out most other keys
// before any key text is compared. The search ends because grow_index keeps some slots empty.
std::optional<std::size_t> HashCache::index_of(std::string_view key, u64 hash) const {
    // A new or moved-from cache has no slots, and the mask below would wrap around.
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const u64 tag = hash >> 32;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        const u64 slot = slots_[at];
        if (slot == 0) return std::nullopt;
        if ((slot >> 32) != tag) continue;
        const std::size_t index = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
        if (key_of(record(index)) == key) return index;
    }
}

// Takes the first free slot without looking for the key. It needs an empty slot, or it would loop
// forever, so grow_index comes first.
void HashCache::place(std::size_t index, u64 hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    // The index is stored plus one so that 0 can mean empty. Record 0 with hash 0xAAAABBBB00000005
    // is stored as 0xAAAABBBB00000001, in slot 5 of 16 if that is free.
    slots_[at] = ((hash >> 32) << 32) | (static_cast<u64>(index) + 1);
}

// Doubles from 16 until three quarters of the slots hold `entries`: 12 entries fit 16 slots, 13
// need 32. The index never shrinks.
void HashCache::grow_index(std::size_t entries) {
    std::size_t wanted = 16;
    while (wanted / 4 * 3 < entries) wanted *= 2;
    if (wanted <= slots_.size()) return;
    // A record's index must fit the low half of its slot.
    if (entries >= 0xffffffffu) throw std::length_error("hash cache too large");
    // A slot's position depends on the table's length, so every record is placed again. Records do
    // not keep their hash, hence the rehashing of each key.
    slots_.assign(wanted, 0);
    for (std::size_t i = 0; i < count_; ++i) place(i, hash_of(key_of(record(i))));
}

// The returned pointer stays valid as more keys arrive, since growing key_blocks_ moves only the
// owning pointers. The text has no terminator; Record::key_size holds its length.
const char* HashCache::keep_key(std::string_view key) {
    if (key.empty()) return nullptr;
    // free_ and room_ are left alone, so later short keys go on filling the shared block begun
    // before this one.
    if (key.size() > own_block_key_bytes) {
        key_blocks_.push_back(std::make_unique_for_overwrite<char[]>(key.size()));
        std::memcpy(key_blocks_.back().get(), key.data(), key.size());
        return key_blocks_.back().get();
    }
    // With 100 bytes left, a key of 120 starts a new block and leaves 65416 free in it.
    if (room_ < key.size()) {
        key_blocks_.push_back(std::make_unique_for_overwrite<char[]>(key_block_bytes));
        free_ = key_blocks_.back().get();
        room_ = key_block_bytes;
    }
    char* at = free_;
    std::memcpy(at, key.data(), key.size());
    free_ += key.size();
    room_ -= key.size();
    return at;
}

// The steps that can throw come before place() and the new count, so a failure leaves the same
// entries findable. The index must grow while count_ still excludes the new record, because
// grow_index reads the key of each counted one.
HashCache::Record& HashCache::add(std::string_view key, u64 hash) {
    // The length is kept in 32 bits.
    if (key.size() > 0xffffffffu) throw std::length_error("hash cache key too long");
    grow_index(count_ + 1);
    if (count_ == record_blocks_.size() * records_per_block)
        record_blocks_.push_back(std::make_unique<Record[]>(records_per_block));
    const char* kept = keep_key(key);
    Record& r = record(count_);
    r = Record{};
    r.key = kept;
    r.key_size = static_cast<u32>(key.size());
    place(count_, hash);
    ++count_;
    return r;
}

std::optional<HashCacheEntry> HashCache::find(std::string_view key) const {
    std::optional<std::size_t> i = index_of(key, hash_of(key));
    if (!i) return std::nullopt;
    return entry_of(record(*i));
}

HashCacheEntry HashCache::at(std::string_view key) const {
    std::optional<HashCacheEntry> e = find(key);
    if (!e) throw std::out_of_range("no hash cache entry");
    return *e;
}

// Replacing an entry overwrites both digests, even with nothing, where store_digest can keep the
// other one. The record keeps its place in the order.
bool HashCache::insert_or_assign(std::string_view key, const HashCacheEntry& entry) {
    const u64 hash = hash_of(key);
    if (std::optional<std::size_t> i = index_of(key, hash)) {
        set_entry(record(*i), entry);
        return false;
    }
    set_entry(add(key, hash), entry);
    return true;
}

bool HashCache::try_emplace(std::string_view key, const HashCacheEntry& entry) {
    const u64 hash = hash_of(key);
    if (index_of(key, hash)) return false;
    set_entry(add(key, hash), entry);
    return true;
}

// An entry for another size or mtime counts as a miss but stays in place until store_digest
// replaces it.
std::optional<ContentHash> HashCache::digest(std::string_view key, u64 size, u64 mtime,
                                             bool full) const {
    std::optional<std::size_t> i = index_of(key, hash_of(key));
    if (!i) return std::nullopt;
    const Record& r = record(*i);
    if (r.size != size || r.mtime != mtime) return std::nullopt;
    if (full) return r.digests & has_full ? std::optional(r.full) : std::nullopt;
    return r.digests & has_partial ? std::optional(r.partial) : std::nullopt;
}

// With a partial digest held for size 10 and mtime 5, storing a full one for (10, 5) keeps both,
// while storing it for (10, 6) drops the partial one.
void HashCache::store_digest(std::string_view key, u64 size, u64 mtime, bool full,
                             ContentHash digest) {
    const u64 hash = hash_of(key);
    std::optional<std::size_t> i = index_of(key, hash);
    Record& r = i ? record(*i) : add(key, hash);
    if (!i || r.size != size || r.mtime != mtime) {
        r.size = size;
        r.mtime = mtime;
        r.digests = 0;
    }
    if (full) {
        r.full = digest;
        r.digests |= has_full;
    } else {
        r.partial = digest;
        r.digests |= has_partial;
    }
}

// Keys are unique within a cache, so equal counts and a match for each key here mean that the
// other side has no extra keys.
bool HashCache::operator==(const HashCache& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        const Record& r = record(i);
        std::optional<HashCacheEntry> theirs = other.find(key_of(r));
        if (!theirs || *theirs != entry_of(r)) return false;
    }
    return true;
}

std::vector<u8> encode_hash_cache(const HashCache& cache) {
    return binrec::encode_record([&](auto& w) { encode_hash_cache_entries(w, cache); });
}

std::optional<HashCache> decode_hash_cache(std::span<const u8> bytes) {
    binrec::Reader r(bytes);
    const u64 count = r.get_count(min_entry_bytes);
    HashCache cache;
    cache.reserve(binrec::reserve_hint<HashCacheEntry>(count));
    for (u64 i = 0; i < count && r.ok(); ++i) {
        std::string key = r.get_text();
        HashCacheEntry e;
        e.size = r.get_u64();
        e.mtime = r.get_u64();
        e.partial = get_digest(r);
        e.full = get_digest(r);
        // Checked before the insert so that a half-read entry is not added. The check after the
        // loop then rejects the whole file, and also covers a count that could not be read.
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

// Any failure gives an empty cache, which costs no more than hashing the files again.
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
        // Held for the whole record, because the count is written first and must match the entries
        // that follow. Lookups and stores by other threads wait meanwhile.
        std::lock_guard lock(cache.mutex);
        encode_in_pieces(cache.map, write);
    });
}

// Content of 100000 bytes is hashed as pieces of 65536 and 34464. Content of exactly 65536 bytes
// takes a second round that gets nothing and finishes. `read` must not call hash_stream itself,
// since both calls would share the thread's buffer.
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
            // The cap keeps `filled` within the buffer even if `read` claims more than it was
            // asked for; otherwise the remaining length would wrap.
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
    // Set before the content is read, so it is filled in even if reading then fails. On a cache
    // hit it is left untouched.
    if (opened) *opened = file->identity();
    // read_at returns less than asked only at the end of the file, so the read that would
    // only confirm the end is left out.
    bool at_end = false;
    std::optional<ContentHash> digest =
        hash_stream([&](u64 offset, std::span<u8> buffer) -> std::optional<std::size_t> {
            // hash_stream asks again after a short read. This answers without another read, so a
            // 100-byte file costs one read, not two.
            if (at_end) return 0;
            std::optional<std::size_t> got =
                platform::read_at(*file, offset, buffer.data(), buffer.size());
            if (got && *got < buffer.size()) at_end = true;
            return got;
        });
    // A path without a key still gets its digest, but nothing is kept.
    if (digest && key) store(cache, *key, size, mtime, Slot::Full, *digest);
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
    if (digest && key) store(cache, *key, size, mtime, Slot::Partial, *digest);
    return digest;
}

// Nothing can mean no key, no entry, an entry for other values or one with only the partial
// digest.
std::optional<ContentHash>
cached_full_hash(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime) {
    std::optional<std::string> key = hash_cache_key(path);
    if (!key) return std::nullopt;
    return lookup(cache, *key, size, mtime, Slot::Full);
}

void store_full_hash(SharedHashCache& cache, const std::filesystem::path& path, u64 size, u64 mtime,
                     ContentHash digest) {
    if (std::optional<std::string> key = hash_cache_key(path))
        store(cache, *key, size, mtime, Slot::Full, digest);
}

} // namespace twk
