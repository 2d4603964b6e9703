/*
 * Checks a cache of file digests at three levels: the bytes it is saved as, the lookups that
 * decide whether a digest may be reused, and the map that holds the entries. Expected files are
 * built by hand from small byte helpers and compared with the encoder, the decoder and both save
 * functions, so a change of format shows up here at once. The hashing tests pass size and mtime in
 * themselves, because those two values, not the file's content, decide whether an entry still
 * counts. Tests of the saved file share the one path that hash_cache_path() gives and overwrite or
 * remove what is there.
 */
#include "dups/hash_cache.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace twk;
using test::TempTree;

namespace {

// Lowest byte first, whatever the machine's own order: le64(5) is 05 followed by seven zero bytes.
std::vector<u8> le64(u64 v) {
    std::vector<u8> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
    return out;
}

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A string is stored as its 8-byte length and then its bytes, with no terminator, so "/k" takes 10
// bytes.
std::vector<u8> text(std::string_view s) {
    return cat({le64(s.size()), std::vector<u8>(s.begin(), s.end())});
}

std::vector<u8> file_bytes(const std::filesystem::path& p) {
    Result<std::vector<u8>> r = platform::read_file(p);
    EXPECT_TRUE(r.ok());
    // The failure is already recorded above; the empty vector lets the caller go on to its own
    // comparison.
    return r.ok() ? r.value() : std::vector<u8>{};
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. It ends only this
// helper, not the test that called it.
void write_cache_file(const std::vector<u8>& bytes) {
    ASSERT_TRUE(platform::write_file(*hash_cache_path(), bytes.data(), bytes.size()).ok());
}

// One entry "/k" with size 5, mtime 7, a partial digest and no full one: 26 + 2 + 16 bytes.
std::vector<u8> one_entry() {
    // Order of the fields: count, key, size, mtime, partial tag and digest, full tag and digest. A
    // tag of 0 has no digest bytes after it. The fixed 26 bytes are the key length, size and mtime
    // at 8 each plus the two tags.
    return cat({le64(1), text("/k"), le64(5), le64(7), {1}, le64(11), le64(12), {0}});
}

} // namespace

TEST(HashCacheFile, ExactBytesOfAnEntry) {
    HashCache one{{"/k", {5, 7, ContentHash{11, 12}, std::nullopt}}};
    EXPECT_EQ(encode_hash_cache(one), one_entry());
    EXPECT_EQ(one_entry().size(), 8u + 26 + 2 + 16);

    HashCache both{{"/k", {5, 7, std::nullopt, ContentHash{1, 2}}}};
    // With no partial digest its tag 0 is followed directly by the full tag 1, so the place of the
    // full tag depends on the partial one.
    std::vector<u8> want = cat({le64(1), text("/k"), le64(5), le64(7), {0}, {1}, le64(1), le64(2)});
    EXPECT_EQ(encode_hash_cache(both), want);

    // Any order of entries; the size is 8 plus, per entry, 26 + key + 16 per digest.
    HashCache three{{"/a", {1, 0, ContentHash{1, 1}, ContentHash{2, 2}}},
                    {"/bb", {2, 0, std::nullopt, std::nullopt}},
                    {"/ccc", {3, 0, std::nullopt, ContentHash{3, 3}}}};
    std::vector<u8> bytes = encode_hash_cache(three);
    // 8 + 60 + 29 + 46 = 143 bytes; the middle entry has no digest and still keeps both of its
    // tags.
    EXPECT_EQ(bytes.size(), 8u + (26 + 2 + 32) + (26 + 3) + (26 + 4 + 16));
    std::optional<HashCache> back = decode_hash_cache(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, three);
}

TEST(HashCacheFile, DamagedFilesLoadEmptyAndGoodOnesLoad) {
    const std::vector<u8> good = one_entry();
    std::vector<u8> tag2 = good;
    // 8 for the count, 10 for the key with its length, 16 for size and mtime: byte 34. Only 0 and
    // 1 are accepted as tags.
    tag2[8 + 10 + 16] = 2; // the partial tag
    std::vector<u8> bad_key = good;
    // Skips the count, the key length and the "/", so the length stays right and only the encoding
    // of the key is broken.
    bad_key[8 + 8 + 1] = 0xFF; // "/k" becomes "/\xFF"
    std::vector<u8> trailing = good;
    trailing.insert(trailing.end(), {9, 9, 9});
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        std::size_t entries; // loaded entries; 0 for an empty cache
    } cases[] = {
        {"0 bytes", {}, 0},
        {"cut inside an entry", std::vector<u8>(good.begin(), good.end() - 5), 0},
        {"cut inside the count", std::vector<u8>(good.begin(), good.begin() + 4), 0},
        {"partial tag 2", tag2, 0},
        {"key not UTF-8", bad_key, 0},
        {"count 0", le64(0), 0},
        {"huge count", cat({le64(~u64{0}), std::vector<u8>(good.begin() + 8, good.end())}), 0},
        {"trailing bytes", trailing, 1},
        {"good", good, 1},
    };
    // Each case overwrites the file of the one before. Loading gives an empty cache both for
    // damage and for a count of 0, so the entry count alone cannot tell them apart; the two decode
    // checks after the loop do. The "huge count" case claims 2^64 - 1 entries but holds one, so
    // the count must not be believed before the bytes are there.
    for (const Case& c : cases) {
        write_cache_file(c.bytes);
        HashCache loaded = load_hash_cache();
        EXPECT_EQ(loaded.size(), c.entries) << c.what;
        if (c.entries == 1) {
            EXPECT_EQ(loaded.at("/k"), (HashCacheEntry{5, 7, ContentHash{11, 12}, {}}));
        }
    }
    EXPECT_TRUE(decode_hash_cache(le64(0))); // a valid, empty cache
    EXPECT_FALSE(decode_hash_cache(tag2));   // a damaged one
}

