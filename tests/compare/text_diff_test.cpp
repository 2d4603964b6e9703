// Rows of the line diff (numbering, emphasis, whitespace mode, the row cap) and the text diff
// view read from two folders.
#include "compare/text_diff.hpp"

#include "compare/line_diff.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <string>

using namespace twk;

namespace {

// A row as "{marker}{old}/{new} {segments}", segments joined by "|", emphasized ones in [].
std::string render(const DiffLine& row) {
    // The last branch takes whatever is neither Equal nor Insert, so a new row kind would show up
    // here as "-".
    const char* marker = row.kind == DiffLineKind::Equal    ? "="
                         : row.kind == DiffLineKind::Insert ? "+"
                                                            : "-";
    std::string s = marker;
    if (row.old_line) s += std::to_string(*row.old_line);
    s += "/";
    if (row.new_line) s += std::to_string(*row.new_line);
    s += " ";
    // Empty segments are kept visible. When a line differs only in its line end, the row text has
    // that end removed but the emphasized piece remains, which gives "a|[]".
    for (std::size_t i = 0; i < row.segments.size(); ++i) {
        if (i > 0) s += "|";
        const DiffSegment& seg = row.segments[i];
        s += seg.emphasized ? "[" + seg.text + "]" : seg.text;
    }
    return s;
}

// The truncated flag is not part of the result, so callers have to check it on their own.
std::vector<std::string> render(const LineDiffRows& r) {
    std::vector<std::string> out;
    for (const DiffLine& row : r.rows) out.push_back(render(row));
    return out;
}

// Joins the segments without any marks, so rows can be compared by text even when their emphasis
// is split differently.
std::string row_text(const DiffLine& row) {
    std::string s;
    for (const DiffSegment& seg : row.segments) s += seg.text;
    return s;
}

// Numbers run from 0 to count - 1, so the lines of one text are all distinct, and two texts with
// different prefixes such as "a " and "b " share no line.
std::string numbered_lines(std::size_t count, const char* prefix) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += prefix + std::to_string(i) + "\n";
    return s;
}

// The size is passed on rather than taken from a terminator, so contents with NUL bytes arrive
// whole. A failed ASSERT leaves this helper only; the calling test goes on.
void write(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(platform::write_file(p, bytes.data(), bytes.size()).ok());
}

// A clock that moves 0.3 seconds at every reading: the emphasis deadline taken at one reading
// has not passed at the next and has at the one after.
std::atomic<double> g_stepping_now{1000.0};
double stepping_clock() {
    // fetch_add returns the value before the step, so the first readings are 1000.0, 1000.3 and
    // 1000.6. The value is not reset between tests, which is harmless as long as only differences
    // between readings matter.
    return g_stepping_now.fetch_add(0.3);
}

} // namespace

