/*
 * Checks the exact strings that the text helpers return for sizes, counts, ages, durations and
 * names, and the order in which folders and files sort. Most tests run a table of inputs and
 * expected results through one loop, with rows placed on both sides of a threshold where the unit
 * or the format changes. Non-ASCII text is spelled as UTF-8 bytes in hex escapes, so a failure can
 * come from a single wrong byte. The current time is passed in as an argument, so the results do
 * not depend on when the tests run.
 */
#include "core/text.hpp"
#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace twk;

// Units step by 1024, and a value that is a whole number of units drops its decimals. The unit is
// chosen before rounding: 1,048,575 bytes is 1023.999 kB, so it stays in kB and rounds to 1024.00.
// UINT64_MAX has no decimals because 2^64 - 1 becomes exactly 2^64 when converted to double, which
// is 16 EB.
TEST(SizeText, Table) {
    struct Case {
        u64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 kB"},
        {1152, "1.12 kB"}, // 1.125: the tie goes to the even digit
        {1536, "1.50 kB"},
        {1'048'575, "1024.00 kB"}, // still under 1024 before rounding
        {1'048'576, "1 MB"},
        {5'000'000, "4.77 MB"},
        {104'857'600, "100 MB"},
        {123'456'789, "117.74 MB"},
        {u64{1} << 40, "1 TB"},
        {u64{3} << 50, "3 PB"},
        {UINT64_MAX, "16 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

// Zero takes the plus sign. INT64_MIN has no positive counterpart in a signed 64-bit integer, so
// its magnitude must be formed as an unsigned value.
TEST(SizeText, SignedAndThousands) {
    EXPECT_EQ(signed_size_text(0), "+0 B");
    EXPECT_EQ(signed_size_text(1536), "+1.50 kB");
    EXPECT_EQ(signed_size_text(-1024), "-1 kB");
    EXPECT_EQ(signed_size_text(INT64_MIN), "-8 EB"); // magnitude 2^63, no overflow
    EXPECT_EQ(signed_size_text(INT64_MAX), "+8 EB");

    // Groups are counted from the right, so 100000 must not start with a comma although its length
    // is a multiple of three.
    struct Case {
        u64 n;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {1234567, "1,234,567"},
                 {100000, "100,000"},
                 {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const Case& c : cases) EXPECT_EQ(format_thousands(c.n), c.text);
}

// The limit counts characters, and the three dots together count as one: with limit 4, "abcdef"
// keeps three letters plus the dots. Text within the limit comes back unchanged, which is why an
// empty string stays empty at limit 0 while "abc" becomes the bare dots.
TEST(Ellipsize, CutsByCharactersAtEitherEnd) {
    EXPECT_EQ(ellipsize_end("abcdef", 4), "abc...");
    EXPECT_EQ(ellipsize_start("abcdef", 4), "...def");
    EXPECT_EQ(ellipsize_end("abcd", 4), "abcd");
    EXPECT_EQ(ellipsize_start("abcd", 4), "abcd");
    EXPECT_EQ(ellipsize_end("abc", 0), "...");
    EXPECT_EQ(ellipsize_start("abc", 0), "...");
    EXPECT_EQ(ellipsize_end("", 0), "");
    // Each non-ASCII character counts once and is never split.
    EXPECT_EQ(ellipsize_end("\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(ellipsize_end("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9...");
    EXPECT_EQ(ellipsize_start("\xD0\xB0\xD0\xB1\xD0\xB2", 2), "...\xD0\xB2");
}

// Days are whole days rounded down and give way to months of 30 days at day 60, then to years of
// 365 days at day 365. So 364 full days read "12 mo", and 47,304,000 seconds, or 547.5 days, read
// "1.5 yr".
TEST(AgeText, Thresholds) {
    const u64 now = 2'000'000'000;
    struct Case {
        u64 secs;
        const char* text;
    } cases[] = {{0, "0 d"},
                 {86'399, "0 d"},
                 {86'400, "1 d"},
                 {5'183'999, "59 d"},
                 {5'184'000, "2 mo"},
                 {31'535'999, "12 mo"},
                 {31'536'000, "1.0 yr"},
                 {47'304'000, "1.5 yr"},
                 {315'360'000, "10.0 yr"}};
    for (const Case& c : cases) EXPECT_EQ(age_text(now - c.secs, now), c.text) << c.secs;
    // The times are unsigned, so subtracting a later time from now would wrap to a huge age; such
    // input must give zero days.
    EXPECT_EQ(age_text(now + 100, now), "0 d"); // in the future
    EXPECT_EQ(age_text(5, 0), "0 d");           // clock before 1970
}

// Seconds are padded to two digits only after a minutes part, and minutes run on past 59: 3725 is
// 62 * 60 + 5.
TEST(ElapsedText, SecondsThenMinutesWithoutHours) {
    EXPECT_EQ(elapsed_text(0), "0s");
    EXPECT_EQ(elapsed_text(59), "59s");
    EXPECT_EQ(elapsed_text(60), "1m 00s");
    EXPECT_EQ(elapsed_text(3725), "62m 05s");
}

TEST(FoldersFirstOrder, FoldersThenUnicodeUpperCaseNames) {
    struct Row {
        bool folder;
        std::string name;
    };
    // The literals with ß are split before the "e" because a hex escape takes every hex digit that
    // follows, so \x9Fe would be read as one number.
    std::vector<Row> rows = {{false, "b.txt"},
                             {true, "zeta"},
                             {false, "A.txt"},
                             {true, "Alpha"},
                             {false, "\xC3\xA9t\xC3\xA9"}, // été
                             {false, "Ab"},
                             {false, "a"},
                             {true, "stra\xC3\x9F"
                                    "e"}};
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return folders_first_order(x.folder, x.name, y.folder, y.name);
    });
    std::vector<std::string> names;
    for (const Row& r : rows) names.push_back(r.name);
    // "straße" upper-cases to "STRASSE"; "été" to "ÉTÉ", whose first byte sorts after ASCII;
    // "a" is a prefix of "A.txt" and "Ab" once upper-cased, so it comes first.
    std::vector<std::string> want = {"Alpha",
                                     "stra\xC3\x9F"
                                     "e",
                                     "zeta",
                                     "a",
                                     "A.txt",
                                     "Ab",
                                     "b.txt",
                                     "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(upper_case("stra\xC3\x9F"
                         "e"),
              "STRASSE");
}

// The mapping depends on context and can change the byte length: İ grows from two bytes to three
// and the Kelvin sign shrinks from three to one, so a result cannot be assumed to fit the input's
// size.
TEST(LowerCase, FullUnicodeMappingInTheRootLocale) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Report.PDF", "report.pdf"},
        {"\xC3\x84.TXT", "\xC3\xA4.txt"}, // Ä.TXT
        {"\xC4\xB0", "i\xCC\x87"},        // İ: i and a combining dot above
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}, // ΟΔΟΣ: final ς
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"}, // ΣΑ: a sigma inside a word stays σ
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e"},                 // ß has no lower-case change
        {"\xE2\x84\xAA", "k"}, // the Kelvin sign
        {"I", "i"},            // no Turkish dotless ı
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

// White space is judged by whole characters: the em space and the zero-width space share their
// first two bytes, yet only the first is trimmed.
TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  /data/a \t", "/data/a"},
        {"\xE2\x80\x83/x\xC2\xA0", "/x"}, // an em space before, a no-break space after
        {"/my folder/b", "/my folder/b"}, // inside, white space stays
        {" \n\t ", ""},
        {"", ""},
        {"\xE2\x80\x8B/z", "\xE2\x80\x8B/z"}, // a zero-width space is not white space
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(VisibleName, EveryControlCharacterIsOneReplacementGlyphAndTheRestStays) {
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    struct Case {
        // These are std::string rather than const char* because one name holds a NUL byte, which
        // would end a C string early.
        std::string name, shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"new\nline.txt", "new" + r + "line.txt"},
        {"a\r\n\tb", "a" + r + r + r + "b"},
        {std::string("nul\0x", 5), "nul" + r + "x"},
        {"\x1F\x7F", r + r},
        {"c1\xC2\x85"
         "end",
         "c1" + r + "end"},                                 // U+0085, NEXT LINE
        {"\xC2\xA0nbsp \xC3\xA9", "\xC2\xA0nbsp \xC3\xA9"}, // U+00A0 and é are no controls
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_name(c.name), c.shown) << c.name;
}
