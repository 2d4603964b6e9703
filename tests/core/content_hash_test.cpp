/*
 * Pins down the content hash, a pair of u64 values, and the partial file hash built on it. Some
 * tests compare with fixed values; others rebuild the expected value by feeding a ContentHasher
 * the same writes in the same order. That order and the places where writes are cut belong to the
 * result, so changing either gives different hashes for unchanged data. The partial hash takes in
 * the size its caller passes and then up to three samples of 16384 bytes, and the files it reads
 * are made in a TempTree.
 */
#include "core/content_hash.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace twk;

namespace {
// The span only points at the characters, so they must outlive it; the callers here pass string
// literals.
std::span<const u8> bytes(std::string_view s) {
    return {reinterpret_cast<const u8*>(s.data()), s.size()};
}

// Goes through the stream buffer, so whitespace is kept; a file that cannot be opened gives an
// empty vector.
std::vector<u8> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// XOR with a nonzero value is sure to change the byte. Opening for both in and out keeps the rest
// of the file, and the second seek is needed because a file stream must be repositioned between a
// read and a write.
void overwrite_byte(const std::filesystem::path& p, u64 offset) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    f.read(&c, 1);
    f.seekp(static_cast<std::streamoff>(offset));
    c = static_cast<char>(c ^ 0x5A);
    f.write(&c, 1);
}
} // namespace

TEST(ContentHash, KnownVectors) {
    struct Case {
        const char* text;
        ContentHash want;
    } cases[] = {
        {"", {0x4a9a85e5061f51fdull, 0xc8e1e1c08f847a51ull}},
        {"abc", {0xc5003387b8d9e12cull, 0x3d16c5f2ec1ee4f2ull}},
        {"abcdefghijklmnopqrstuvwxyz0123456", {0x24d435054bd73936ull, 0xa1d0a850fa343150ull}},
    };
    for (const Case& c : cases) EXPECT_EQ(content_hash(bytes(c.text)), c.want) << c.text;
}

// Nine bytes cut as 4 + 5 hash differently from one write, cut as 8 + 1 the same. Code that hashes
// a stream in chunks must therefore make every chunk but the last a multiple of eight bytes.
TEST(ContentHash, ChunksEqualOneWriteOnlyOnWordBoundaries) {
    ContentHash whole = content_hash(bytes("abcdefghi"));
    ContentHasher split_odd;
    split_odd.write(bytes("abcd"));
    split_odd.write(bytes("efghi"));
    EXPECT_NE(split_odd.finish(), whole);
    ContentHasher split_word;
    split_word.write(bytes("abcdefgh"));
    split_word.write(bytes("i"));
    EXPECT_EQ(split_word.finish(), whole);
    // Finishing does not change the lanes.
    EXPECT_EQ(split_word.finish(), whole);
}

TEST(ContentHash, WriteBothEqualsTwoWrites) {
    std::vector<u8> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 37 + 5);
    // Nothing, less than one word, exactly one word, and many words.
    for (std::size_t n : {0u, 5u, 8u, 1000u}) {
        ContentHasher x, y, want_x, want_y;
        y.write(data.data(), 3); // y has seen other bytes before
        want_y.write(data.data(), 3);
        write_both(x, y, std::span(data).first(n));
        want_x.write(std::span(data).first(n));
        want_y.write(std::span(data).first(n));
        EXPECT_EQ(x.finish(), want_x.finish()) << n;
        EXPECT_EQ(y.finish(), want_y.finish()) << n;
    }
}