// The second entry replaces the first as a whole, stamp and digests together, and the size stays 1
// although the count in the file says 2.
TEST(HashCacheFile, ALaterEntryOfTheSameKeyWins) {
    std::vector<u8> twice = cat({le64(2),
                                 text("/k"),
                                 le64(1),
                                 le64(1),
                                 {0},
                                 {0},
                                 text("/k"),
                                 le64(2),
                                 le64(2),
                                 {0},
                                 {1},
                                 le64(3),
                                 le64(4)});
    std::optional<HashCache> c = decode_hash_cache(twice);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 1u);
    EXPECT_EQ(c->at("/k"), (HashCacheEntry{2, 2, {}, ContentHash{3, 4}}));
}

TEST(HashCacheFile, SaveReplacesTheWholeFileAndLoadsBack) {
    HashCache cache{{"/a", {1, 2, ContentHash{3, 4}, std::nullopt}}};
    std::error_code ec;
    // With the folder gone, the save has to create it before it can write. The error code keeps a
    // failed removal from throwing.
    std::filesystem::remove_all(hash_cache_path()->parent_path(), ec); // created on save
    save_hash_cache(cache);
    EXPECT_EQ(load_hash_cache(), cache);
    cache.insert_or_assign("/b", {5, 6, std::nullopt, ContentHash{7, 8}});
    save_hash_cache(cache);
    EXPECT_EQ(load_hash_cache(), cache);
    // Nothing but the file itself is left beside it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(hash_cache_path()->parent_path()))
        names.push_back(e.path().filename().string());
    // Any temporary file a save uses must be gone by the time it returns, or it would be listed
    // here.
    EXPECT_EQ(names, std::vector<std::string>{"hashcache.bin"});
}

TEST(HashCacheFile, ASaveLargerThanItsPiecesHoldsExactlyTheEncodedBytes) {
    // About 2.5 MiB of record: written in several pieces by either save.
    HashCache cache;
    for (u64 i = 0; i < 40000; ++i)
        cache.try_emplace(
            fmt::format("/data/photos/{:06}/IMG_{:06}.jpg", i / 100, i),
            HashCacheEntry{i, i * 3, ContentHash{i, ~i},
                           i % 2 ? std::optional(ContentHash{i + 1, i}) : std::nullopt});
    // The encoder's output is the reference for both saves. Comparing bytes and not decoded maps
    // also catches a piece written twice, left out or put in the wrong order.
    const std::vector<u8> want = encode_hash_cache(cache);
    ASSERT_GT(want.size(), 2u << 20);
    save_hash_cache(cache);
    EXPECT_EQ(file_bytes(*hash_cache_path()), want);

    SharedHashCache shared;
    shared.map = cache;
    // Without this removal the second comparison could pass on the file left by the first save.
    ASSERT_TRUE(std::filesystem::remove(*hash_cache_path()));
    save_shared_hash_cache(shared);
    EXPECT_EQ(file_bytes(*hash_cache_path()), want);
    // A successful try_lock takes the mutex, hence the unlock that follows.
    EXPECT_TRUE(shared.mutex.try_lock()) << "the lock is let go";
    shared.mutex.unlock();
}