// Emphasis needs a ratio of at least 0.5, both for line counts and for shared words. The lopsided
// block sets 1 line against 5, 2 * 1 / 6 or about 0.33, so its rows stay plain. In "a/b against
// a/c" the changed lines have two words each and share the line end: 2 * 1 / 4 is exactly 0.5 and
// passes. Whitespace mode joins a changed block into same rows only if both sides have equally
// many lines, hence the case of 2 against 3.
TEST(LineDiff, EdgeCases) {
    struct Case {
        const char* name;
        std::string old_text, new_text;
        bool ignore_whitespace;
        std::vector<std::string> rows;
    } cases[] = {
        {"identical", "a\nb\n", "a\nb\n", false, {"=1/1 a", "=2/2 b"}},
        {"both empty", "", "", false, {}},
        {"one side empty", "", "x\ny", false, {"+/1 x", "+/2 y"}},
        // The shared line end makes the word match exactly 0.5: emphasis.
        {"a/b against a/c", "a\nb\n", "a\nc\n", false, {"=1/1 a", "-2/ [b]|", "+/2 [c]|"}},
        {"one changed number",
         "value = 1\n",
         "value = 2\n",
         false,
         {"-1/ value = |[1]|", "+/1 value = |[2]|"}},
        {"lopsided block",
         "x\n",
         "p\nq\nr\ns\nt\n",
         false,
         {"-1/ x", "+/1 p", "+/2 q", "+/3 r", "+/4 s", "+/5 t"}},
        // Without a line end nothing is shared: a poor match, no emphasis.
        {"lone carriage return", "a\rb", "a\rc", false, {"=1/1 a", "-2/ b", "+/2 c"}},
        {"line ends differ", "a\r\n", "a\n", false, {"-1/ a|[]", "+/1 a|[]"}},
        {"line ends ignored", "a\r\n", "a\n", true, {"=1/1 a"}},
        {"converted file", "a\r\nb\r\nc\r\n", "a\nb\nc\n", true, {"=1/1 a", "=2/2 b", "=3/3 c"}},
        {"re-indented",
         "  if x  then y\nz\n",
         "\tif x then y\nz\n",
         true,
         {"=1/1 \tif x then y", "=2/2 z"}},
        {"2 against 3 never collapsed",
         "a b\nc d\n",
         "a  b\nc  d\n\n",
         true,
         {"-1/ a|[ ]|b", "-2/ c|[ ]|d", "+/1 a|[  ]|b", "+/2 c|[  ]|d|[]", "+/3 "}},
        {"a line of only CR LF",
         "a b\n\r\n",
         "a c\n\n",
         false,
         {"-1/ a |[b]|", "-2/ []", "+/1 a |[c]|", "+/2 []"}},
        {"CR LF line removed", "\r\n", "", false, {"-1/ "}},
        {"last line without end",
         "a\nlast",
         "a\nlast one",
         false,
         {"=1/1 a", "-2/ last", "+/2 last|[ one]"}},
    };
    for (const Case& c : cases) {
        LineDiffRows r = line_diff(c.old_text, c.new_text, c.ignore_whitespace);
        EXPECT_EQ(render(r), c.rows) << c.name;
        EXPECT_FALSE(r.truncated) << c.name;
    }
}

// Row numbers count from 1 while the line texts count from 0, so row i carries number i + 1 on
// both sides and the text "line i".
TEST(LineDiff, TenIdenticalLinesAreNumberedOnBothSides) {
    std::string text = numbered_lines(10, "line ");
    LineDiffRows r = line_diff(text, text, false);
    ASSERT_EQ(r.rows.size(), 10u);
    for (u64 i = 0; i < 10; ++i) {
        EXPECT_EQ(r.rows[i].old_line, i + 1);
        EXPECT_EQ(r.rows[i].new_line, i + 1);
        EXPECT_EQ(row_text(r.rows[i]), "line " + std::to_string(i));
    }
}

// The flag must tell a cut diff from one that just fits: 4000 removed lines fill the cap without
// being truncated, while 4001 inserted ones give the same row count with the flag set. A replaced
// line costs two rows, so the fourth case has 1999 + 2 + 1999.
TEST(LineDiff, RowCapStopsAtFourThousand) {
    struct Case {
        std::string old_text, new_text;
        std::size_t rows;
        bool truncated;
    } cases[] = {
        {numbered_lines(5000, "gone "), "", diff_row_cap, true},
        {numbered_lines(4000, "gone "), "", diff_row_cap, false},
        {"", numbered_lines(4001, "new "), diff_row_cap, true},
        // 1999 same rows, a replaced pair, then 1999 same rows: exactly 4000.
        {numbered_lines(1999, "s ") + "old\n" + numbered_lines(1999, "t "),
         numbered_lines(1999, "s ") + "new\n" + numbered_lines(1999, "t "), diff_row_cap, false},
        // 5000 changed lines on both sides.
        {numbered_lines(5000, "a "), numbered_lines(5000, "b "), diff_row_cap, true},
    };
    for (const Case& c : cases) {
        LineDiffRows r = line_diff(c.old_text, c.new_text, false);
        EXPECT_EQ(r.rows.size(), c.rows);
        EXPECT_EQ(r.truncated, c.truncated);
    }
}

