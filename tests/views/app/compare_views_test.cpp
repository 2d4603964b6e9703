// The comparison's views drawn headless: the "Compare two folders" window and its hand-over,
// the Differences panel with its rows and buttons, and the progress screen.
#include "support/app_fixture.hpp"
#include "views/hand_over.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

// The root's size is the sum of its direct children only, so a folder passed in must already carry
// its own total. The sum is taken before kids is moved into the node, which would leave nothing to
// add up.
Node side(std::string root, std::vector<Node> kids) {
    u64 size = 0;
    for (const Node& k : kids) size += k.size;
    return Node(std::move(root), size, true, 0, std::move(kids));
}

// A comparison on screen: d/ holds a changed file and a file only in B; gone.bin is only in A.
void show_comparison(AppFixture& f) {
    // Goes through the action and a delivered result, so the change list is computed from the two
    // trees and not written by hand. The size of d must match its files: 12 in A, and 20 + 10 = 30
    // in B.
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    f.finish_compare(
        side("/a", {Node("d", 12, true, 0, {Node("edit.txt", 12, false, 0)}),
                    Node("gone.bin", 3, false, 0)}),
        side("/b", {Node("d", 30, true, 0,
                         {Node("edit.txt", 20, false, 0), Node("new.txt", 10, false, 0)})}));
    f.ui.run(*f.app);
}

} // namespace

TEST(CompareWindow, ComparesTheTrimmedTextsAndClosesInTheSameFrame) {
    AppFixture f;
    // Setting the inputs is what opens the window. Spaces and a tab surround the first path so
    // that the trimming shows up in the request checked at the end.
    f.app->compare_inputs = CompareInputs{"  /x/one \t", ""};
    f.ui.run(*f.app);
    for (const char* t : {"Pick two folders. The chart shows what is only in A, only in B, and "
                          "what differs.",
                          "A", "B", "##folder_a", "##folder_b", "Cancel"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    ASSERT_TRUE(f.ui.find("Compare"));
    EXPECT_FALSE(f.ui.find("Compare")->enabled) << "one text is blank";
    ASSERT_TRUE(f.app->compare_inputs) << "the inputs go back while the window stays open";

    // Works only because the window puts its inputs back after each frame; the next frame then
    // reads the new text and enables the button.
    f.app->compare_inputs->b = "/y";
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.find("Compare")->enabled);
    ASSERT_TRUE(f.ui.click(*f.app, "Compare"));
    EXPECT_FALSE(f.app->compare_inputs);
    ASSERT_EQ(f.feed->compares.size(), 1u);
    EXPECT_EQ(f.feed->compares[0].a, "/x/one");
    EXPECT_EQ(f.feed->compares[0].b, "/y");
}

TEST(CompareWindow, BrowseReplacesTheTextAndCancelDropsTheWindow) {
    AppFixture f;
    // The picker captures this by reference, so changing it later changes what the next Browse
    // returns. Empty stands for a cancelled dialog, which must leave the typed text as it was.
    std::optional<fs::path> picked;
    f.app->services.pick_folder = [&] { return picked; };
    f.app->compare_inputs = CompareInputs{"typed", "/b"};
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.click(*f.app, "Browse...")); // the first one: side A; the picker cancels
    EXPECT_EQ(f.app->compare_inputs->a, "typed");
    picked = "/picked/folder";
    ASSERT_TRUE(f.ui.click(*f.app, "Browse..."));
    EXPECT_EQ(f.app->compare_inputs->a, "/picked/folder");
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_FALSE(f.app->compare_inputs);
    EXPECT_TRUE(f.feed->compares.empty());
}

TEST(HandOver, ConfirmReplacesTheFramesActionAndCloseDropsTheState) {
    UiHarness ui;
    struct Stand {
        int edits = 0;
    };
    enum class Do { Edit, Confirm, Close };
    std::optional<Stand> field = Stand{};
    PendingAction pending;
    // Each call is one whole frame. The action is set to GoHome first, so afterwards it shows
    // whether the window left an earlier action alone or replaced it.
    auto frame = [&](Do what) {
        ui.frame([&] {
            pending = act::GoHome{}; // something a panel posted earlier in the frame
            hand_over_window<Stand, int>(
                field, {.title = "Stand-in"}, pending,
                [&](Stand& s, bool& open, std::optional<int>& answer) {
                    if (what == Do::Edit) ++s.edits;
                    if (what == Do::Confirm) answer = s.edits;
                    if (what == Do::Close) open = false;
                },
                [](int n) -> Action { return act::GoToPathLevel{static_cast<std::size_t>(n)}; });
        });
    };
    frame(Do::Edit);
    frame(Do::Edit);
    ASSERT_TRUE(field);
    // Two frames with one edit each give 2 only if the state returns to the field after every
    // frame; a state rebuilt each time would stay at 1.
    EXPECT_EQ(field->edits, 2);
    EXPECT_TRUE(std::holds_alternative<act::GoHome>(*pending));
    frame(Do::Confirm);
    EXPECT_FALSE(field);
    ASSERT_TRUE(pending);
    // The answer 2 became the action and pushed out GoHome, while the field was emptied in the
    // same frame.
    EXPECT_EQ(std::get<act::GoToPathLevel>(*pending).level, 2u);

    field = Stand{};
    frame(Do::Close);
    EXPECT_FALSE(field);
    // Closing without an answer drops the state but must not touch the action posted earlier in
    // the frame.
    EXPECT_TRUE(std::holds_alternative<act::GoHome>(*pending));
}

