// The "Enforce naming convention" window drawn headless: the header, the striped grid of
// preview rows, the notes, and what its buttons post.
#include "support/ui_harness.hpp"
#include "views/enforce_naming_window_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

using namespace twk;
using namespace twk::test;

namespace {

// Tells actions apart by type; an empty pending and one holding another action both give null.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

// The rows and the number of changes are passed to the window separately, so a test must set
// changes to fit its rows: one whose old and new names are equal does not count, nor does one with
// a clash.
struct WindowHost {
    UiHarness ui{1100, 740};
    EnforceNamingState state;
    std::size_t changes = 0;
    bool job_running = false;
    PendingAction pending;
    std::function<void()> draw = [this] {
        // Without this reset, an action from an earlier click would still be there when a later
        // step expects none.
        pending.reset();
        ui::begin_layout();
        ui::begin_central_panel("##c");
        ui::end_central_panel();
        bool open = true;
        if (ui::begin_window({.title = "Enforce naming convention", .min_width = 560}, &open))
            enforce_naming_window(state, changes, job_running, pending);
        ui::end_window();
    };
    void frames(int n = 2) {
        // Two frames by default, since the second can use the sizes measured in the first.
        for (int i = 0; i < n; ++i) ui.frame(draw);
    }
};

// Matches the kind as well as the text, so a label with the same words is not taken for the
// button. The result is null if no such button was drawn.
const ui::Drawn* button(const UiHarness& ui, std::string_view text) {
    for (const ui::Drawn& d : ui.drawn())
        if (d.kind == ui::Kind::Button && d.text == text) return &d;
    return nullptr;
}

} // namespace

TEST(EnforceNamingWindow, NothingToRenameShowsUnchangedRowsAndADisabledButton) {
    WindowHost h;
    // The old and new names are equal, so the row is shown as unchanged and changes stays 0, which
    // disables the rename button.
    h.state = {.rows = {{"MyGame.001", 0, "MyGame.001"}}, .kept = {"MyGame.002 (current)"}};
    h.frames();
    EXPECT_TRUE(h.ui.has_text(
        "0 folder(s) will be renamed to <project>.<version>. Each project is named under its own "
        "name (a different project like Quillhaven keeps its own), and the current version you "
        "work in is left alone."))
        << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("(unchanged)"));
    EXPECT_TRUE(h.ui.has_text("Left untouched: MyGame.002 (current)"));
    EXPECT_TRUE(h.ui.has_text("already follows the convention"));
    const ui::Drawn* rename = button(h.ui, "Rename folders");
    ASSERT_TRUE(rename);
    EXPECT_FALSE(rename->enabled);
    // A disabled button can still be found and clicked; what counts is that no action comes out.
    ASSERT_TRUE(h.ui.click(h.draw, "Rename folders"));
    EXPECT_FALSE(h.pending);
    ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
    EXPECT_TRUE(posted<act::CancelEnforceNaming>(h.pending));
}

TEST(EnforceNamingWindow, ChangingRowsShowBothNamesAndRenameFoldersPosts) {
    WindowHost h;
    // Both are too long to be shown whole and are cut at the front to three dots and the last 33
    // characters, 36 in all.
    const std::string long_old(60, 'o'), long_new(50, 'n');
    h.state = {
        .rows = {{"mygame-1", 3, "MyGame.1"}, {"Same.2", 1, "Same.2"}, {long_old, 0, long_new}},
        .kept = {"a (current)", "b (no version number)"}};
    // Two of the three rows get a new name; Same.2 already has its own.
    h.changes = 2;
    h.frames();
    for (const char* t : {"mygame-1", "MyGame.1", "->", "Same.2", "(unchanged)",
                          "Left untouched: a (current), b (no version number)"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("..." + long_old.substr(long_old.size() - 33))) << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("..." + long_new.substr(long_new.size() - 33)));
    EXPECT_FALSE(h.ui.has_text("already follows the convention"));
    EXPECT_TRUE(h.ui.has_text(fmt::format("2 folder(s) will be renamed to <project>.<version>. "
                                          "Each project is named under its own name (a different "
                                          "project like Quillhaven keeps its own), and the current "
                                          "version you work in is left alone.")));
    ASSERT_TRUE(button(h.ui, "Rename folders")->enabled);
    ASSERT_TRUE(h.ui.click(h.draw, "Rename folders"));
    EXPECT_TRUE(posted<act::ApplyNamingConvention>(h.pending));
}