// Rebuilds both sides from the rows and compares them with the inputs. The expected edit count
// comes from a separate LCS table, so a diff that is true but longer than needed fails too.
TEST(LineDiff, RowsReplayBothTextsOnRandomPairs) {
    std::mt19937 rng(11);
    const char* pool[] = {"a b", "a  b", "c", "", "x y z", "x y", "\xC3\xA9t\xC3\xA9", "q"};
    const char* ends[] = {"\n", "\r\n", "\r", "\n"};
    auto text = [&] {
        std::string s;
        // The blank pool entry matters after a lone "\r": if it is followed by "\n", the two bytes
        // form a single CR LF. A text can thus have fewer lines than n, and expected lines have to
        // come from LineList, not from the number of draws.
        for (std::size_t n = rng() % 25; n > 0; --n)
            s += std::string(pool[rng() % 8]) + ends[rng() % 4];
        if (rng() % 4 == 0) s += pool[rng() % 8]; // a last line without end
        return s;
    };
    // Splits with the same LineList as the diff and then removes the line ends, since rows show
    // text without them.
    auto bare_lines = [](std::string_view t) {
        std::vector<std::string> out;
        LineList lines(t);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view l = lines[i];
            while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
            out.emplace_back(l);
        }
        return out;
    };
    for (int round = 0; round < 500; ++round) {
        std::string a = text(), b = text();
        for (bool ws : {false, true}) {
            LineDiffRows r = line_diff(a, b, ws);
            // A text has at most 24 lines plus an unfinished one, so a pair gives at most 50 rows,
            // far below the cap. The replay below would make no sense on cut rows.
            ASSERT_FALSE(r.truncated);
            std::vector<std::string> old_seen, new_seen;
            std::size_t added = 0, removed = 0;
            // Each side has its own counter, moved on only by rows that show that side. Any gap,
            // repeat or swap in the numbering then fails at the row where it starts.
            u64 next_old = 1, next_new = 1;
            for (const DiffLine& row : r.rows) {
                std::string t = row_text(row);
                EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos);
                // This test and the one for Delete are independent: an equal row passes both first
                // branches, so its text enters both lists and both counters advance. It adds to
                // neither added nor removed.
                if (row.kind != DiffLineKind::Insert) {
                    EXPECT_EQ(row.old_line, next_old++);
                    old_seen.push_back(t);
                } else {
                    EXPECT_FALSE(row.old_line);
                    ++added;
                }
                if (row.kind != DiffLineKind::Delete) {
                    EXPECT_EQ(row.new_line, next_new++);
                    new_seen.push_back(t);
                } else {
                    EXPECT_FALSE(row.new_line);
                    ++removed;
                }
            }
            // Same rows show the new side, which differs from the old only in white space
            // when whitespace mode joined them.
            EXPECT_EQ(new_seen, bare_lines(b));
            if (!ws) {
                EXPECT_EQ(old_seen, bare_lines(a));
                LineList la(a), lb(b);
                // t[i][j] is the length of the longest common subsequence of the old lines from i
                // and the new lines from j. The extra row and column stand for an exhausted side
                // and stay 0, which lets the loops run backwards without bounds checks.
                std::vector<std::vector<std::size_t>> t(la.size() + 1,
                                                        std::vector<std::size_t>(lb.size() + 1));
                for (std::size_t i = la.size(); i-- > 0;)
                    for (std::size_t j = lb.size(); j-- > 0;)
                        t[i][j] = la[i] == lb[j] ? t[i + 1][j + 1] + 1
                                                 : std::max(t[i + 1][j], t[i][j + 1]);
                // Lines outside the common subsequence are the edits. For old lines "c", "q" and
                // the new line "q" the subsequence has length 1, so 2 + 1 - 2 * 1 = 1 removed row
                // is expected. Lines are compared with their ends, as the exact mode does.
                EXPECT_EQ(added + removed, la.size() + lb.size() - 2 * t[0][0]) << a << "|" << b;
            } else {
                // The old text cannot be checked here because a joined row shows the new side's
                // spelling. The count still proves that no old line was dropped or shown twice.
                EXPECT_EQ(old_seen.size(), bare_lines(a).size());
            }
        }
    }
}