TEST(HashStream, ShortReadsGiveTheDigestOfTheWholeContent) {
    std::mt19937 rng(7);
    // Empty and tiny inputs, one byte either side of 65536, and sizes that need many reads.
    for (std::size_t size : {0u, 1u, 7u, 65535u, 65536u, 65537u, 200003u, 3u << 20}) {
        std::vector<u8> data(size);
        for (u8& b : data) b = static_cast<u8>(rng());
        // Pieces of 1 to 9 bytes, never the whole request.
        auto short_reads = [&](u64 offset, std::span<u8> buf) -> std::optional<std::size_t> {
            // Reading 0 bytes is the only sign of the end. A count smaller than the buffer just
            // means there is more to ask for at the next offset.
            if (offset >= data.size()) return 0;
            std::size_t n =
                std::min<std::size_t>({buf.size(), data.size() - offset, 1 + rng() % 9});
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, buf.begin());
            return n;
        };
        EXPECT_EQ(hash_stream(short_reads), content_hash(data)) << size;
    }
    auto failing = [](u64 offset, std::span<u8> buf) -> std::optional<std::size_t> {
        // Fails only after tens of thousands of bytes have been delivered, so the result must be
        // empty and not the digest of what was read so far.
        if (offset > 70000) return std::nullopt;
        std::fill(buf.begin(), buf.end(), u8{1});
        return std::min<std::size_t>(buf.size(), 1000);
    };
    EXPECT_FALSE(hash_stream(failing));
}

TEST(HashCache, DigestsAreReusedOnlyWhileSizeAndMtimeHold) {
    TempTree t;
    const std::filesystem::path f = t.path("f.bin");
    test::write_pattern_file(f, 300000, 1);
    SharedHashCache cache;
    const std::vector<u8> bytes = file_bytes(f);

    std::optional<platform::FileIdentity> opened;
    // The mtime of 100 is the caller's word and need not be the file's real one; it is only
    // compared with the stamp in the entry. `opened` receives the identity of the file that was
    // actually read.
    std::optional<ContentHash> full = full_hash_cached(cache, f, 300000, 100, &opened);
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, content_hash(bytes));
    EXPECT_EQ(opened, platform::path_identity(f));
    EXPECT_EQ(cached_full_hash(cache, f, 300000, 100), full);
    EXPECT_EQ(partial_hash_cached(cache, f, 300000, 100), partial_file_hash(f, 300000));
    // Storing the partial digest under the same size and mtime kept the full one.
    EXPECT_EQ(cache.map.at(f.native()).full, full);

    // A valid entry answers without reading: new content under the old size and mtime is not
    // seen.
    test::write_pattern_file(f, 300000, 2);
    // Cleared first, so that finding it still empty proves the file was not opened.
    opened.reset();
    EXPECT_EQ(full_hash_cached(cache, f, 300000, 100, &opened), full);
    EXPECT_FALSE(opened);

    // A new mtime: nothing answers, and the first digest stored clears both old ones.
    EXPECT_FALSE(cached_full_hash(cache, f, 300000, 101));
    std::optional<ContentHash> partial2 = partial_hash_cached(cache, f, 300000, 101);
    ASSERT_TRUE(partial2);
    EXPECT_EQ(cache.map.at(f.native()), (HashCacheEntry{300000, 101, partial2, std::nullopt}));
    // An invented digest: getting it back shows the lookup returns what was stored and does not
    // hash the file.
    store_full_hash(cache, f, 300000, 101, ContentHash{9, 9});
    EXPECT_EQ(cached_full_hash(cache, f, 300000, 101), (ContentHash{9, 9}));
    EXPECT_EQ(cache.map.at(f.native()).partial, partial2);
    store_full_hash(cache, f, 299999, 101, ContentHash{8, 8}); // another size clears too
    EXPECT_EQ(cache.map.at(f.native()),
              (HashCacheEntry{299999, 101, std::nullopt, ContentHash{8, 8}}));

    // A file that cannot be opened gets no entry.
    EXPECT_FALSE(full_hash_cached(cache, t.path("missing"), 1, 1));
    EXPECT_FALSE(partial_hash_cached(cache, t.path("missing"), 1, 1));
    // One path has one entry, restamped in place through all the changes above.
    EXPECT_EQ(cache.map.size(), 1u);
}

TEST(HashCache, PathsThatAreNotUtf8AreHashedButNeverStored) {
    // Both names show as "x\uFFFD"; one key for both would hand one file's digest to the other.
    TempTree t;
    const std::filesystem::path a = t.root / "x\xFF", b = t.root / "x\xFE";
    test::write_pattern_file(a, 1000, 1);
    test::write_pattern_file(b, 1000, 2);
    // Same size and same mtime for both, so the stamp could not tell the two files apart if they
    // shared a key.
    test::set_mtime(a, 1000);
    test::set_mtime(b, 1000);
    SharedHashCache cache;
    std::optional<ContentHash> da = full_hash_cached(cache, a, 1000, 1000);
    std::optional<ContentHash> db = full_hash_cached(cache, b, 1000, 1000);
    ASSERT_TRUE(da && db);
    EXPECT_EQ(*da, content_hash(file_bytes(a)));
    EXPECT_EQ(*db, content_hash(file_bytes(b)));
    EXPECT_NE(*da, *db);
    // Storing is silently skipped for such a path, and the partial digest is computed but not
    // kept, so the map is still empty at the end.
    store_full_hash(cache, a, 1000, 1000, *da);
    EXPECT_TRUE(partial_hash_cached(cache, a, 1000, 1000));
    EXPECT_FALSE(cached_full_hash(cache, a, 1000, 1000));
    EXPECT_TRUE(cache.map.empty());
}

