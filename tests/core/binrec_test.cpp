/*
 * Checks the binary record format from both ends: encode_record and PieceWriter turn a sequence of
 * put calls into bytes, and Reader takes the values back with matching get calls. The bytes carry
 * no field names or type marks, so reads must follow the order of the writes. A Reader works on a
 * whole vector or pulls blocks from a callback, and both must give the same values. It keeps its
 * first error and answers later reads with defaults, so the tests do their reads first and look at
 * ok() and error() afterwards.
 */
#include "core/binrec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

using namespace twk;
using namespace twk::binrec;

TEST(Binrec, PrimitiveLayouts) {
    std::vector<u8> out = encode_record([](auto& w) {
        w.put_u8(7);
        w.put_bool(true);
        w.put_u64(0x0102030405060708ull);
        w.put_f32(1.5f);
        w.put_text("hi");
        w.put_tag(false);
        w.put_tag(true);
        w.put_u64(9);
    });
    // Integers and floats go low byte first: 1.5f is 0x3FC00000, hence 00 00 C0 3F. A text is its
    // byte length as a u64 and then the bytes, so "hi" takes 8 + 2. A bool or a tag is one byte.
    // In total 1 + 1 + 8 + 4 + 10 + 1 + 1 + 8 = 34 bytes.
    std::vector<u8> want = {7, 1, 8, 7, 6, 5,   4,   3, 2, 1, 0x00, 0x00, 0xC0, 0x3F, 2, 0, 0,
                            0, 0, 0, 0, 0, 'h', 'i', 0, 1, 9, 0,    0,    0,    0,    0, 0, 0};
    EXPECT_EQ(out, want);

    Reader r(out);
    EXPECT_EQ(r.get_u8(), 7);
    EXPECT_TRUE(r.get_bool());
    EXPECT_EQ(r.get_u64(), 0x0102030405060708ull);
    EXPECT_EQ(r.get_f32(), 1.5f);
    EXPECT_EQ(r.get_text(), "hi");
    EXPECT_FALSE(r.get_tag());
    EXPECT_TRUE(r.get_tag());
    EXPECT_EQ(r.get_u64(), 9u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Binrec, APieceWriterHandsOverTheWritersBytesInPiecesNoLargerThanItsBuffer) {
    const std::string long_text(40, 'x');
    // The writer's type is left open, so this one sequence of puts runs through encode_record and
    // through PieceWriter, and the two results can be compared byte for byte.
    auto fields = [&](auto& w) {
        w.put_u8(7);
        w.put_text("");
        w.put_u64(0x0102030405060708ull);
        w.put_text("hello");
        w.put_f32(1.5f);
        w.put_text(long_text); // longer than the buffer: split across pieces
        w.put_bool(true);
        w.put_tag(false);
        w.put_text(std::string(16, 'y')); // exactly a buffer's length
        w.put_u64(9);
    };
    const std::vector<u8> want = encode_record(fields);
    // The record is 116 bytes long, so the first three sizes must split it and 1024 must not. Size
    // 16 is also exactly the length of the 'y' text, the edge between fitting in the buffer and
    // overflowing it.
    for (std::size_t buffer : {16u, 17u, 23u, 1024u}) {
        std::vector<u8> joined;
        std::size_t pieces = 0, largest = 0;
        PieceWriter w(
            [&](std::span<const u8> piece) {
                EXPECT_FALSE(piece.empty());
                joined.insert(joined.end(), piece.begin(), piece.end());
                largest = std::max(largest, piece.size());
                ++pieces;
            },
            buffer);
        fields(w);
        // Hands over what the buffer still holds; a caller that left it out would lose the end of
        // the record.
        w.flush();
        w.flush(); // nothing left: no empty piece
        EXPECT_EQ(joined, want) << buffer;
        EXPECT_LE(largest, buffer);
        // Holds both ways: a buffer of at least 116 bytes gives exactly one piece, and a smaller
        // one gives more than one.
        EXPECT_EQ(pieces == 1, buffer >= want.size()) << buffer;
    }
}

TEST(Binrec, MalformedValuesFailWithTheirError) {
    struct Case {
        std::vector<u8> bytes;
        int read; // 0 bool, 1 tag, 2 text, 3 u64, 4 count of 9-byte elements
        // C3 opens a two-byte UTF-8 sequence that 28 cannot continue. The count 0x7FFF... times 9
        // does not fit in a u64, so the size check must not be fooled by a wrapped product. The
        // last row needs 2 * 9 = 18 bytes and has 9.
        BinError error;
    } cases[] = {
        {{2}, 0, BinError::InvalidBool},
        {{0xFF}, 1, BinError::InvalidTag},
        {{}, 0, BinError::UnexpectedEnd},
        {{1, 2, 3}, 3, BinError::UnexpectedEnd},
        {{2, 0, 0, 0, 0, 0, 0, 0, 0xC3, 0x28}, 2, BinError::InvalidUtf8},
        {{3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}, 2, BinError::UnexpectedEnd},
        // An absurd length or count fails before anything is reserved.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2, BinError::UnexpectedEnd},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}, 4, BinError::UnexpectedEnd},
        {{2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, BinError::UnexpectedEnd},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        switch (c.read) {
        case 0:
            (void)r.get_bool();
            break;
        case 1:
            (void)r.get_tag();
            break;
        case 2:
            (void)r.get_text();
            break;
        case 3:
            (void)r.get_u64();
            break;
        case 4:
            (void)r.get_count(9);
            break;
        }
        // Must be an ASSERT: the next line dereferences the error, which is absent when the read
        // succeeded.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(*r.error(), c.error);
        // Errors are sticky: later reads give defaults and keep the first error.
        EXPECT_EQ(r.get_u64(), 0u);
        EXPECT_EQ(*r.error(), c.error);
    }
}

// The cap is in bytes, not elements: 1048576 / 8 = 131072 values of type u64. A count taken from
// the input therefore cannot cause a huge reservation by itself.
TEST(Binrec, ReserveHintCapsAtOneMebibyte) {
    EXPECT_EQ(reserve_hint<u64>(10), 10u);
    EXPECT_EQ(reserve_hint<u64>(std::numeric_limits<u64>::max()), (1u << 20) / 8);
}

TEST(Binrec, ACountMustFitBesideWhatOpenListsStillOwe) {
    // A count of two 9-byte elements, and the 18 bytes they take.
    std::vector<u8> bytes = {2, 0, 0, 0, 0, 0, 0, 0};
    bytes.resize(8 + 18, 0);
    struct Case {
        // Bytes that must stay available for lists already begun. With 0 owed the 18 bytes just
        // suffice; with 1 owed only 17 are left. At 1000 more is owed than remains, so a plain
        // unsigned subtraction would wrap and let the count through.
        u64 owed;
        bool fits;
    } cases[] = {{0, true}, {1, false}, {9, false}, {18, false}, {1000, false}};
    for (const Case& c : cases) {
        Reader r(bytes);
        u64 n = r.get_count(9, c.owed);
        EXPECT_EQ(r.ok(), c.fits) << c.owed;
        // A refused count comes back as 0, so a loop driven by it runs no rounds.
        EXPECT_EQ(n, c.fits ? 2u : 0u) << c.owed;
        if (!c.fits) {
            EXPECT_EQ(*r.error(), BinError::UnexpectedEnd) << c.owed;
        }
    }
}

TEST(Binrec, AReaderOfBlocksReadsTheSameAndNoFurtherThanItNeeds) {
    std::vector<u8> bytes = encode_record([](auto& w) {
        w.put_text(std::string(100, 'x'));
        w.put_u64(42);
        w.put_text("tail");
    });
    // Without extra bytes the source would run dry at the record's end, and reading too far would
    // go unnoticed.
    bytes.resize(bytes.size() + 10'000); // trailing data
    for (std::size_t block : {1u, 3u, 8u, 64u, 4096u}) {
        std::size_t read = 0;
        // The source fills the front of the span and returns how many bytes it wrote; nullopt
        // means it was stopped.
        Reader r(bytes.size(), [&](std::span<u8> out) -> std::optional<std::size_t> {
            std::size_t n = std::min(out.size(), bytes.size() - read);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(read), n, out.begin());
            read += n;
            return n;
        }, block);
        EXPECT_EQ(r.get_text(), std::string(100, 'x')) << block;
        EXPECT_EQ(r.get_u64(), 42u) << block;
        EXPECT_EQ(r.get_text(), "tail") << block;
        EXPECT_TRUE(r.ok()) << block;
        // The three values take 8 + 100, 8 and 8 + 4 bytes, 128 together. remaining() counts from
        // what has been consumed, not from what the source has already delivered into a block.
        EXPECT_EQ(r.remaining(), bytes.size() - (108 + 8 + 12)) << block;
        // Reading ahead is allowed up to one block, or 100 bytes when the block is smaller: at
        // block 1 the limit is 228 bytes, at block 4096 it is 4224.
        EXPECT_LE(read, 128 + std::max<std::size_t>(block, 100)) << block;
    }

    // A length the input cannot hold fails before anything is read for it; a text over the
    // caller's limit fails as the caller says; a source that stops ends the record.
    std::size_t asked = 0;
    // Every byte is 0xFF, so the length reads as the largest u64, far above the million bytes
    // announced. The block of 8 holds just that length, so asked staying at 8 shows that nothing
    // was requested for the text.
    Reader huge(1'000'000, [&](std::span<u8> out) -> std::optional<std::size_t> {
        asked += out.size();
        std::fill(out.begin(), out.end(), 0xFF);
        return out.size();
    }, 8);
    EXPECT_EQ(huge.get_text(), "");
    EXPECT_EQ(huge.error(), BinError::UnexpectedEnd);
    EXPECT_EQ(asked, 8u);

    std::vector<u8> long_text = encode_record([](auto& w) { w.put_text(std::string(50, 'y')); });
    Reader limited(long_text);
    // The text is complete and one byte over the limit of 49, so the limit alone causes the
    // failure.
    EXPECT_EQ(limited.get_text(49, BinError::InvalidName), "");
    EXPECT_EQ(limited.error(), BinError::InvalidName);

    Reader stopped(1000, [](std::span<u8>) -> std::optional<std::size_t> { return std::nullopt; });
    (void)stopped.get_u64();
    EXPECT_EQ(stopped.error(), BinError::Stopped);

    // A source that stops (a cancelled load) or ends early (a file cut short while it is read)
    // after a text's length was read but before its bytes: the text is empty, never read.
    const std::vector<u8> text = encode_record([](auto& w) { w.put_text(std::string(5000, 'z')); });
    struct Case {
        // What the source answers to each call after the first.
        std::optional<std::size_t> after_length;
        BinError error;
    } cases[] = {{std::nullopt, BinError::Stopped}, {0, BinError::UnexpectedEnd}};
    for (const Case& c : cases) {
        std::size_t calls = 0;
        // The announced size is the true 5008 bytes, so the length passes its check and the
        // failure can come only from the source. A block of 8 makes the first call deliver the
        // length and no text.
        Reader cut(text.size(), [&](std::span<u8> out) -> std::optional<std::size_t> {
            if (calls++ > 0) return c.after_length;
            std::copy_n(text.begin(), 8, out.begin());
            return 8;
        }, 8);
        EXPECT_EQ(cut.get_text(), "");
        EXPECT_EQ(cut.error(), c.error);
    }
}
