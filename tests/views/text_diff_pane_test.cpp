// The text-difference page drawn headless on fabricated pages: the hint, notes, header and
// toolbar, the virtualised rows, the overview strip and what their clicks post.
#include "views/text_diff_pane_view.hpp"

#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace twk;
using namespace twk::test;

namespace {

// A version-changes page with one selected entry and its view.
page::VersionChanges fabricated(FileDiffEntry entry, std::optional<TextDiffView> view) {
    // The given entry goes second, after a plain "other.txt", and index 1 is selected, so a page
    // that read the first row instead would show the wrong file. Folding is on because
    // show_all_lines is false.
    page::VersionChanges p;
    p.request.title = "Game v2 vs v1";
    p.rows = {FileDiffEntry{.path = "other.txt"}, std::move(entry)};
    p.selected = 1;
    p.diff = std::move(view);
    p.show_all_lines = false;
    return p;
}

std::vector<DiffLine> numbered_rows(std::size_t n, DiffLineKind kind = DiffLineKind::Equal) {
    std::vector<DiffLine> rows;
    for (std::size_t i = 1; i <= n; ++i) {
        DiffLine r{kind, std::nullopt, std::nullopt, {{"line " + std::to_string(i), false}}};
        if (kind != DiffLineKind::Insert) r.old_line = i;
        if (kind != DiffLineKind::Delete) r.new_line = i;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Draws one page again and again and keeps what it posts. Nothing here applies a posted action, so
// a test that wants the effect of a toggle sets the flag on the page itself. draw() does not clear
// `out`; click() does, so an action posted in an earlier frame otherwise stays there.
struct Pane {
    UiHarness ui;
    page::VersionChanges page;
    PendingAction out;

    void draw() {
        ui.frame([&] {
            ui::begin_layout();
            ui::begin_central_panel("##central");
            text_diff_page(page, palette(), out);
            ui::end_central_panel();
        });
    }
    // Counts exact matches, which lets a test tell a text drawn twice from one drawn once.
    std::size_t count(std::string_view text) const {
        return static_cast<std::size_t>(
            std::count_if(ui.drawn().begin(), ui.drawn().end(),
                          [&](const ui::Drawn& d) { return d.text == text; }));
    }
    // The gutters of the rows drawn this frame, in order.
    std::vector<std::string> gutters() const {
        // A gutter is known by its shape: 16 characters of spaces, digits, plus and minus. It
        // holds the old number right-aligned in 6, a space, the new number in 6, then a space, the
        // sign and a space: 6 + 1 + 6 + 3 = 16. Row text of that shape would be counted too, so
        // the fabricated rows contain letters.
        std::vector<std::string> found;
        for (const ui::Drawn& d : ui.drawn())
            if (d.text.size() == 16 && d.text.find_first_not_of(" 0123456789+-") == d.text.npos)
                found.push_back(d.text);
        return found;
    }
    // Clicks the middle of a drawn widget over three frames; the action of the release frame.
    PendingAction click(std::string_view text) {
        const ui::Drawn* d = ui.find(text);
        EXPECT_TRUE(d) << text << "\n" << ui.dump();
        if (!d) return std::nullopt;
        // The position is taken from the last frame drawn. The pointer rests there for one frame
        // before the press, so the widget is already hovered when the button goes down.
        ui.move_mouse((d->min.x + d->max.x) / 2, (d->min.y + d->max.y) / 2);
        draw();
        ui.mouse_down(0, true);
        draw();
        ui.mouse_down(0, false);
        // Cleared after the press frame, so the result can come from the release frame alone.
        out.reset();
        draw();
        return out;
    }
};

} // namespace

TEST(TextDiffPage, HintWithoutASelectionOrAViewAndNothingForAStaleSelection) {
    Pane p;
    p.page = fabricated({.path = "a.txt"}, std::nullopt);
    p.draw();
    EXPECT_TRUE(p.ui.has_text("Select a changed file on the left to see its diff."));
    EXPECT_TRUE(p.ui.has_text("Game v2 vs v1"));

    p.page = fabricated({.path = "a.txt"}, TextDiffView{});
    p.page.selected.reset();
    p.draw();
    EXPECT_TRUE(p.ui.has_text("Select a changed file on the left to see its diff."));

    p.page = fabricated({.path = "a.txt"}, TextDiffView{.rows = numbered_rows(3)});
    // With two rows the last index is 1, so 2 points past the end. The page then draws nothing,
    // not even its title or the hint.
    p.page.selected = 2;
    p.draw();
    EXPECT_TRUE(p.ui.drawn().empty()) << p.ui.dump();
}

TEST(TextDiffPage, ADiffStillBeingBuiltSaysSo) {
    Pane p;
    p.page = fabricated({.path = "a.txt"}, std::nullopt);
    // The sender lives to the end of the test and sends nothing, so the receiver stays pending. A
    // missing view with a receiver means loading; a missing view without one gives the hint.
    auto [tx, rx] = make_channel<TextDiffView>();
    p.page.diff_rx = std::move(rx);
    p.draw();
    EXPECT_TRUE(p.ui.has_text("Loading diff...")) << p.ui.dump();
    EXPECT_FALSE(p.ui.has_text("Select a changed file on the left to see its diff."));
}

TEST(TextDiffPage, ANoteWithoutRowsShowsTwiceAndNoToolbarOrStrip) {
    Pane p;
    p.page = fabricated(
        {.path = "img/logo.png", .size_a = 1024, .size_b = 2048, .kind = ChangeKind::Modified},
        TextDiffView{.note = "Binary file (no text diff)"});
    p.draw();
    for (const char* t : {"img/logo.png", "modified", "1 kB  ->  2 kB", "\u00b7"})
        EXPECT_TRUE(p.ui.has_text(t)) << t << "\n" << p.ui.dump();
    // Once in the sizes row and once in the body, where the rows would have been.
    EXPECT_EQ(p.count("Binary file (no text diff)"), 2u) << p.ui.dump();
    for (const char* t : {"Show all lines", "Ignore whitespace", "diff_overview"})
        EXPECT_FALSE(p.ui.has_text(t)) << t;

    // With neither rows nor a note the body falls back to a fixed text, and the separating dot
    // goes away because the sizes row has no note to set apart.
    p.page = fabricated({.path = "empty.txt", .kind = ChangeKind::Modified}, TextDiffView{});
    p.draw();
    EXPECT_TRUE(p.ui.has_text("No textual differences.")) << p.ui.dump();
    EXPECT_FALSE(p.ui.has_text("\u00b7"));
    EXPECT_FALSE(p.ui.has_text("Show all lines"));
}

TEST(TextDiffPage, ANewFileShowsAddedRowsWithTheirNewNumbers) {
    Pane p;
    p.page = fabricated(
        {.path = "src/new.rs", .size_b = 12, .kind = ChangeKind::Added},
        TextDiffView{.rows = numbered_rows(2, DiffLineKind::Insert), .note = "New file"});
    p.draw();
    for (const char* t :
         {"src/new.rs", "added", "0 B  ->  12 B", "\u00b7", "New file", "Show all lines",
          "Ignore whitespace", "diff_overview", "line 1", "line 2"})
        EXPECT_TRUE(p.ui.has_text(t)) << t << "\n" << p.ui.dump();
    // Six blanks for the absent old number, one space, the new number in six columns, then the
    // plus sign between spaces.
    EXPECT_EQ(p.gutters(), (std::vector<std::string>{"            1 + ", "            2 + "}));
    EXPECT_EQ(p.count("New file"), 1u) << "with rows the note is only in the sizes row";
    // For a checkbox, `selected` carries the tick. The page's own default is compared, so the test
    // holds whichever way that default is set.
    EXPECT_TRUE(p.ui.find("Ignore whitespace")->selected == p.page.ignore_whitespace);
}

TEST(TextDiffPage, FoldsAndTheToolbarPostTheirActions) {
    Pane p;
    std::vector<DiffLine> rows = numbered_rows(30);
    rows[9].kind = DiffLineKind::Delete;
    rows[9].new_line.reset();
    p.page = fabricated({.path = "a.txt", .size_a = 9, .size_b = 9, .kind = ChangeKind::Modified},
                        TextDiffView{.rows = rows});
    p.page.ignore_whitespace = false;
    p.draw();
    const std::string six = "            6 unchanged lines  (click to show all)";
    const std::string seventeen = "            17 unchanged lines  (click to show all)";
    EXPECT_TRUE(p.ui.has_text(six)) << p.ui.dump();
    EXPECT_TRUE(p.ui.has_text(seventeen));
    EXPECT_EQ(p.gutters().size(), 7u) << "rows 7 to 13";
    EXPECT_EQ(p.gutters()[3], "    10        - ");
    EXPECT_FALSE(p.ui.find("Ignore whitespace")->selected);

    struct Click {
        std::string text;
        std::size_t action; // index into Action
    } clicks[] = {
        {six, Action(act::ToggleDiffContext{}).index()},
        {seventeen, Action(act::ToggleDiffContext{}).index()},
        {"Show all lines", Action(act::ToggleDiffContext{}).index()},
        {"Ignore whitespace", Action(act::ToggleIgnoreWhitespace{}).index()},
    };
    // The clicks change neither the rows nor the flags, so both folds and both toolbar entries are
    // still there for the next round.
    for (const Click& c : clicks) {
        PendingAction got = p.click(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(got->index(), c.action) << c.text;
    }

    // Stands in for the dispatcher applying the toggle: the folds open and all 30 rows get a
    // gutter.
    p.page.show_all_lines = true;
    p.draw();
    EXPECT_TRUE(p.ui.has_text("Show changes only"));
    EXPECT_FALSE(p.ui.has_text(six));
    EXPECT_EQ(p.gutters().size(), 30u);
}

TEST(TextDiffPage, AnUnchangedFileIsOneFoldUntilAllLinesAreShown) {
    Pane p;
    // Without a change there is nothing to keep context around, so the 20 rows collapse into a
    // single fold and no gutter is left.
    p.page = fabricated({.path = "same.txt", .kind = ChangeKind::Modified},
                        TextDiffView{.rows = numbered_rows(20)});
    p.draw();
    EXPECT_TRUE(p.gutters().empty());
    PendingAction got = p.click("            20 unchanged lines  (click to show all)");
    ASSERT_TRUE(got && std::holds_alternative<act::ToggleDiffContext>(*got));
    p.page.show_all_lines = true;
    p.draw();
    EXPECT_EQ(p.gutters().size(), 20u);
    EXPECT_TRUE(p.ui.has_text("Show changes only"));
}

TEST(TextDiffPage, FourThousandRowsDrawOnlyTheVisibleOnesAndTheStripScrollsThem) {
    Pane p;
    std::vector<DiffLine> rows = numbered_rows(4000);
    for (std::size_t i = 0; i < rows.size(); i += 50) {
        rows[i].kind = DiffLineKind::Insert;
        rows[i].old_line.reset();
    }
    p.page = fabricated({.path = "big.c", .size_a = 1, .size_b = 2, .kind = ChangeKind::Modified},
                        TextDiffView{.rows = rows, .truncated = true});
    p.page.show_all_lines = true;
    p.draw();
    p.draw(); // the child window exists from here on
    std::vector<std::string> shown = p.gutters();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 60u) << "only the rows in view are laid out";
    EXPECT_EQ(shown.front(), "            1 + ");
    EXPECT_TRUE(p.ui.has_text("(diff truncated)"));
    // Copies, because later frames are compared with these positions.
    const ui::Drawn strip = *p.ui.find("diff_overview");
    const ui::Drawn truncated_line = *p.ui.find("(diff truncated)");
    EXPECT_GE(truncated_line.min.y, strip.max.y) << "the line sits below the strip";

    // A press near the strip's bottom shows the rows near the end in the same frame; dragging
    // past the strip, still held, reaches the last row.
    p.ui.move_mouse((strip.min.x + strip.max.x) / 2, strip.max.y - 1);
    // A frame with the pointer over the strip, before the button goes down.
    p.draw();
    p.ui.mouse_down(0, true);
    p.draw();
    shown = p.gutters();
    ASSERT_FALSE(shown.empty());
    // Comparing strings works here because the old number comes first at a fixed width. It needs a
    // last row that has an old number, which holds near the end as the lines after 3951 are equal
    // rows.
    EXPECT_GT(shown.back(), "  3980") << shown.back();
    EXPECT_LT(shown.back(), "  4000") << shown.back();
    // The pointer is now 100 points outside the strip with the button still down, so the drag must
    // keep hold and clamp to the end.
    p.ui.move_mouse((strip.min.x + strip.max.x) / 2, strip.max.y + 100);
    p.draw();
    shown = p.gutters();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "  4000   4000   ");
    p.ui.mouse_down(0, false);
    p.draw();
    // `out` was never cleared in this test, so an empty slot covers all the frames so far.
    EXPECT_FALSE(p.out) << "the strip posts nothing";

    // Without truncation the strip reaches 18 points further down.
    p.page.diff->truncated = false;
    p.draw();
    EXPECT_FALSE(p.ui.has_text("(diff truncated)"));
    EXPECT_FLOAT_EQ(p.ui.find("diff_overview")->max.y - strip.max.y, 18);
}
