// The text diff pane's values: folded items, the pane's rectangles, the overview strip and the
// texts and runs of a row.
#include "compare/diff_pane.hpp"

#include "compare/differences.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace twk;

namespace {

std::vector<DiffLine> rows_changed_at(std::size_t n, std::set<std::size_t> changed) {
    std::vector<DiffLine> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i].segments = {{"line", false}};
        if (changed.count(i)) {
            // Parity gives both kinds from one set of indices, and the same parity picks which
            // line number is filled; the other one stays unset.
            rows[i].kind = i % 2 ? DiffLineKind::Delete : DiffLineKind::Insert;
            (i % 2 ? rows[i].old_line : rows[i].new_line) = i + 1;
        } else {
            rows[i].old_line = rows[i].new_line = i + 1;
        }
    }
    return rows;
}

// Both ends are included, so rows 0 to n - 1 need n - 1 as the second argument. For n = 0 that
// subtraction would wrap round to the largest size_t, so callers must handle an empty list
// themselves.
std::vector<DiffPaneItem> row_run(std::size_t from, std::size_t to) {
    std::vector<DiffPaneItem> out;
    for (std::size_t i = from; i <= to; ++i) out.push_back(DiffPaneItem::row(i));
    return out;
}

// Joins the parts in order, so that an expected list can mix single folds with runs of rows.
std::vector<DiffPaneItem> concat(std::initializer_list<std::vector<DiffPaneItem>> parts) {
    std::vector<DiffPaneItem> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using Item = DiffPaneItem;

} // namespace

// A changed row keeps three rows on each side, clipped to the list, and each stretch left over
// becomes one fold holding its row count. With 30 rows and index 9 changed, rows 6 to 12 stay,
// rows 0 to 5 fold as 6 and rows 13 to 29 as 17. Windows that touch leave no fold between them:
// indices 0 and 7 keep 0 to 3 and 4 to 10. Even a single leftover row is folded, as row 9 of the
// 10-row case shows.
TEST(DiffPaneItems, ChangedRowsWithThreeRowsOfContextAndFolds) {
    struct Case {
        const char* name;
        std::size_t n;
        std::set<std::size_t> changed;
        std::vector<DiffPaneItem> items;
    } cases[] = {
        {"30 rows, the 10th changed",
         30,
         {9},
         concat({{Item::fold(6)}, row_run(6, 12), {Item::fold(17)}})},
        {"20 rows, the 1st and 8th changed: the windows touch",
         20,
         {0, 7},
         concat({row_run(0, 10), {Item::fold(9)}})},
        {"20 unchanged rows", 20, {}, {Item::fold(20)}},
        {"10 rows, row 5", 10, {5}, concat({{Item::fold(2)}, row_run(2, 8), {Item::fold(1)}})},
        {"12 rows, rows 0 and 9",
         12,
         {0, 9},
         concat({row_run(0, 3), {Item::fold(2)}, row_run(6, 11)})},
        {"every row changed", 4, {0, 1, 2, 3}, row_run(0, 3)},
        {"no rows", 0, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diff_pane_items(rows_changed_at(c.n, c.changed), false), c.items) << c.name;
        // With the second argument true nothing folds, so each row is its own item. The zero case
        // is split off because row_run(0, n - 1) would wrap.
        EXPECT_EQ(diff_pane_items(rows_changed_at(c.n, c.changed), true),
                  c.n ? row_run(0, c.n - 1) : std::vector<DiffPaneItem>{})
            << c.name << ", all lines";
    }
}

TEST(DiffPaneGeometry, StripRowsAndTheRoomOfATruncatedView) {
    // Rectangles hold two corners, not a corner and a size: this area is 800 wide and 500 high.
    // The strip takes the last 16 points, 794 to 810, and the rows end 6 points before it, at 788.
    const PaneRect area{10, 100, 810, 600};
    const DiffPaneGeometry g = diff_pane_geometry(area, false, 14, 30);
    EXPECT_EQ(g.strip, (PaneRect{794, 100, 810, 600}));
    EXPECT_EQ(g.rows, (PaneRect{10, 100, 788, 600})) << "width less 16 and a 6-point gap";
    EXPECT_FLOAT_EQ(g.row_height, 20);
    // 30 rows of 20 points each. The content height comes from the row count, not from the 500
    // points of the area.
    EXPECT_FLOAT_EQ(g.content_height, 600);

    // The truncated view ends both the strip and the rows at 600 - 18 = 582, leaving the room
    // below them free.
    const DiffPaneGeometry t = diff_pane_geometry(area, true, 14, 30);
    EXPECT_EQ(t.strip, (PaneRect{794, 100, 810, 582})) << "18 points kept below";
    EXPECT_FLOAT_EQ(t.rows.y1, 582);

    // Both lower limits at once: 40 - 16 - 6 would leave 18 points for the text, which is raised
    // to 50 and so is wider than the area itself, and 10 - 18 would give the strip a height of -8,
    // which becomes 0.
    const DiffPaneGeometry narrow = diff_pane_geometry({0, 0, 40, 10}, true, 14, 1);
    EXPECT_FLOAT_EQ(narrow.rows.width(), 50) << "the text width never drops below 50";
    EXPECT_FLOAT_EQ(narrow.strip.height(), 0) << "no negative height";
}

