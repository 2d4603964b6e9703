// Line hunks: the cut into lines, the hunks of two texts (checked against a plain LCS on
// seeded random edits), and applying a list with its clamps and its one failure.
#include "archive/hunks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>

using namespace twk;

namespace {

constexpr u64 u64_max = std::numeric_limits<u64>::max();

// Deleted plus inserted lines of a shortest edit, by the quadratic LCS over numbered lines.
std::size_t lcs_distance(std::string_view a, std::string_view b) {
    std::map<std::string_view, int> ids;
    auto numbered = [&](std::string_view text) {
        std::vector<int> out;
        for (std::string_view line : split_lines(text))
            out.push_back(ids.emplace(line, static_cast<int>(ids.size())).first->second);
        return out;
    };
    const std::vector<int> x = numbered(a), y = numbered(b);
    std::vector<std::size_t> below(y.size() + 1, 0), here(y.size() + 1, 0);
    for (std::size_t i = x.size(); i-- > 0;) {
        for (std::size_t j = y.size(); j-- > 0;)
            here[j] = x[i] == y[j] ? below[j + 1] + 1 : std::max(below[j], here[j + 1]);
        std::swap(here, below);
    }
    return x.size() + y.size() - 2 * below[0];
}

// The rules every list made here keeps, and its edit count: hunks in order with at least one
// unchanged line between two (so a deletion never directly meets an insertion), none empty,
// none past the reference.
std::size_t check_list(std::string_view reference, const std::vector<Hunk>& hunks) {
    const u64 n = split_lines(reference).size();
    std::size_t edits = 0;
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        const Hunk& h = hunks[i];
        EXPECT_TRUE(h.len > 0 || !h.lines.empty()) << "hunk " << i;
        EXPECT_LE(h.start + h.len, n) << "hunk " << i;
        if (i > 0) {
            EXPECT_GT(h.start, hunks[i - 1].start + hunks[i - 1].len) << "hunk " << i;
        }
        edits += h.len + h.lines.size();
    }
    return edits;
}

// Random texts of lines drawn from a few, so that equal lines repeat and runs can shift among
// them; CRLF, a lone "\r" and a missing last newline come up often.
struct TextMaker {
    std::mt19937_64 rng;
    std::string line() {
        static const char* const words[] = {"a", "b", "c", "", "alpha beta", "x\ry", "{", "}"};
        static const char* const ends[] = {"\n", "\n", "\n", "\r\n", "\r"};
        std::string s = words[rng() % std::size(words)];
        s += ends[rng() % std::size(ends)];
        return s;
    }
    std::string text(std::size_t lines) {
        std::string s;
        for (std::size_t i = 0; i < lines; ++i) s += line();
        if (rng() % 3 == 0 && !s.empty()) s.pop_back(); // no final newline
        return s;
    }
    // `edits` random runs deleted, inserted or replaced, between long equal stretches.
    std::string edited(std::string_view base, std::size_t edits) {
        std::vector<std::string> lines;
        for (std::string_view l : split_lines(base)) lines.emplace_back(l);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
            const std::size_t run = 1 + rng() % 4;
            switch (rng() % 3) {
            case 0:
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                            lines.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(lines.size(), at + run)));
                break;
            case 1:
                for (std::size_t k = 0; k < run; ++k)
                    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line());
                break;
            default:
                if (at < lines.size()) lines[at] = line();
                break;
            }
        }
        std::string s;
        for (const std::string& l : lines) s += l;
        if (rng() % 4 == 0 && !s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
};

} // namespace

TEST(Hunks, SplitLinesCutsAfterLineFeedsOnly) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a\n"}},
        {"\n\n", {"\n", "\n"}},
        {"a\r\nb\rc\n\nd", {"a\r\n", "b\rc\n", "\n", "d"}},
        {"\r", {"\r"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> got = split_lines(c.text);
        EXPECT_EQ(got, c.lines) << c.text;
        for (std::size_t i = 0; i < got.size(); ++i) // views into the text, in order
            EXPECT_EQ(got[i].data(), i == 0 ? c.text.data() : got[i - 1].data() + got[i - 1].size());
    }
}

