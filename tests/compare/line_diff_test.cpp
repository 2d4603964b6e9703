// The line diff facility: line splitting, operations (exact and under a round bound) checked
// against a quadratic LCS, and the inline word changes of one operation.
#include "compare/line_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>

using namespace twk;

namespace {

constexpr double no_deadline = std::numeric_limits<double>::infinity();

// Edit distance (deleted plus inserted lines) by the plain quadratic LCS. The lines are numbered
// first, so the table compares integers, and only two of its rows are kept.
std::size_t lcs_distance(const LineList& a, const LineList& b) {
    std::map<std::string_view, int> ids;
    auto numbered = [&](const LineList& list) {
        std::vector<int> out;
        for (std::size_t i = 0; i < list.size(); ++i)
            out.push_back(ids.emplace(list[i], static_cast<int>(ids.size())).first->second);
        return out;
    };
    const std::vector<int> x = numbered(a), y = numbered(b);
    const std::size_t m = y.size();
    // below[j]: the LCS of x[i+1..] and y[j..]; here[j]: of x[i..] and y[j..].
    std::vector<std::size_t> below(m + 1, 0), here(m + 1, 0);
    for (std::size_t i = x.size(); i-- > 0;) {
        const int xi = x[i];
        const int* ys = y.data();
        std::size_t* h = here.data();
        const std::size_t* d = below.data();
        for (std::size_t j = m; j-- > 0;)
            h[j] = xi == ys[j] ? d[j + 1] + 1 : std::max(d[j], h[j + 1]);
        std::swap(here, below);
    }
    return a.size() + b.size() - 2 * below[0];
}

// Checks that the operations tile both line lists in order, that equal runs really are equal
// and that a replace is a delete run followed by an insert run; returns the edit count.
std::size_t check_ops(const LineList& a, const LineList& b, const std::vector<DiffOp>& ops) {
    std::size_t i = 0, j = 0, edits = 0;
    DiffTag prev = DiffTag::Equal;
    for (const DiffOp& op : ops) {
        EXPECT_EQ(op.old_start, i);
        EXPECT_EQ(op.new_start, j);
        switch (op.tag) {
        case DiffTag::Equal:
            EXPECT_EQ(op.old_len, op.new_len);
            EXPECT_GT(op.old_len, 0u);
            for (std::size_t k = 0; k < op.old_len; ++k) EXPECT_EQ(a[i + k], b[j + k]);
            break;
        case DiffTag::Delete:
            EXPECT_GT(op.old_len, 0u);
            EXPECT_EQ(op.new_len, 0u);
            break;
        case DiffTag::Insert:
            EXPECT_EQ(op.old_len, 0u);
            EXPECT_GT(op.new_len, 0u);
            break;
        case DiffTag::Replace:
            EXPECT_GT(op.old_len, 0u);
            EXPECT_GT(op.new_len, 0u);
            break;
        }
        // Changes are grouped: two change runs never follow each other.
        if (op.tag != DiffTag::Equal) {
            EXPECT_EQ(prev, DiffTag::Equal);
        }
        prev = op.tag;
        if (op.tag != DiffTag::Equal) edits += op.old_len + op.new_len;
        i += op.old_len;
        j += op.new_len;
    }
    EXPECT_EQ(i, a.size());
    EXPECT_EQ(j, b.size());
    return edits;
}

std::string random_lines(std::mt19937& rng, std::size_t count, int kinds) {
    static const char* pool[] = {"a\n", "b\n", "c\n", "a\r\n", "d\n", "e\n", "f\n", "g\n"};
    std::uniform_int_distribution<int> pick(0, kinds - 1);
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += pool[pick(rng)];
    return s;
}

} // namespace

static std::vector<std::string_view> split_lines(std::string_view text) {
    LineList list(text);
    std::vector<std::string_view> lines;
    for (std::size_t i = 0; i < list.size(); ++i) lines.push_back(list[i]);
    return lines;
}

