#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace twk;

TEST(Utf8, ValidationIsStrict) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9t\xC3\xA9", true},    // été
        {"\xF0\x9F\x93\x81", true},     // U+1F4C1
        {"\xC0\xAF", false},            // overlong "/"
        {"\xE0\x80\xAF", false},        // overlong
        {"\xED\xA0\x80", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"\xC3", false},                // truncated
        {"\x80", false},                // stray continuation
        {std::string("a\0b", 3), true}, // NUL is a character
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyConversionReplacesEachMaximalInvalidPart) {
    EXPECT_EQ(lossy_utf8("ok"), "ok");
    EXPECT_EQ(lossy_utf8("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated 3-byte sequence is one replacement, not two.
    EXPECT_EQ(lossy_utf8("\xE2\x82"
                         "x"),
              "\xEF\xBF\xBD"
              "x");
    EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, CountsAndCutsByScalarValues) {
    std::string s = "\xC3\xA9"
                    "ab\xF0\x9F\x93\x81"; // é a b 📁
    EXPECT_EQ(utf8_length(s), 4u);
    EXPECT_EQ(utf8_prefix(s, 1), "\xC3\xA9");
    EXPECT_EQ(utf8_suffix(s, 1), "\xF0\x9F\x93\x81");
    EXPECT_EQ(utf8_prefix(s, 10), s);
    EXPECT_EQ(utf8_suffix(s, 0), "");
}

TEST(Utf8, PrefixAcceptsOnlyACutLastSequence) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"ok\xC3", true},         // é cut after its lead byte
        {"ok\xE2\x82", true},     // € cut after two bytes
        {"ok\xF0\x9F\x93", true}, // U+1F4C1 cut after three bytes
        {"\xEF\xBB\xBF"
         "bom",
         true},                // a byte-order mark is text
        {"ok\xE0\x80", false}, // the bytes so far are already an overlong form
        {"ok\xED\xA0", false}, // a surrogate
        {"ok\x80", false},     // a stray continuation byte at the end
        {"ok\xF5", false},     // no lead byte at all
        {"\xC3x", false},      // cut, but not at the end
        {"\xE9t\xE9", false},  // Latin-1
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8_prefix(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, SequencesAreFoundAtEveryPlaceInALongAsciiRun) {
    // ASCII is passed over eight bytes at a time: each sequence is put at every offset of the
    // first 24 and behind runs that end on and off an eight-byte boundary.
    for (std::size_t pad = 0; pad < 24; ++pad) {
        const std::string before(pad, 'a'), after(pad % 7 + 9, 'z');
        EXPECT_TRUE(is_valid_utf8(before + "\xC3\xA9" + after)) << pad;
        EXPECT_FALSE(is_valid_utf8(before + "\x80" + after)) << pad;
        EXPECT_FALSE(is_valid_utf8(before + "\xC0\xAF" + after)) << pad;
        EXPECT_TRUE(is_valid_utf8(before + after)) << pad;
        EXPECT_TRUE(is_valid_utf8_prefix(before + "\xE2\x82")) << pad;
        EXPECT_FALSE(is_valid_utf8_prefix(before + "\xE2\x82" + after)) << pad;
        EXPECT_FALSE(is_valid_utf8_prefix(before + "\xFF" + after)) << pad;
        EXPECT_TRUE(is_valid_utf8_prefix(before + "\xF0\x9F\x93\x81" + after)) << pad;
    }
}

TEST(Utf8, NextScalarDecodesAndReplacesInvalidParts) {
    std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x81\xE2\x82x\xFF";
    std::vector<char32_t> got;
    for (std::size_t i = 0; i < s.size();) got.push_back(next_scalar(s, i));
    EXPECT_EQ(got, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', U'\U0001F4C1', U'\uFFFD',
                                          U'x', U'\uFFFD'}));
}

TEST(Utf8, AsciiCaseFoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower_case("C:\\Games\\MyGame \u00c4\u0130Z@["), "c:\\games\\mygame \u00c4\u0130z@[");
    EXPECT_TRUE(ascii_iequal("C:\\Games\\Proj", "c:\\games\\proj"));
    EXPECT_FALSE(ascii_iequal("\u00c4", "\u00e4"));
    EXPECT_FALSE(ascii_iequal("ab", "abc"));
}