TEST(LineDiff, PassedDeadlineGivesCoarseEmphasisAndKeepsTheText) {
    std::string head = "one two three four five six seven eight nine ten ";
    std::string tail = " eleven twelve thirteen fourteen fifteen sixteen seventeen";
    std::string a = "same\n" + head + "alpha beta gamma" + tail + "\nsame\n";
    std::string b = "same\n" + head + "ALPHA beta GAMMA" + tail + "\nsame\n";

    // Must run before the clock is replaced: this is the reference with full word matching.
    LineDiffRows fine = line_diff(a, b, false);
    platform::set_monotonic_clock(&stepping_clock);
    LineDiffRows coarse = line_diff(a, b, false);
    // The real clock is put back before the first ASSERT, because a failing ASSERT returns at once
    // and would leave the stepping clock in place for later tests.
    platform::set_monotonic_clock(nullptr);

    ASSERT_EQ(fine.rows.size(), 4u);
    EXPECT_EQ(render(fine.rows[2]), "+/2 " + head + "|[ALPHA]| beta |[GAMMA]|" + tail);
    ASSERT_EQ(coarse.rows.size(), 4u);
    EXPECT_EQ(render(coarse.rows[1]), "-2/ " + head + "|[alpha beta gamma]|" + tail);
    EXPECT_EQ(render(coarse.rows[2]), "+/2 " + head + "|[ALPHA beta GAMMA]|" + tail);
    // Running out of time may change how a row is split into segments, never what it says.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(row_text(coarse.rows[i]), row_text(fine.rows[i]));
}

TEST(LineDiff, OneEmphasisDeadlineServesTheWholeView) {
    // Twelve one-word replacements, each its own block between same lines. The clock passes the
    // view's deadline while the first block is matched: that one gets coarse emphasis, every
    // later one none at all, however much time each block alone would have been given.
    std::string a, b;
    // A round gives one same row, one removed and one added, so twelve of them make the 36 rows
    // expected below. The numbered "keep" lines are unique and hold the replacements apart as
    // separate blocks.
    for (int i = 0; i < 12; ++i) {
        a += "keep " + std::to_string(i) + "\nthe value is old here\n";
        b += "keep " + std::to_string(i) + "\nthe value is new here\n";
    }
    platform::set_monotonic_clock(&stepping_clock);
    LineDiffRows r = line_diff(a, b, false);
    platform::set_monotonic_clock(nullptr);
    ASSERT_EQ(r.rows.size(), 36u);
    auto emphasized = [](const DiffLine& row) {
        return std::any_of(row.segments.begin(), row.segments.end(),
                           [](const DiffSegment& s) { return s.emphasized; });
    };
    EXPECT_EQ(render(r.rows[1]), "-2/ the value is |[old]| here");
    // Rows 1 and 2 are the first block and row 3 is the next "keep" line, so index 4 is the first
    // changed row that comes after the deadline. A single segment shows that word matching was
    // skipped, not merely that its marks were dropped.
    for (std::size_t i = 4; i < r.rows.size(); ++i) {
        EXPECT_FALSE(emphasized(r.rows[i])) << i;
        EXPECT_EQ(r.rows[i].segments.size(), 1u) << i;
    }
    // With time to spare every block is emphasized.
    LineDiffRows fine = line_diff(a, b, false, std::numeric_limits<double>::infinity());
    // Row 35 is the last added row; with two lines for each of the twelve rounds it carries new
    // line number 24.
    EXPECT_EQ(render(fine.rows[35]), "+/24 the value is |[new]| here");
}