TEST(DifferencesPanel, CountsRowsAndTheirButtons) {
    AppFixture f;
    show_comparison(f);
    for (const char* t :
         {"Differences", "only in A: 1", "only in B: 1", "differ: 1", "identical: 0",
          "Use ignore files", "d/edit.txt", "d/new.txt", "gone.bin", "A 12 B  \u00b7  B 20 B"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    // Three rows: the changed file has both buttons, the added one "B", the removed one "A".
    int a = 0, b = 0;
    for (const ui::Drawn& d : f.ui.drawn()) {
        // A true comparison adds 1. Button A belongs to edit.txt and gone.bin, button B to
        // edit.txt and new.txt, which makes two of each.
        a += d.kind == ui::Kind::Button && d.text == "A";
        b += d.kind == ui::Kind::Button && d.text == "B";
    }
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);

    // A file row enters its folder; the chart's folder then narrows the list.
    ASSERT_TRUE(f.ui.click(*f.app, "d/new.txt"));
    // The row is a file, yet the path stops at its parent: d is child 0 of the merged root.
    EXPECT_EQ(std::get<page::CompareView>(f.app->page).index_path, (IndexPath{0}));
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("gone.bin"));
    EXPECT_TRUE(f.ui.has_text("d/edit.txt"));
}

TEST(DifferencesPanel, RevealButtonsNameTheirSide) {
    AppFixture f;
    show_comparison(f);
    const ui::Drawn* last_b = nullptr;
    // Keeps the last match, the row of new.txt, because gone.bin below it has only an A button.
    // Clicking by text would take the first B, which belongs to edit.txt.
    for (const ui::Drawn& d : f.ui.drawn())
        if (d.kind == ui::Kind::Button && d.text == "B") last_b = &d;
    ASSERT_TRUE(last_b);
    // The position is worked out before another frame runs, since last_b points into the list of
    // the frame just drawn.
    float x = (last_b->min.x + last_b->max.x) / 2, y = (last_b->min.y + last_b->max.y) / 2;
    f.ui.move_mouse(x, y);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.run(*f.app);
    ASSERT_EQ(f.feed->revealed.size(), 1u);
    EXPECT_EQ(f.feed->revealed[0], "/b/d/new.txt"); // the row of the added file, side B
    EXPECT_TRUE(std::get<page::CompareView>(f.app->page).index_path.empty())
        << "a button click is not a row click";
}

TEST(DifferencesPanel, SentencesAndTheIgnoredCount) {
    AppFixture f;
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    f.finish_compare(side("/a", {Node("x", 1, false, 0)}), side("/b", {Node("x", 1, false, 0)}));
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("These folders are identical.")) << f.ui.dump();

    show_comparison(f);
    auto& v = std::get<page::CompareView>(f.app->page);
    // Sets the flag by hand, so no ignore file is needed on disk. Only gone.bin is marked, which
    // takes its row away and makes the count 1.
    for (ChangeEntry& e : v.changes.entries) e.ignored = e.path == "gone.bin";
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("\u00b7 1 ignored"));
    EXPECT_FALSE(f.ui.has_text("gone.bin"));
    // With ignore files switched off the flag stays on the entry but no longer hides it: the row
    // returns and the count disappears.
    f.app->handle_action(act::ToggleUseIgnoreFiles{});
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("\u00b7 1 ignored"));
    EXPECT_TRUE(f.ui.has_text("gone.bin"));

    // A folder only in B with nothing listed below it.
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    // The folder n exists only in B, so it is listed as one difference and its file gets no entry
    // of its own. Entering it leaves an empty list, and the panel explains that with a sentence.
    f.finish_compare(side("/a", {}), side("/b", {Node("n", 4, true, 0, {Node("f", 4, false, 0)})}));
    f.app->handle_action(act::EnterFolder{{0}});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("This folder is only in B.")) << f.ui.dump();
}

TEST(CompareProgress, ShowsBothSidesAndCancels) {
    AppFixture f;
    // The clock is set to fixed values around the start of the job: 10 when it begins and 12 when
    // drawn, so 2 seconds have passed.
    FakeClock::now = 10;
    f.app->handle_action(act::CompareFolders{"/left", "/right"});
    // The screen adds up both sides: 30 + 10 = 40 files, which over 2 seconds is 20 files/s. Only
    // B has bytes, 1024, shown as 1 kB.
    f.feed->compares[0].progress_a->files = 30;
    f.feed->compares[0].progress_b->files = 10;
    f.feed->compares[0].progress_b->bytes = 1024;
    FakeClock::now = 12;
    f.ui.run(*f.app);
    for (const char* t : {"Comparing...", "/left", "/right",
                          "40 files \u00b7 1 kB \u00b7 20 files/s", "busy bar", "Cancel"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
}

TEST(DifferencesPanel, ControlCharactersInNamesAreDrawnVisible) {
    AppFixture f;
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    // A raw line break in a name would split its row in two. Each control character is expected as
    // one U+FFFD, so the rest of the name stays readable.
    f.finish_compare(side("/a", {Node("old\rname", 3, false, 0)}),
                     side("/b", {Node("new\nline.txt", 10, false, 0)}));
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("new\uFFFDline.txt")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("old\uFFFDname")) << f.ui.dump();
    // Checks every drawn text, not just the two rows, so the chart's labels are covered too. The
    // chart's hover text has line breaks of its own, but this test never moves the pointer onto a
    // sector.
    for (const ui::Drawn& d : f.ui.drawn())
        EXPECT_EQ(d.text.find_first_of("\n\r"), std::string::npos) << d.text;
}