// The first sample is always at 0. Above 16384 bytes one more ends at the end of the file, and
// above 32768 another starts at half the size. For 32769 that gives 0, 16384 and 16385, so samples
// may overlap.
TEST(PartialFileHash, SamplesStartMiddleAndEndByFileSize) {
    test::TempTree t;
    struct Case {
        u64 size;
        std::vector<u64> offsets; // where the 16 KiB samples start
    } cases[] = {
        {0, {0}},
        {100, {0}},
        {16384, {0}},
        {16385, {0, 1}},
        {32768, {0, 16384}},
        {32769, {0, 16384, 16385}},
        {100000, {0, 50000, 100000 - 16384}},
    };
    for (const Case& c : cases) {
        std::filesystem::path p = t.path("f" + std::to_string(c.size));
        test::write_pattern_file(p, c.size, static_cast<u8>(c.size));
        std::vector<u8> data = file_bytes(p);
        ContentHasher want;
        want.write_word(c.size);
        for (u64 off : c.offsets) {
            // The inner min keeps the subtraction from wrapping if an offset lies past the end. A
            // file of 100 bytes gives one sample of 100, an empty file one of 0.
            u64 n = std::min<u64>(16384, c.size - std::min(off, c.size));
            want.write(data.data() + off, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(partial_file_hash(p, c.size), want.finish()) << c.size;
    }
}

TEST(PartialFileHash, KnownValuesAcrossTheSampleBoundaries) {
    // Worked out with a separate implementation of the hash; the file's byte i is
    // (31 i + i / 509) mod 256.
    struct Case {
        u64 size;
        ContentHash want;
    } cases[] = {
        {0, {0x5d64ee4bb2838dabull, 0xcb0f6470e10b93d7ull}},
        {1, {0x50e111931031a4acull, 0x377a29d872465591ull}},
        {16383, {0xbbd380fe6de93493ull, 0xe855427b69fe83d6ull}},
        {16384, {0x355dd8b20c8fac6full, 0x37780277ba8c9b16ull}},
        {16385, {0x8d6a34febbe9f9b9ull, 0xcbf27bc7be41e550ull}},
        {32767, {0x65a77cb1bc9f6bd7ull, 0x514d3b790caaa88aull}},
        {32768, {0xa4b68edb6cba9a8aull, 0x8b5b95652c9501daull}},
        {32769, {0x733222100421313bull, 0x3ebf12dd5bc4c2e2ull}},
        {100000, {0x2ecfc31cd4d21055ull, 0x933628ca99664694ull}},
    };
    test::TempTree t;
    for (const Case& c : cases) {
        std::vector<char> data(static_cast<std::size_t>(c.size));
        // Without the i / 509 term the bytes would repeat every 256, and the samples at 0 and
        // 16384 would hold the same data, hiding a wrong offset.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 31 + i / 509) & 0xFF);
        std::filesystem::path p = t.path("f" + std::to_string(c.size));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is hashed.
        std::ofstream(p, std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
        EXPECT_EQ(partial_file_hash(p, c.size), c.want) << c.size;
    }
}

TEST(PartialFileHash, BytesOutsideTheSamplesDoNotCountButTheSizeDoes) {
    test::TempTree t;
    std::filesystem::path p = t.path("big");
    test::write_pattern_file(p, 100000);
    std::optional<ContentHash> before = partial_file_hash(p, 100000);
    // If both calls returned nothing, the comparison below would pass without testing anything.
    ASSERT_TRUE(before);
    overwrite_byte(p, 30000); // between the first and the middle sample
    EXPECT_EQ(partial_file_hash(p, 100000), before);
    overwrite_byte(p, 50001); // inside the middle sample
    EXPECT_NE(partial_file_hash(p, 100000), before);
    // The size passed in is hashed and also places the later samples: for 99999 they start at
    // 49999 and 83615 instead of 50000 and 83616.
    EXPECT_NE(partial_file_hash(p, 99999), partial_file_hash(p, 100000));
}

TEST(PartialFileHash, FileThatShrankHashesWhatIsThereAndUnopenableGivesNothing) {
    test::TempTree t{{"small", 10}};
    std::vector<u8> data = file_bytes(t.path("small"));
    // For a believed size of 20000 the samples start at 0 and 3616, but the file holds only 10
    // bytes.
    ContentHasher want;
    want.write_word(20000); // the size the caller believed
    want.write(data.data(), data.size());
    // The last sample starts past the end: nothing more is read, and that is not an error.
    want.write(data.data(), 0);
    EXPECT_EQ(partial_file_hash(t.path("small"), 20000), want.finish());

    EXPECT_EQ(partial_file_hash(t.path("missing"), 10), std::nullopt);
    // A directory gives no hash either, so callers can tell failure from the hash of an empty
    // file.
    EXPECT_EQ(partial_file_hash(t.root, 10), std::nullopt);
}