TEST(StripWhitespace, RemovesEveryWhiteSpaceCharacter) {
    // Every White_Space character: tab to carriage return, space, U+0085, U+00A0, U+1680,
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    std::string all = "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80";
    // The third byte runs through the UTF-8 forms of U+2000 to U+200A, which share the first two
    // bytes E2 80.
    for (int c = 0x80; c <= 0x8A; ++c) all += std::string("\xE2\x80") + static_cast<char>(c);
    all += "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
    EXPECT_EQ(strip_whitespace("a" + all + "b"), "ab");
    // Not white space: zero-width space U+200B, and NUL.
    EXPECT_EQ(strip_whitespace("a\xE2\x80\x8B"
                               "b"),
              "a\xE2\x80\x8B"
              "b");
    // The length is given because the literal would otherwise end at the NUL, and the test would
    // compare just "a".
    EXPECT_EQ(strip_whitespace(std::string("a\0b", 3)), std::string("a\0b", 3));
    // Line ends go as well, which is what lets a CR LF line match an LF line in whitespace mode.
    EXPECT_EQ(strip_whitespace("  x = 1;\r\n"), "x=1;");
}

// Puts the edges of the size limit, undecodable contents and vanished files side by side. A file
// of exactly the limit is still compared and one byte more is refused. In "bin.txt" side A is too
// large and side B is binary, and the binary note wins.
TEST(TextDiffView, NotesAndRowsByEntry) {
    test::TempTree a, b;
    const std::string big(text_diff_max_bytes, 'x'); // one line of exactly 2 MiB
    write(a.path("same.txt"), "one\ntwo\n");
    write(b.path("same.txt"), "one\ntwo\n");
    write(b.path("added.txt"), "new\n");
    write(b.path("empty.txt"), "");
    write(a.path("removed.txt"), "old\n");
    write(a.path("exact.txt"), big);
    write(b.path("exact.txt"), "x\n");
    write(a.path("large.txt"), big + "y");
    write(b.path("large.txt"), "small\n");
    write(a.path("grew.txt"), big + "y"); // recorded as small, but grew since
    write(b.path("grew.txt"), "small\n");
    write(a.path("bin.txt"), big + "y");
    write(b.path("bin.txt"), "\xFF\xFE");
    write(a.path("utf16.txt"), "x\n");
    // The explicit length keeps the zero bytes, the last of which a plain literal would lose.
    // These bytes are not valid UTF-8, whereas the NUL in "nul.txt" is, and that file is still
    // shown as text.
    write(b.path("utf16.txt"), std::string("\xFF\xFEh\0i\0", 6));
    write(a.path("nul.txt"), std::string("a\0b\n", 4));
    write(b.path("nul.txt"), std::string("a\0c\n", 4));
    write(a.path("bom.txt"), "\xEF\xBB\xBFtext\n");
    write(b.path("bom.txt"), "text\n");
    write(a.path("gone.txt"), "kept\nlines\n");

    struct Case {
        const char* path;
        u64 size_a, size_b;
        ChangeKind kind;
        std::vector<std::string> rows;
        std::optional<std::string> note;
    } cases[] = {
        {"same.txt", 8, 8, ChangeKind::Modified, {"=1/1 one", "=2/2 two"}, {}},
        {"added.txt", 0, 4, ChangeKind::Added, {"+/1 new"}, "New file"},
        {"empty.txt", 0, 0, ChangeKind::Added, {}, "New file"},
        {"removed.txt", 4, 0, ChangeKind::Removed, {"-1/ old"}, "Deleted file"},
        {"exact.txt", text_diff_max_bytes, 2, ChangeKind::Modified, {"-1/ " + big, "+/1 x"}, {}},
        {"large.txt",
         text_diff_max_bytes + 1,
         6,
         ChangeKind::Modified,
         {},
         "File too large to show a text diff"},
        {"grew.txt", 10, 6, ChangeKind::Modified, {}, "File too large to show a text diff"},
        {"bin.txt",
         text_diff_max_bytes + 1,
         2,
         ChangeKind::Modified,
         {},
         "Binary file (no text diff)"},
        {"utf16.txt", 2, 6, ChangeKind::Modified, {}, "Binary file (no text diff)"},
        {"nul.txt",
         4,
         4,
         ChangeKind::Modified,
         {std::string("-1/ [a\0b]|", 10), std::string("+/1 [a\0c]|", 10)},
         {}},
        // The byte-order mark stays part of the first line.
        {"bom.txt", 8, 5, ChangeKind::Modified, {"-1/ [\xEF\xBB\xBFtext]|", "+/1 [text]|"}, {}},
        // Missing on side B since the comparison ran: every old line removed, no note.
        {"gone.txt", 11, 11, ChangeKind::Modified, {"-1/ kept", "-2/ lines"}, {}},
    };
    for (const Case& c : cases) {
        // The sizes are those recorded by a comparison, not read from disk, so a case can disagree
        // with its file. "grew.txt" is recorded with 10 bytes but holds one more than the limit,
        // so the limit has to be checked on what is read, too.
        FileDiffEntry e{.path = c.path, .size_a = c.size_a, .size_b = c.size_b, .kind = c.kind};
        TextDiffView v = build_text_diff_view(a.root, b.root, e, false);
        std::vector<std::string> rows;
        for (const DiffLine& row : v.rows) rows.push_back(render(row));
        EXPECT_EQ(rows, c.rows) << c.path;
        EXPECT_EQ(v.note, c.note) << c.path;
        // Holds for the refused files as well: showing no rows because of size or contents is told
        // by the note, not by the truncated flag.
        EXPECT_FALSE(v.truncated) << c.path;
    }
}