TEST(LineList, KeepsEachLineEnd) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb", {"a\n", "b"}},
        {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"a\rb", {"a\r", "b"}},
        {"\r\r\n\n", {"\r", "\r\n", "\n"}},
        {"\n\r", {"\n", "\r"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(DiffLines, GroupsOperationsInFileOrder) {
    LineDiff d = diff_lines("a\nb\nc\nd\ne\n", "a\nx\nc\nd\ne\nf\n");
    std::vector<DiffOp> want{
        {DiffTag::Equal, 0, 1, 0, 1},
        {DiffTag::Replace, 1, 1, 1, 1},
        {DiffTag::Equal, 2, 3, 2, 3},
        {DiffTag::Insert, 5, 0, 5, 1},
    };
    EXPECT_EQ(d.ops, want);
    EXPECT_EQ(diff_lines("a\nb\n", "b\n").ops,
              (std::vector<DiffOp>{{DiffTag::Delete, 0, 1, 0, 0}, {DiffTag::Equal, 1, 1, 0, 1}}));
    EXPECT_TRUE(diff_lines("", "").ops.empty());
    // Line ends are part of the line.
    EXPECT_EQ(diff_lines("a\r\n", "a\n").ops,
              (std::vector<DiffOp>{{DiffTag::Replace, 0, 1, 0, 1}}));
}

TEST(DiffLines, ExactSearchIsMinimalOnRandomTexts) {
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        int kinds = 2 + round % 6;
        std::string a = random_lines(rng, rng() % 40, kinds);
        std::string b = random_lines(rng, rng() % 40, kinds);
        LineList la(a), lb(b);
        std::size_t want = lcs_distance(la, lb);
        EXPECT_EQ(check_ops(la, lb, diff_line_ops(la, lb, std::nullopt)), want) << a << "|" << b;
        EXPECT_EQ(check_ops(la, lb, diff_line_ops(la, lb)), want) << a << "|" << b;
    }
}

TEST(DiffLines, RoundBoundKeepsEveryOperationTrue) {
    // A bound of one round forces a cut at the furthest diagonal almost everywhere.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::string a = random_lines(rng, 50 + rng() % 250, 3);
        std::string b = random_lines(rng, 50 + rng() % 250, 3);
        LineList la(a), lb(b);
        for (u64 rounds : {1u, 2u, 7u}) {
            std::size_t edits =
                check_ops(la, lb, diff_line_ops(la, lb, DiffBound{rounds, default_diff_steps}));
            EXPECT_GE(edits, lcs_distance(la, lb));
            EXPECT_LE(edits, la.size() + lb.size());
        }
    }
}

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) (s += l) += '\n';
    return s;
}

// Pairs that make a line search work hard: every line has partners on the other side, and few
// of them are where the other side has them.
struct HardPair {
    const char* name;
    std::string old_text, new_text;
};

std::vector<HardPair> hard_pairs(std::size_t lines) {
    std::mt19937 rng(29);
    std::vector<std::string> unique;
    for (std::size_t i = 0; i < lines; ++i) unique.push_back("line " + std::to_string(i));
    std::vector<std::string> other;
    for (std::size_t i = 0; i < lines; ++i) other.push_back("other " + std::to_string(i));
    std::vector<std::string> reversed(unique.rbegin(), unique.rend());
    std::vector<std::string> swapped = unique;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    auto drawn = [&](std::vector<std::string> from, std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(from[rng() % from.size()]);
        return out;
    };
    std::vector<std::string> ab1 = drawn({"a", "b"}, lines), ab2 = drawn({"a", "b"}, lines);
    std::vector<std::string> blank = drawn({"", "", "", "x"}, lines);
    std::vector<std::string> blank_shuffled = blank;
    std::shuffle(blank_shuffled.begin(), blank_shuffled.end(), rng);
    return {
        {"no common line", joined(unique), joined(other)},
        {"reversed", joined(unique), joined(reversed)},
        {"swapped pairs", joined(unique), joined(swapped)},
        {"random two-letter lines", joined(ab1), joined(ab2)},
        {"many blank lines", joined(blank), joined(blank_shuffled)},
    };
}

} // namespace