TEST(EnforceNamingWindow, ManyRowsScrollInsideAnAreaOfAtMost320) {
    WindowHost h;
    for (int i = 0; i < 200; ++i)
        h.state.rows.push_back(
            {fmt::format("v{}", i), static_cast<std::size_t>(i), fmt::format("Game.{}", i)});
    h.changes = 200;
    h.frames(3);
    const ui::Drawn* first = h.ui.find("v0");
    const ui::Drawn* cancel = button(h.ui, "Cancel");
    ASSERT_TRUE(first && cancel);
    // Measures from the first row to the Cancel button. Rows laid out in full would need 200 row
    // heights; the scroll area holds them to 320, and the other 52 leave room for what stands
    // between it and the button.
    EXPECT_LT(cancel->min.y - first->min.y, 320 + 12 + 40);
    EXPECT_TRUE(h.ui.has_text("Game.0"));
}

TEST(EnforceNamingWindow, NoRowsAndNoNotes) {
    WindowHost h;
    h.frames();
    EXPECT_FALSE(h.ui.has_text("(unchanged)"));
    EXPECT_FALSE(h.ui.find("Left untouched: "));
    EXPECT_TRUE(h.ui.has_text("already follows the convention"));
}

// A row held back by a clash shows its new name in red with why on hover, and the window says
// how many keep their names; the others still count.
TEST(EnforceNamingWindow, ClashRowsAreMarkedAndSaidOnce) {
    WindowHost h;
    h.state = {.rows = {{"old", 0, "Game.3"},
                        {"Game.005 (2)", 1, "Game.005",
                         "\"Game.005\" already exists; rename or remove it first"}}};
    // Both rows have a new name that differs from the old one, but the second carries a clash
    // reason and is held back, so one change remains and the rename button stays enabled for it.
    h.changes = 1;
    h.frames();
    EXPECT_TRUE(h.ui.has_text("Game.3")) << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("Game.005  (keeps its name: taken)")) << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("1 folder(s) keep their names: the new name is another version's or "
                              "an entry's of the folder (in red; hover for which)."))
        << h.ui.dump();
    EXPECT_EQ(clash_count(h.state), 1u);
    EXPECT_TRUE(button(h.ui, "Rename folders")->enabled);
    // No clash: no line.
    h.state.rows.pop_back();
    h.frames();
    EXPECT_FALSE(h.ui.has_text("(keeps its name: taken)"));
    EXPECT_EQ(clash_count(h.state), 0u);
}

// Thousands of rows: only the rows in view are laid out, and the last can be scrolled to.
TEST(EnforceNamingWindow, OnlyTheRowsInViewAreLaidOut) {
    WindowHost h;
    for (int i = 0; i < 10'000; ++i)
        h.state.rows.push_back(
            {fmt::format("v{}", i), static_cast<std::size_t>(i), fmt::format("Game.{}", i)});
    h.changes = 10'000;
    h.frames(3);
    // Each laid-out row here draws one arrow, so the arrows count the rows. The lower bound rules
    // out an empty list, the upper one a layout of all 10'000.
    std::size_t arrows = 0;
    for (const ui::Drawn& d : h.ui.drawn()) arrows += d.text == "->";
    EXPECT_GT(arrows, 5u);
    EXPECT_LT(arrows, 100u);
    EXPECT_TRUE(h.ui.has_text("v0"));
    EXPECT_FALSE(h.ui.has_text("v9999"));
}

// While a project job runs the renames wait.
TEST(EnforceNamingWindow, RenameFoldersIsGreyedWhileAJobRuns) {
    WindowHost h;
    h.state = {.rows = {{"old", 0, "Game.3"}}};
    // One change would enable the button by itself, so job_running is what greys it here.
    h.changes = 1;
    h.job_running = true;
    h.frames();
    ASSERT_TRUE(button(h.ui, "Rename folders"));
    EXPECT_FALSE(button(h.ui, "Rename folders")->enabled);
    ASSERT_TRUE(h.ui.click(h.draw, "Rename folders"));
    EXPECT_FALSE(h.pending);
}