TEST(TextDiffView, SpecialFilesReadAsUnreadableSidesAtOnce) {
    test::TempTree a, b;
    write(a.path("f"), "x\n");
    ASSERT_EQ(mkfifo(b.path("f").c_str(), 0600), 0); // no writer: opening it must not wait
    write(a.path("d"), "y\n");
    // A folder where the entry expects a file: it can be found by path but has no contents to read
    // as text.
    std::filesystem::create_directories(b.path("d"));
    write(b.path("null"), "z\n");

    auto t0 = std::chrono::steady_clock::now();
    TextDiffView fifo =
        build_text_diff_view(a.root, b.root, {"f", 2, 0, true, false, ChangeKind::Modified}, false);
    TextDiffView folder =
        build_text_diff_view(a.root, b.root, {"d", 2, 0, true, false, ChangeKind::Modified}, false);
    // The root for side A is /dev itself, so the entry "null" resolves to the device there and to
    // the ordinary file in the temporary folder on side B.
    TextDiffView device = build_text_diff_view(
        "/dev", b.root, {"null", 0, 2, true, false, ChangeKind::Modified}, false);
    // One limit covers all three views. It is wide enough for a busy machine and still fails if
    // reading a special file waits for a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // The unreadable side counts as empty, so the line of the other side appears as removed. There
    // is no note, because the entry's kind is Modified and not Removed.
    ASSERT_EQ(fifo.rows.size(), 1u);
    EXPECT_EQ(render(fifo.rows[0]), "-1/ x");
    EXPECT_FALSE(fifo.note);
    ASSERT_EQ(folder.rows.size(), 1u);
    EXPECT_EQ(render(folder.rows[0]), "-1/ y");
    ASSERT_EQ(device.rows.size(), 1u); // /dev/null reads as empty
    EXPECT_EQ(render(device.rows[0]), "+/1 z");
}

TEST(TextDiffView, WhitespaceModeShowsReindentedBlockAsSame) {
    test::TempTree a, b;
    write(a.path("src/x.c"), "int f() {\n  return 1;\n  }\n");
    write(b.path("src/x.c"), "int f() {\n\treturn 1;\n}\n");
    FileDiffEntry e{"src/x.c", 27, 26, true, false, ChangeKind::Modified};
    // Both changed lines differ from their partners in indentation alone, and the block has two
    // lines on each side, so it is joined. The rows show side B's spelling, here the tab before
    // "return".
    TextDiffView on = build_text_diff_view(a.root, b.root, e, true);
    std::vector<std::string> rows;
    for (const DiffLine& row : on.rows) rows.push_back(render(row));
    EXPECT_EQ(rows, (std::vector<std::string>{"=1/1 int f() {", "=2/2 \treturn 1;", "=3/3 }"}));
    TextDiffView off = build_text_diff_view(a.root, b.root, e, false);
    // Without the mode the first line stays the same and the other two are replaced: 1 + 2 removed
    // + 2 added rows.
    EXPECT_EQ(off.rows.size(), 5u);
}