TEST(OverviewStrip, MarksTakeTheirItemsShareAndAtLeastTwoPoints) {
    // 1000 items on a 500-point strip: each share is half a point, each mark 2 points high.
    std::vector<DiffLine> rows = rows_changed_at(1000, {0, 1, 999});
    // With all lines shown, item index and row index are the same, so the expected positions can
    // be worked out directly from the row numbers.
    std::vector<DiffPaneItem> items = diff_pane_items(rows, true);
    const PaneRect strip{100, 50, 116, 550};
    std::vector<StripMark> marks = overview_marks(items, rows, strip);
    ASSERT_EQ(marks.size(), 3u);
    // Marks sit 2 points in from each edge of the strip, 100 to 116 becoming 102 to 114. The
    // minimum height does not push later marks down: the second still starts at its own share,
    // 50.5, and overlaps the first.
    EXPECT_EQ(marks[0].rect, (PaneRect{102, 50, 114, 52}));
    EXPECT_EQ(marks[0].color, side_b_colour) << "row 0 is an added row";
    EXPECT_EQ(marks[1].rect, (PaneRect{102, 50.5f, 114, 52.5f}));
    EXPECT_EQ(marks[1].color, side_a_colour) << "row 1 is a removed row";
    EXPECT_FLOAT_EQ(marks[2].rect.y0, 50 + 999 * 0.5f);

    // Folds take a place but get no mark; on a tall strip a mark is its item's full share.
    rows = rows_changed_at(30, {9});
    items = diff_pane_items(rows, false); // fold, rows 6..12, fold: 9 items
    // Nine items share 90 points, 10 each. The leading fold is item 0 and rows 6 to 12 are items 1
    // to 7, so row 9 is item 4 and covers 40 to 50.
    marks = overview_marks(items, rows, {0, 0, 16, 90});
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].rect, (PaneRect{2, 40, 14, 50})) << "row 9 is the 5th item";

    // With no items there is no share to compute, and the result is an empty list.
    EXPECT_TRUE(overview_marks({}, {}, strip).empty());
}