TEST(Hunks, MakeGivesTheSmallestListsOfTheKnownCases) {
    struct Case {
        std::string_view reference, text;
        std::vector<Hunk> hunks;
    };
    const Case cases[] = {
        {"", "a\nb", {{0, 0, {"a\n", "b"}}}},
        {"x", "x\n", {{0, 1, {"x\n"}}}},
        {"a\nb\nc\n", "a\nb\nc\n", {}},
        {"", "", {}},
        {"a\nb\n", "", {{0, 2, {}}}},
        {"a\nb\nc\n", "a\nB\nc\n", {{1, 1, {"B\n"}}}},
        {"a\r\nb\r\nc\r\n", "a\r\nc\r\nd\r\n", {{1, 1, {}}, {3, 0, {"d\r\n"}}}},
        // A "\r" alone ends no line: a text with one inside differs by one whole line.
        {"p\rq\nr\n", "p\rQ\nr\n", {{0, 1, {"p\rQ\n"}}}},
    };
    for (const Case& c : cases) {
        const std::vector<Hunk> got = make_hunks(c.reference, c.text);
        EXPECT_EQ(got, c.hunks) << c.reference << " -> " << c.text;
        EXPECT_EQ(apply_hunks(c.reference, got), std::string(c.text));
    }
}

TEST(Hunks, ApplyClampsAtTheEndAndRefusesOverlaps) {
    const std::string three = "a\nb\nc\n";
    const std::string five = "0\n1\n2\n3\n4\n";
    struct Case {
        std::string_view reference;
        std::vector<Hunk> hunks;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {three, {}, three},
        {three, {{10, 0, {"z\n"}}}, "a\nb\nc\nz\n"}, // past the end: appended
        {five, {{2, 3, {}}, {4, 0, {"x\n"}}}, std::nullopt},
        {three, {{2, 3, {}}, {4, 0, {"x\n"}}}, "a\nb\nx\n"}, // the first ends at 3 here
        {three, {{1, u64_max, {"x\n"}}}, "a\nx\n"},          // start + len past 64 bits: the end
        {three, {{u64_max, u64_max, {"y"}}, {u64_max, 0, {"z"}}}, "a\nb\nc\nyz"},
        {three, {{1, 1, {}}, {1, 0, {"x\n"}}}, std::nullopt}, // starts inside the one before
        {three, {{1, 0, {"x\n"}}, {1, 1, {"y\n"}}}, "a\nx\ny\nc\n"},
        {"", {{0, 5, {"n"}}}, "n"},
        // Another reference still yields a text; the content hash is the callers' check.
        {"p\nq\nr\n", {{1, 1, {"B\n"}}}, "p\nB\nr\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_hunks(c.reference, c.hunks), c.text);
}

TEST(Hunks, RandomEditsRoundTripWithShortestOrderedLists) {
    TextMaker make{std::mt19937_64{20261217}};
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = round % 10 == 0 ? 0 : make.rng() % 60;
        const std::string a = make.text(size);
        // Few edits in a long text leave long equal runs; many reshape a short one.
        const std::string b = make.edited(a, round % 7 == 0 ? 0 : 1 + make.rng() % 8);
        const std::vector<Hunk> hunks = make_hunks(a, b);
        ASSERT_EQ(apply_hunks(a, hunks), b) << "round " << round;
        EXPECT_EQ(check_list(a, hunks), lcs_distance(a, b)) << "round " << round;
    }
    // Longer texts with long equal stretches between the edits.
    for (int round = 0; round < 10; ++round) {
        const std::string a = make.text(1500);
        const std::string b = make.edited(a, 1 + make.rng() % 40);
        const std::vector<Hunk> hunks = make_hunks(a, b);
        ASSERT_EQ(apply_hunks(a, hunks), b) << "long round " << round;
        EXPECT_EQ(check_list(a, hunks), lcs_distance(a, b)) << "long round " << round;
    }
}

TEST(Hunks, PastTheBoundTheListStaysValid) {
    // Lines shuffled from five short ones: every line has partners everywhere, the worst case
    // for the search, which then stops at its bound of work and cuts coarser.
    std::mt19937_64 rng(7);
    static const char* const five[] = {"a\n", "bb\n", "c\n", "dd\n", "e\n"};
    std::string a, b;
    for (int i = 0; i < 30000; ++i) a += five[rng() % 5];
    for (int i = 0; i < 30000; ++i) b += five[rng() % 5];
    const std::vector<Hunk> hunks = make_hunks(a, b);
    ASSERT_EQ(apply_hunks(a, hunks), b);
    check_list(a, hunks);
}