TEST(DiffLines, StepBudgetBoundsTheWholeDiffAndKeepsItTrue) {
    // A budget far below what the exact search of these pairs takes: the search stops a round
    // past it at most, however many boxes it has cut, and what it gives is still a diff.
    const DiffBound bound{default_diff_rounds, 200'000};
    for (const HardPair& p : hard_pairs(20'000)) {
        LineList a(p.old_text), b(p.new_text);
        u64 steps = 0;
        std::vector<DiffOp> ops = diff_line_ops(a, b, bound, &steps);
        EXPECT_LE(steps, bound.steps + 4 * default_diff_rounds + 4096) << p.name;
        check_ops(a, b, ops);
        // The default budget leaves the same kind of pair true as well.
        check_ops(a, b, diff_line_ops(a, b));
    }
}

TEST(DiffLines, DefaultBoundIsExactUpToAThousandEdits) {
    // Lines drawn from three, so every line has partners and the search cannot set any aside,
    // and 480 scattered edits (at most 960 deleted and inserted lines).
    std::mt19937 rng(41);
    std::vector<std::string> base;
    for (int i = 0; i < 30'000; ++i) base.push_back(std::string(1, static_cast<char>('a' + rng() % 3)));
    std::vector<std::string> edited = base;
    for (int e = 0; e < 480; ++e) {
        std::size_t at = rng() % edited.size();
        switch (rng() % 3) {
        case 0:
            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 1:
            edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), "d");
            break;
        default:
            edited[at] = edited[at] == "a" ? "b" : "a";
            break;
        }
    }
    const std::string old_text = joined(base), new_text = joined(edited);
    LineList a(old_text), b(new_text);
    const std::size_t exact = check_ops(a, b, diff_line_ops(a, b, std::nullopt));
    EXPECT_LE(exact, 960u);
    EXPECT_EQ(check_ops(a, b, diff_line_ops(a, b)), exact);
}

TEST(InlineChanges, PlainOperationsGiveOnePiecePerLine) {
    LineDiff d = diff_lines("a\nb\n", "a\nc\nd\n");
    std::vector<InlineChange> eq = inline_changes(d, d.ops[0], no_deadline);
    EXPECT_EQ(eq, (std::vector<InlineChange>{{ChangeTag::Equal, 0, 0, {{false, "a\n"}}}}));
    // 1 against 2 lines is not lopsided (2 * 1 / 3 >= 0.5) but "b" against "c", "d" shares only
    // a line end out of six words: no emphasis.
    std::vector<InlineChange> rep = inline_changes(d, d.ops[1], no_deadline);
    EXPECT_EQ(rep, (std::vector<InlineChange>{
                       {ChangeTag::Delete, 1, std::nullopt, {{false, "b\n"}}},
                       {ChangeTag::Insert, std::nullopt, 1, {{false, "c\n"}}},
                       {ChangeTag::Insert, std::nullopt, 2, {{false, "d\n"}}},
                   }));
}

TEST(InlineChanges, WordsOfTheWholeBlockAreMatched) {
    // The moved word "beta" is found across the lines of the block.
    LineDiff d = diff_lines("alpha beta\ngamma delta\n", "alpha zeta\ngamma beta delta\n");
    ASSERT_EQ(d.ops.size(), 1u);
    std::vector<InlineChange> c = inline_changes(d, d.ops[0], no_deadline);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].pieces,
              (std::vector<InlinePiece>{{false, "alpha "}, {true, "beta"}, {false, "\n"}}));
    EXPECT_EQ(c[1].pieces, (std::vector<InlinePiece>{{false, "gamma delta\n"}}));
    EXPECT_EQ(c[2].pieces,
              (std::vector<InlinePiece>{{false, "alpha "}, {true, "zeta"}, {false, "\n"}}));
    EXPECT_EQ(c[3].pieces,
              (std::vector<InlinePiece>{{false, "gamma"}, {true, " beta"}, {false, " delta\n"}}));
}

TEST(InlineChanges, PiecesAreNeverEmptyAndRebuildEachLine) {
    std::mt19937 rng(3);
    const char* words[] = {"x", "y", " ", "  ", "\t", "z1", "\xC3\xA9", "\xE2\x80\x83"};
    auto text = [&] {
        std::string s;
        std::size_t lines = 1 + rng() % 5;
        for (std::size_t l = 0; l < lines; ++l) {
            for (std::size_t w = rng() % 6; w > 0; --w) s += words[rng() % 8];
            s += (rng() % 3 == 0) ? "\r\n" : "\n";
        }
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        std::string a = text(), b = text();
        LineDiff d = diff_lines(a, b);
        for (const DiffOp& op : d.ops)
            for (const InlineChange& c : inline_changes(d, op, no_deadline)) {
                std::string line;
                for (const InlinePiece& p : c.pieces) {
                    EXPECT_FALSE(p.text.empty());
                    line += p.text;
                }
                std::string_view want =
                    c.old_index ? d.old_lines[*c.old_index] : d.new_lines[*c.new_index];
                EXPECT_EQ(line, want);
            }
    }
}

TEST(InlineChanges, PassedDeadlineCountsTheUnmatchedMiddleAsChanged) {
    std::string head = "one two three four five six seven eight nine ten ";
    std::string tail = " eleven twelve thirteen fourteen fifteen sixteen seventeen\n";
    std::string a = head + "alpha beta gamma" + tail;
    std::string b = head + "ALPHA beta GAMMA" + tail;
    LineDiff d = diff_lines(a, b);
    ASSERT_EQ(d.ops.size(), 1u);

    std::vector<InlineChange> fine = inline_changes(d, d.ops[0], no_deadline);
    EXPECT_EQ(
        fine[1].pieces,
        (std::vector<InlinePiece>{
            {false, head}, {true, "ALPHA"}, {false, " beta "}, {true, "GAMMA"}, {false, tail}}));
    // A deadline already behind: the shared ends are still found, the rest is one change.
    std::vector<InlineChange> coarse = inline_changes(d, d.ops[0], 0.0);
    EXPECT_EQ(coarse[0].pieces,
              (std::vector<InlinePiece>{{false, head}, {true, "alpha beta gamma"}, {false, tail}}));
    EXPECT_EQ(coarse[1].pieces,
              (std::vector<InlinePiece>{{false, head}, {true, "ALPHA beta GAMMA"}, {false, tail}}));
}