TEST(OverviewStrip, ViewBoxAndScrollTarget) {
    const PaneRect strip{0, 100, 16, 600};
    // The strip's height also counts as the visible height. 500 of 2000 points are in view, so the
    // box is a quarter of the strip, 125 points, and it moves a quarter point per point scrolled.
    // The largest offset, 2000 - 500 = 1500, puts it at 475, flush with the bottom.
    EXPECT_EQ(overview_view_box(strip, 0, 2000), (PaneRect{0, 100, 16, 225}));
    EXPECT_EQ(overview_view_box(strip, 1500, 2000), (PaneRect{0, 475, 16, 600}));
    // The true proportion would be 500 * 500 / 100000 = 2.5 points, which is raised to the
    // minimum.
    std::optional<PaneRect> tiny = overview_view_box(strip, 0, 100'000);
    ASSERT_TRUE(tiny);
    EXPECT_FLOAT_EQ(tiny->height(), 10) << "at least 10 points";
    EXPECT_FALSE(overview_view_box(strip, 0, 500)) << "content that fits has no box";
    EXPECT_FALSE(overview_view_box(strip, 0, 0));

    struct Case {
        float pointer_y, content, offset;
    } cases[] = {
        {100, 2000, 0}, {600, 2000, 1500}, {350, 2000, 750},
        {40, 2000, 0},  {900, 2000, 1500}, {350, 300, 0},
    };
    // Pointers above or below the strip clamp to the ends of the scroll range, 0 and 1500 here,
    // and the strip's middle, 350, gives half of it, 750. Content of 300 points fits, so the
    // target is 0 wherever the pointer is.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(overview_scroll_target(strip, c.pointer_y, c.content), c.offset)
            << c.pointer_y << " over " << c.content;
    // The pointer is 0.5 below the strip's top; divided by 1 instead of the zero height, that is
    // half of the content, 500.
    EXPECT_FLOAT_EQ(overview_scroll_target({0, 100, 16, 100}, 100.5f, 1000), 500)
        << "a strip of no height divides by 1";
}

TEST(DiffRowTexts, GutterMarkerFoldAndSizes) {
    DiffLine same{DiffLineKind::Equal, 12, 1234567, {{"x", false}}};
    DiffLine added{DiffLineKind::Insert, std::nullopt, 3, {}};
    DiffLine removed{DiffLineKind::Delete, 45, std::nullopt, {}};
    // Each number is right-aligned in six columns and followed by a space; a missing number leaves
    // its columns blank so the text after it stays aligned. A seven-digit number is not cut but
    // widens the gutter by one.
    EXPECT_EQ(diff_gutter_text(same), "    12 1234567 ");
    EXPECT_EQ(diff_gutter_text(added), "            3 ");
    EXPECT_EQ(diff_gutter_text(removed), "    45        ");
    EXPECT_EQ(diff_marker_text(DiffLineKind::Equal), "  ");
    EXPECT_EQ(diff_marker_text(DiffLineKind::Insert), "+ ");
    EXPECT_EQ(diff_marker_text(DiffLineKind::Delete), "- ");
    EXPECT_EQ(diff_fold_text(17), "            17 unchanged lines  (click to show all)");
    // Units step by 1024: 1536 / 1024 = 1.50. Plain bytes carry no decimals.
    EXPECT_EQ(diff_sizes_text(0, 1536), "0 B  ->  1.50 kB");
}

TEST(DiffRowColours, KindWordsMarkersAndBackgrounds) {
    struct Case {
        ChangeKind kind;
        const char* word;
        Rgba color;
    } kinds[] = {
        {ChangeKind::Added, "added", rgb(86, 188, 122)},
        {ChangeKind::Removed, "removed", rgb(74, 136, 222)},
        {ChangeKind::Modified, "modified", rgb(222, 86, 86)},
        {ChangeKind::Grew, "modified", rgb(222, 86, 86)},
        {ChangeKind::Same, "modified", rgb(222, 86, 86)},
    };
    // Only Added and Removed have words of their own here; Grew and even Same fall back to the
    // modified word and colour.
    for (const Case& c : kinds) {
        EXPECT_EQ(diff_kind_word(c.kind), c.word);
        EXPECT_EQ(diff_kind_color(c.kind), c.color) << c.word;
    }
    EXPECT_EQ(diff_marker_color(DiffLineKind::Insert), rgb(86, 188, 122));
    EXPECT_EQ(diff_marker_color(DiffLineKind::Delete), rgb(74, 136, 222));
    EXPECT_FALSE(diff_marker_color(DiffLineKind::Equal));
    // Row backgrounds have colours of their own and do not reuse the marker colours. The emphasis
    // backgrounds below have a higher alpha, 92 against 34 and 104 against 44, so a changed word
    // stands out within its row.
    EXPECT_EQ(diff_row_background(DiffLineKind::Insert), (Rgba{90, 195, 120, 34}));
    EXPECT_EQ(diff_row_background(DiffLineKind::Delete), (Rgba{210, 90, 90, 44}));
    EXPECT_FALSE(diff_row_background(DiffLineKind::Equal));
    EXPECT_EQ(diff_emphasis_background(DiffLineKind::Insert), (Rgba{90, 200, 120, 92}));
    EXPECT_EQ(diff_emphasis_background(DiffLineKind::Delete), (Rgba{215, 90, 90, 104}));
    EXPECT_FALSE(diff_emphasis_background(DiffLineKind::Equal));
}

// Run offsets are half-open byte ranges into the joined text of all segments. Syntax is found on
// that joined text and then cut at emphasis borders: in "a b // c" the emphasis starts at 2 and
// the comment at 4, giving runs 0-2, 2-4 and 4-8. Neighbouring pieces with equal colour and
// emphasis become one run.
TEST(DiffRowRuns, SyntaxColoursCutWhereTheEmphasisChanges) {
    const Rgba base = rgb(200, 200, 200);
    // The expected colours come from the palette chosen by this flag, so it must match the last
    // argument given to diff_row_runs below.
    const SyntaxColors dark = syntax_colors(true);
    const std::optional<SyntaxRules> c_like = syntax_rules_for_path("src/main.rs");
    struct Case {
        const char* name;
        std::vector<DiffSegment> segments;
        std::optional<SyntaxRules> rules;
        std::vector<DiffTextRun> runs;
    } cases[] = {
        {"a changed number",
         {{"let x = ", false}, {"1", true}, {";", false}},
         c_like,
         {{0, 3, dark.keyword, false},
          {3, 8, base, false},
          {8, 9, dark.number, true},
          {9, 10, base, false}}},
        {"an emphasized word across a comment's start",
         {{"a ", false}, {"b // c", true}},
         c_like,
         {{0, 2, base, false}, {2, 4, base, true}, {4, 8, dark.comment, true}}},
        {"no rules: emphasis alone",
         {{"let x = ", false}, {"1", true}, {";", false}},
         std::nullopt,
         {{0, 8, base, false}, {8, 9, base, true}, {9, 10, base, false}}},
        {"neighbours of one emphasis join, empty segments vanish",
         {{"", false}, {"ab", true}, {"cd", true}, {"", false}},
         std::nullopt,
         {{0, 4, base, true}}},
        {"empty text", {{"", false}}, c_like, {}},
        {"no segments", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        DiffLine row{DiffLineKind::Insert, std::nullopt, 1, c.segments};
        EXPECT_EQ(diff_row_runs(row, c.rules, base, true), c.runs) << c.name;
    }
}

TEST(DiffRowPaint, ALongLineIsDrawnUpToAFixedPrefix) {
    const Rgba base = rgb(200, 200, 200);
    const std::optional<SyntaxRules> js = syntax_rules_for_path("dist/app.min.js");
    // A 2 MB minified line whose one emphasized word lies far beyond what is drawn.
    std::string minified;
    while (minified.size() < 2'000'000) minified += "var a=\"x\";";
    DiffLine row{DiffLineKind::Insert, std::nullopt, 1, {{minified, false}, {"tail", true}}};
    const DiffRowPaint paint = diff_row_paint(row, js, base, true);
    ASSERT_EQ(paint.text.size(), diff_row_drawn_bytes + 3);
    EXPECT_EQ(paint.text.substr(0, diff_row_drawn_bytes), minified.substr(0, diff_row_drawn_bytes));
    EXPECT_EQ(paint.text.substr(diff_row_drawn_bytes), "...");
    ASSERT_FALSE(paint.runs.empty());
    // Walks the runs to prove that they cover the text without gap or overlap: each starts where
    // the one before ended, and the last ends at the text's size. No run is emphasized, as the
    // emphasized segment begins after the cut.
    std::size_t at = 0;
    for (const DiffTextRun& r : paint.runs) {
        EXPECT_EQ(r.start, at);
        EXPECT_FALSE(r.emphasized);
        at = r.end;
    }
    EXPECT_EQ(at, paint.text.size());
    // The three dots form a run of their own in the base colour, whatever the syntax was at the
    // cut.
    EXPECT_EQ(paint.runs.back(), (DiffTextRun{diff_row_drawn_bytes, paint.text.size(), base, false}));

    // The cut never splits a character; a line that fits is drawn whole, as its runs say.
    DiffLine wide{DiffLineKind::Insert, std::nullopt, 1, {{"a" + std::string(3000, '\xC3'), false}}};
    // Turns the filler into two-byte UTF-8 characters that start at odd offsets, after the single
    // "a". A cut at an even offset would then fall inside a character, so the drawn prefix gives
    // up one byte before the dots are added.
    for (std::size_t i = 2; i < wide.segments[0].text.size(); i += 2)
        wide.segments[0].text[i] = '\xA9';
    const DiffRowPaint cut = diff_row_paint(wide, std::nullopt, base, true);
    EXPECT_EQ(cut.text.size(), diff_row_drawn_bytes - 1 + 3);
    DiffLine short_row{DiffLineKind::Delete, 2, std::nullopt, {{"let x = ", false}, {"1", true}}};
    const DiffRowPaint whole = diff_row_paint(short_row, js, base, false);
    EXPECT_EQ(whole.text, "let x = 1");
    EXPECT_EQ(whole.runs, diff_row_runs(short_row, js, base, false));
}

TEST(DiffPaintCache, EachRowIsPaintedOnceForItsColours) {
    std::vector<DiffLine> rows = rows_changed_at(5, {1, 3});
    const Rgba base = rgb(200, 200, 200);
    DiffPaintCache cache;
    // Nine requests over three frames for rows 1 to 3 must cost three paints. Row 2 is unchanged,
    // so unchanged rows are cached as well.
    for (int frame = 0; frame < 3; ++frame)
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_EQ(cache.row(rows, i, std::nullopt, base, true).text, "line");
    EXPECT_EQ(cache.made(), 3u);
    // Another theme paints again.
    cache.row(rows, 1, std::nullopt, rgb(20, 20, 20), false);
    EXPECT_EQ(cache.made(), 4u);
}