// The compact map against a plain one under the same seeded operations: keys short, empty,
// longer than a key block, and enough of them to grow the index and fill several blocks.
TEST(HashCacheMap, HoldsWhatAPlainMapHoldsThroughGrowthCopiesAndMoves) {
    std::mt19937_64 rng(31);
    std::vector<std::string> keys{"", "/a", std::string(20000, 'k') + "/long"};
    for (int i = 0; i < 6000; ++i) keys.push_back(fmt::format("/data/set{}/file{}.bin", i % 97, i));
    HashCache cache;
    std::map<std::string, HashCacheEntry> want;
    std::vector<std::string> first_added; // the order entries are kept and saved in
    auto note_added = [&](const std::string& key) {
        // Has to run before `want` is changed, since it asks whether the key is still missing
        // there. Overwriting a key later does not move it in the order.
        if (!want.contains(key)) first_added.push_back(key);
    };
    for (int step = 0; step < 30000; ++step) {
        const std::string& key = keys[rng() % keys.size()];
        // Just six possible stamps, so old and new ones often match and both the keep and the
        // clear paths are taken.
        const u64 size = rng() % 3, mtime = rng() % 2;
        const ContentHash d{rng(), rng()};
        switch (rng() % 4) {
        case 0: {
            HashCacheEntry e{size, mtime, d, rng() % 2 ? std::optional(d) : std::nullopt};
            note_added(key);
            EXPECT_EQ(cache.insert_or_assign(key, e), !want.contains(key));
            want[key] = e;
            break;
        }
        case 1: {
            HashCacheEntry e{size, mtime, std::nullopt, d};
            note_added(key);
            EXPECT_EQ(cache.try_emplace(key, e), want.try_emplace(key, e).second);
            break;
        }
        case 2: {
            const bool full = rng() % 2;
            note_added(key);
            HashCacheEntry& e = want[key];
            // The rule store_digest must follow: another size or mtime drops both digests before
            // the new one is set, while the same stamp leaves the other digest alone.
            if (e.size != size || e.mtime != mtime) e = HashCacheEntry{size, mtime};
            (full ? e.full : e.partial) = d;
            cache.store_digest(key, size, mtime, full, d);
            break;
        }
        default: {
            auto it = want.find(key);
            const std::optional<HashCacheEntry> got = cache.find(key);
            // Prints the length, as one of the keys is over 20000 characters.
            ASSERT_EQ(got.has_value(), it != want.end()) << key.size();
            if (!got) break;
            EXPECT_EQ(*got, it->second);
            const bool valid = got->size == size && got->mtime == mtime;
            EXPECT_EQ(cache.digest(key, size, mtime, true), valid ? got->full : std::nullopt);
            EXPECT_EQ(cache.digest(key, size, mtime, false), valid ? got->partial : std::nullopt);
        }
        }
    }
    ASSERT_EQ(cache.size(), want.size());
    std::vector<std::string> order;
    cache.for_each([&](std::string_view key, const HashCacheEntry& e) {
        order.emplace_back(key);
        EXPECT_EQ(e, want.at(std::string(key)));
    });
    EXPECT_EQ(order, first_added);

    const HashCache copy = cache;
    EXPECT_EQ(copy, cache);
    // Equal bytes also prove that the copy kept the order of the entries.
    EXPECT_EQ(encode_hash_cache(copy), encode_hash_cache(cache));
    HashCache moved = std::move(cache);
    EXPECT_EQ(moved, copy);
    EXPECT_TRUE(cache.empty()); // NOLINT(bugprone-use-after-move): a moved-from cache is empty
    EXPECT_FALSE(cache.find("/a"));
    // A moved-from cache must be usable again, not merely empty.
    EXPECT_TRUE(cache.insert_or_assign("/a", HashCacheEntry{1, 1}));
    EXPECT_EQ(cache.at("/a"), (HashCacheEntry{1, 1}));
    EXPECT_THROW((void)cache.at("/b"), std::out_of_range);
    EXPECT_NE(cache, copy);
}
