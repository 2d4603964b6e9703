// The keyboard on the whole frame: Tab and Shift+Tab walk the widgets, the arrows move between
// neighbours, Enter, keypad Enter and Space activate, a dialog keeps Tab inside it, and the
// text fields submit on either Enter.
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"
#include "ui/keys.hpp"
#include "views/home_view.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

// The placeholder lets a test compare and print the focus when no widget has it, without a null
// check of its own.
std::string focused_text(const UiHarness& ui) {
    const ui::Drawn* d = ui.focused();
    return d ? d->text : "<nothing>";
}

// Tabs until the widget showing `text` has the focus; false when a whole round never reaches
// it.
bool tab_to(AppFixture& f, std::string_view text) {
    // The key is pressed before the text is compared, so a widget that already has the focus is
    // found only after a full round. The limit of 60 presses ends the search when the text is
    // never reached.
    for (int i = 0; i < 60; ++i) {
        f.ui.tap_key(*f.app, key_tab);
        if (focused_text(f.ui) == text) return true;
    }
    return false;
}

} // namespace

TEST(Keyboard, TabWalksTheCardsAndRecentRowsAndBothEntersActivate) {
    AppFixture f;
    TempTree here{{"a.txt", 1}};
    f.app->recent = {RecentEntry::folder(here.root)};
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(tab_to(f, "Choose folder...")) << f.ui.dump();
    // The label comes from the view's own function, so the test does not depend on how a recent
    // row is worded.
    const std::string row = recent_row_text(f.app->recent[0]).label;
    for (const std::string& next :
         {std::string("Compare two folders"), std::string("Find duplicates across drives"),
          std::string("Manage snapshots"), row}) {
        f.ui.tap_key(*f.app, key_tab);
        EXPECT_EQ(focused_text(f.ui), next);
    }
    // The last argument of tap_key holds Shift. The loop ended on the recent row, so one step back
    // is the last card.
    f.ui.tap_key(*f.app, key_tab, true);
    EXPECT_EQ(focused_text(f.ui), "Manage snapshots") << "Shift+Tab goes back";
    f.ui.tap_key(*f.app, key_up);
    EXPECT_EQ(focused_text(f.ui), "Find duplicates across drives") << "the arrows move too";

    f.ui.tap_key(*f.app, key_up);
    EXPECT_EQ(focused_text(f.ui), "Compare two folders");
    f.ui.tap_key(*f.app, key_kp_enter);
    EXPECT_TRUE(f.app->compare_inputs);
    // Clearing the inputs closes the dialog without a key, and the frame after it draws the page
    // alone, so that Tab can reach the cards again.
    f.app->compare_inputs.reset();
    f.ui.run(*f.app);
    ASSERT_TRUE(tab_to(f, "Manage snapshots"));
    f.ui.tap_key(*f.app, key_enter);
    EXPECT_TRUE(f.app->show_snapshot_manager);
}

TEST(Keyboard, ARecentRowOpensOnSpaceWhereverTheLastClickWas) {
    AppFixture f;
    TempTree here{{"a.txt", 1}};
    f.app->recent = {RecentEntry::folder(here.root)};
    f.ui.run(*f.app, 2);
    const std::string label = recent_row_text(f.app->recent[0]).label;
    ASSERT_TRUE(tab_to(f, label));
    // The last click of the pointer was on the row's "x": a key press does not forget it.
    const ui::Drawn* row = f.ui.find(label);
    // The point lies 16 pixels in from the row's right edge, halfway down. It is written straight
    // into ImGui's record of the last click, so no click is actually made.
    ImGui::GetIO().MouseClickedPos[0] = ImVec2(row->max.x - 16, (row->min.y + row->max.y) / 2);
    f.ui.tap_key(*f.app, key_space);
    // A scan of the folder together with an unchanged recent list shows that Space opened the row
    // and did not remove it through its "x".
    ASSERT_EQ(f.feed->scans.size(), 1u);
    EXPECT_EQ(f.feed->scans[0].path, here.root);
    EXPECT_EQ(f.app->recent.size(), 1u);
}

TEST(Keyboard, TabStaysInsideAnOpenDialog) {
    AppFixture f;
    f.app->handle_action(act::OpenSettings{});
    f.ui.run(*f.app, 2);
    // The General tab: the five tabs, the three theme buttons and the checkbox; then the same
    // round again, never a widget of the panels behind the window.
    const std::vector<std::string> round = {"General",
                                            "Change tracking",
                                            "Duplicate scan",
                                            "Diagnostics",
                                            "Experimental",
                                            "System",
                                            "Light",
                                            "Dark",
                                            "Check for updates at startup"};
    // Nine widgets give 18 presses. Press 9 (counted from 0) must be back on "General", which
    // shows that the round closes on itself, and the last press ends on the checkbox.
    for (int i = 0; i < 2 * static_cast<int>(round.size()); ++i) {
        f.ui.tap_key(*f.app, key_tab);
        EXPECT_EQ(focused_text(f.ui), round[static_cast<std::size_t>(i) % round.size()]) << i;
    }
    // From the checkbox, one step back is "Dark".
    f.ui.tap_key(*f.app, key_tab, true);
    EXPECT_EQ(focused_text(f.ui), "Dark");
    f.ui.tap_key(*f.app, key_escape);
    EXPECT_FALSE(f.app->show_settings);
}

TEST(Keyboard, TheAddressFieldGoesToTheTypedFolderOnEitherEnter) {
    for (int key : {key_enter, key_kp_enter}) {
        AppFixture f;
        TempTree t{{"docs/a.txt", 30}};
        f.app->handle_action(act::ScanFolder{t.root});
        // The tree is written by hand to match the folder on disk, with the real path as its root
        // name, so that the typed path can be found in it. docs is child 0.
        f.finish_scan(Node(t.root.string(), 30, true, 0,
                           {Node("docs", 30, true, 0, {Node("a.txt", 30, false, 0)})}));
        f.ui.run(*f.app, 2);
        // The click has to open the editor first, because the next line writes through
        // address_edit, which is empty until then.
        ASSERT_TRUE(f.ui.click(*f.app, "##address_empty"));
        *f.app->address_edit = t.path("docs").string();
        f.ui.run(*f.app, 2); // the field takes the focus
        f.ui.tap_key(*f.app, key);
        EXPECT_FALSE(f.app->address_edit) << key;
        // The typed path must resolve to docs inside the tree already scanned, which is index path
        // {0}.
        EXPECT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0})) << key;
    }
}

TEST(Keyboard, ATextFieldSubmitsOnEnterOrKeypadEnterAndNotOnEscape) {
    struct Case {
        int key;
        bool submits;
    } cases[] = {{key_enter, true}, {key_kp_enter, true}, {key_escape, false}};
    for (const Case& c : cases) {
        // This test draws one field in a bare harness, without an App, so the result is that of
        // the widget alone.
        UiHarness ui;
        std::string value = "typed";
        bool submitted = false;
        // The harness calls this for every frame. The flag starts false each time, and a submit in
        // any one frame is carried over into submitted, so it is not lost if a later frame runs.
        auto draw = [&] {
            bool now = false;
            if (ui::begin_window({.title = "Field"}, nullptr))
                ui::text_field("##field", value, 120, &now);
            ui::end_window();
            submitted = submitted || now;
        };
        ui.frame(draw);
        ui.frame(draw); // a window fitted to its content is placed in its second frame
        ASSERT_TRUE(ui.click(draw, "##field"));
        EXPECT_FALSE(submitted);
        // Press and release go into separate frames, so the field sees the key go down and then
        // up.
        ui.key_down(c.key, true);
        ui.frame(draw);
        ui.key_down(c.key, false);
        ui.frame(draw);
        EXPECT_EQ(submitted, c.submits) << c.key;
        EXPECT_EQ(value, "typed");
    }
}

namespace {

// A scan view of sample_tree(): docs (a.txt, sub (deep.bin)), c.bin.
void show_sample_scan(AppFixture& f) {
    // Scans and finishes at once, so the page is a ScanView on return, which viewed() needs. The
    // two frames put its widgets on screen for Tab to find.
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
    f.ui.run(*f.app, 2);
}

// An empty path is the scanned root, and {0, 1} is the second child of its first child. std::get
// throws if the page is not a ScanView.
IndexPath viewed(const AppFixture& f) {
    return std::get<page::ScanView>(f.app->page).index_path;
}

} // namespace

TEST(Keyboard, TabReachesEveryPartOfTheScanViewInReadingOrder) {
    AppFixture f;
    show_sample_scan(f);
    // The top bar (its links and the empty part of the address bar), then the left panel,
    // then the chart.
    std::vector<std::string> order;
    // Stops are collected until the first one comes round again, so the first text must not appear
    // twice in a round. The limit of 40 ends the loop if the focus never returns.
    for (int i = 0; i < 40; ++i) {
        f.ui.tap_key(*f.app, key_tab);
        const std::string t = focused_text(f.ui);
        if (!order.empty() && t == order.front()) break;
        order.push_back(t);
    }
    // A text that was never reached gives order.size(), one past the last valid position.
    auto at = [&](std::string_view t) {
        return std::find(order.begin(), order.end(), t) - order.begin();
    };
    // Presence is checked before order, because a missing widget counts as last and would pass as
    // the right-hand side of the comparisons below.
    for (const char* t :
         {"root", "##address_empty", "\U0001F4C1 docs", "\U0001F4C4 c.bin", "sunburst"})
        EXPECT_LT(at(t), static_cast<long>(order.size()))
            << t << " never has the focus: " << fmt::format("{}", fmt::join(order, " | "));
    EXPECT_LT(at("root"), at("##address_empty"));
    EXPECT_LT(at("##address_empty"), at("\U0001F4C1 docs"));
    EXPECT_LT(at("\U0001F4C4 c.bin"), at("sunburst"));
}

TEST(Keyboard, ATopItemsRowEntersItsFolderOnEnterAndOpensItsMenuOnShiftF10) {
    AppFixture f;
    show_sample_scan(f);
    ASSERT_TRUE(tab_to(f, "\U0001F4C1 docs")) << f.ui.dump();
    // Shift+F10 must open the menu for the focused row, docs at {0}, without entering the folder.
    f.ui.tap_key(*f.app, key_f10, true);
    ASSERT_TRUE(f.app->selection);
    EXPECT_EQ(f.app->selection->index_path, (IndexPath{0}));
    f.ui.tap_key(*f.app, key_escape);
    EXPECT_FALSE(f.app->selection);
    // The row is looked for again, so the test does not depend on where closing the menu leaves
    // the focus.
    ASSERT_TRUE(tab_to(f, "\U0001F4C1 docs"));
    f.ui.tap_key(*f.app, key_enter);
    EXPECT_EQ(viewed(f), (IndexPath{0}));
}

TEST(Keyboard, TheChartMovesItsSelectionWithTheArrowsAndZoomsOnEnter) {
    AppFixture f;
    show_sample_scan(f);
    ASSERT_TRUE(tab_to(f, "sunburst")) << f.ui.dump();
    // A reference to the App's own field, so each check reads the selection as the latest frame
    // left it.
    const std::optional<IndexPath>& selected = f.app->chart_view.selected;
    EXPECT_EQ(selected, (IndexPath{0})) << "the focus selects the largest child";
    // Each step starts from the selection that the one before it left, so the order of the table
    // matters.
    struct Step {
        int key;
        IndexPath then;
    } steps[] = {
        {key_right, {0, 0}}, // into docs: a.txt, its largest child
        {key_right, {0, 0}}, // a file has no child
        {key_down, {0, 1}},  // the next sibling: sub
        {key_down, {0, 0}},  // round the ring
        {key_up, {0, 1}},    // and back
        {key_left, {0}},     // out to docs
        {key_left, {0}},     // the innermost ring has no parent on the chart
        {key_down, {1}},     // c.bin
    };
    for (const Step& s : steps) {
        f.ui.tap_key(*f.app, s.key);
        EXPECT_EQ(selected, s.then) << s.key << " focus on " << focused_text(f.ui);
        EXPECT_EQ(focused_text(f.ui), "sunburst") << "the arrows stay with the chart";
    }
    // The steps ended on c.bin at {1}. Up goes back to docs at {0}, and Enter then makes docs the
    // viewed folder.
    f.ui.tap_key(*f.app, key_up);
    f.ui.tap_key(*f.app, key_enter);
    EXPECT_EQ(viewed(f), (IndexPath{0}));
    f.app->zoom_anim.reset(); // the zoom transition takes no keys; the test's clock stands still
    f.ui.tap_key(*f.app, key_backspace);
    EXPECT_EQ(viewed(f), IndexPath{});
    f.app->zoom_anim.reset();
    // Up at the top the selection made inside docs is still on the chart: a.txt.
    f.ui.tap_key(*f.app, key_menu);
    ASSERT_TRUE(f.app->selection);
    EXPECT_EQ(f.app->selection->index_path, (IndexPath{0, 0}));
}

TEST(Keyboard, AFieldReachedByTabTakesTypingAtOnce) {
    AppFixture f;
    // Default inputs leave the field empty, so its final text is exactly what was typed.
    f.app->compare_inputs = CompareInputs{};
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(tab_to(f, "##folder_a")) << f.ui.dump();
    // ImGui only queues the characters here. They reach the field in the frames run next.
    for (char c : std::string("/x")) ImGui::GetIO().AddInputCharacter(c);
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.app->compare_inputs);
    EXPECT_EQ(f.app->compare_inputs->a, "/x");
}

TEST(Keyboard, TheAddressBarOpensFromTheKeyboardAndTakesTypingAtOnce) {
    AppFixture f;
    show_sample_scan(f);
    ASSERT_TRUE(tab_to(f, "##address_empty")) << f.ui.dump();
    f.ui.tap_key(*f.app, key_enter);
    ASSERT_TRUE(f.app->address_edit);
    EXPECT_TRUE(f.app->frame_wants_repaint) << "the frame that hands the field the focus";
    // The character is queued only after this frame, when the field has the focus.
    f.ui.run(*f.app);
    ImGui::GetIO().AddInputCharacter('x');
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.app->address_edit);
    EXPECT_EQ(*f.app->address_edit, "x") << "the path was selected and replaced";
}

TEST(Keyboard, ACrumbLinkIsAStopAndEnterFollowsIt) {
    AppFixture f;
    show_sample_scan(f);
    // The view has to leave the root first. Otherwise the final check for an empty path would hold
    // even if the link did nothing.
    f.app->handle_action(act::EnterFolder{{0}});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(tab_to(f, "root")) << f.ui.dump();
    f.ui.tap_key(*f.app, key_enter);
    EXPECT_EQ(viewed(f), IndexPath{});
}

TEST(Keyboard, EscapeClosesEachDialogAsItsCancelDoes) {
    // The open and is_open functions differ by dialog because each one keeps its state in another
    // field of the App. Some are opened by their action, others by filling that field directly.
    struct Case {
        const char* title;
        std::function<void(App&)> open;
        std::function<bool(const App&)> is_open;
    } cases[] = {
        {"Compare two folders", [](App& a) { a.compare_inputs = CompareInputs{}; },
         [](const App& a) { return a.compare_inputs.has_value(); }},
        {"Find duplicates across drives",
         [](App& a) { a.handle_action(act::OpenFindDuplicatesDialog{}); },
         [](const App& a) { return a.drives.has_value(); }},
        {"Trash", [](App& a) { a.handle_action(act::AskRecycle{{1}}); },
         [](const App& a) { return a.recycle_confirm.has_value(); }},
        {"Delete duplicate copy",
         [](App& a) {
             a.delete_copy_confirm = DeleteConfirm{.path = "/root/c.bin", .name = "c.bin"};
         },
         [](const App& a) { return a.delete_copy_confirm.has_value(); }},
        {"Delete duplicate folder",
         [](App& a) {
             a.delete_folder_confirm = DeleteConfirm{.path = "/root/docs", .name = "docs"};
         },
         [](const App& a) { return a.delete_folder_confirm.has_value(); }},
        {"Settings", [](App& a) { a.handle_action(act::OpenSettings{}); },
         [](const App& a) { return a.show_settings; }},
    };
    for (const Case& c : cases) {
        AppFixture f;
        // Every dialog is opened over a scan view, so the last check in the loop can tell that
        // Escape closed the dialog without also leaving the page.
        show_sample_scan(f);
        c.open(*f.app);
        f.ui.run(*f.app, 2);
        ASSERT_TRUE(c.is_open(*f.app)) << c.title;
        f.ui.tap_key(*f.app, key_escape);
        EXPECT_FALSE(c.is_open(*f.app)) << c.title;
        EXPECT_TRUE(std::holds_alternative<page::ScanView>(f.app->page)) << c.title;
    }
}

TEST(Keyboard, EscapeClosesOneWindowPerPressTheTopMostFirst) {
    AppFixture f;
    // The windows are opened in this order so that About, the last one, is on top and has to close
    // first.
    f.app->handle_action(act::OpenSnapshotManager{});
    f.app->handle_action(act::OpenSettings{});
    f.app->handle_action(act::OpenAbout{});
    f.ui.run(*f.app, 2);
    // The three flags are compared as one value, so a press that closes the wrong window, or two
    // at once, fails the check.
    struct Open {
        bool snapshots, settings, about;
        bool operator==(const Open&) const = default;
    };
    auto open = [&] {
        return Open{f.app->show_snapshot_manager, f.app->show_settings, f.app->show_about};
    };
    ASSERT_EQ(open(), (Open{true, true, true}));
    // The states after each press: all three open, then without About, then only the snapshot
    // manager, then none.
    for (const Open& then :
         {Open{true, true, false}, Open{true, false, false}, Open{false, false, false}}) {
        f.ui.tap_key(*f.app, key_escape);
        EXPECT_EQ(open(), then);
    }
}

TEST(Keyboard, EscapeInTheSelectionMenuLeavesTheDialogBehindIt) {
    AppFixture f;
    show_sample_scan(f);
    f.app->handle_action(act::OpenAbout{});
    f.ui.run(*f.app, 2);
    // The selection is set directly, which puts the menu over the open About window without a
    // click that the window might take.
    f.app->selection =
        Selection{.index_path = {1}, .name = "c.bin", .anchor_x = 40, .anchor_y = 90};
    f.ui.run(*f.app, 2);
    // One press must close only the menu, the topmost layer. A second press would be needed for
    // About.
    f.ui.tap_key(*f.app, key_escape);
    EXPECT_FALSE(f.app->selection);
    EXPECT_TRUE(f.app->show_about);
}

namespace {
// Queues the text one byte at a time and runs two frames for the focused field to take it. The
// cast keeps a negative char from turning into a huge code point. Bytes are not decoded as UTF-8,
// so the text should be ASCII.
void type(AppFixture& f, std::string_view text) {
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    f.ui.run(*f.app, 2);
}
} // namespace

TEST(Keyboard, TheCompareWindowOpenedWithEnterTakesTypingInItsFirstFieldAtOnce) {
    AppFixture f;
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(tab_to(f, "Compare two folders")) << f.ui.dump();
    f.ui.tap_key(*f.app, key_enter);
    ASSERT_TRUE(f.app->compare_inputs);
    // The focus must land in the first field by itself, so only frames are run here and no Tab is
    // pressed.
    f.ui.run(*f.app, 2);
    EXPECT_EQ(focused_text(f.ui), "##folder_a") << f.ui.dump();
    type(f, "/a");
    EXPECT_EQ(f.app->compare_inputs->a, "/a");
    // Tab to the second field and on: each takes what is typed next.
    f.ui.tap_key(*f.app, key_tab);
    // Two presses are needed because one other stop lies between the two fields.
    f.ui.tap_key(*f.app, key_tab);
    EXPECT_EQ(focused_text(f.ui), "##folder_b") << f.ui.dump();
    type(f, "/b");
    EXPECT_EQ(f.app->compare_inputs->b, "/b");
}

TEST(Keyboard, AFieldReachedAfreshHasItsTextSelectedSoThatTypingReplacesIt) {
    AppFixture f;
    // The recent folders give the window text to start with, and the first of them fills the first
    // field.
    f.app->recent = {RecentEntry::folder("/old/a"), RecentEntry::folder("/old/b")};
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(tab_to(f, "Compare two folders")) << f.ui.dump();
    f.ui.tap_key(*f.app, key_enter);
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.app->compare_inputs);
    EXPECT_EQ(f.app->compare_inputs->a, "/old/a");
    EXPECT_EQ(focused_text(f.ui), "##folder_a") << f.ui.dump();
    type(f, "/new/a");
    // The typed text stands alone. Had the old text not been selected, the field would hold both.
    EXPECT_EQ(f.app->compare_inputs->a, "/new/a");
    f.ui.tap_key(*f.app, key_tab);
    f.ui.tap_key(*f.app, key_tab);
    ASSERT_EQ(focused_text(f.ui), "##folder_b") << f.ui.dump();
    type(f, "/new/b");
    EXPECT_EQ(f.app->compare_inputs->b, "/new/b");
    // After an Enter in the field the text is the user's own: typing goes on at its end.
    f.ui.tap_key(*f.app, key_enter);
    ASSERT_EQ(focused_text(f.ui), "##folder_b") << f.ui.dump();
    type(f, "/c");
    // Enter must leave the field focused but with nothing selected, so "/c" is added to "/new/b".
    EXPECT_EQ(f.app->compare_inputs->b, "/new/b/c");
    // Tabbed away and back, it is reached afresh again.
    f.ui.tap_key(*f.app, key_tab, true);
    f.ui.tap_key(*f.app, key_tab);
    ASSERT_EQ(focused_text(f.ui), "##folder_b") << f.ui.dump();
    type(f, "/d");
    // Coming back by Tab selects the whole text again, so "/d" replaces "/new/b/c" where it would
    // otherwise be added to it.
    EXPECT_EQ(f.app->compare_inputs->b, "/d");
}

TEST(Keyboard, AFramedFieldStillTakesTypingAfterEnterEndedTheEditing) {
    AppFixture f;
    f.app->compare_inputs = CompareInputs{};
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(tab_to(f, "##folder_a")) << f.ui.dump();
    type(f, "/x");
    // Enter ends the editing but must neither close the window nor move the focus, or the next
    // character would have nowhere to go.
    f.ui.tap_key(*f.app, key_enter);
    ASSERT_TRUE(f.app->compare_inputs);
    EXPECT_EQ(focused_text(f.ui), "##folder_a") << f.ui.dump();
    type(f, "y");
    EXPECT_EQ(f.app->compare_inputs->a, "/xy") << "kept, the cursor at its end";
}

TEST(Keyboard, AfterEnterZoomsFromATopItemsRowTheFocusStaysOnTheRows) {
    AppFixture f;
    show_sample_scan(f);
    ASSERT_TRUE(tab_to(f, "\U0001F4C1 docs")) << f.ui.dump();
    f.ui.tap_key(*f.app, key_enter);
    // The transition is dropped by hand, since it would never finish on the test's clock and takes
    // no keys while it runs.
    f.app->zoom_anim.reset();
    f.ui.run(*f.app, 2);
    ASSERT_EQ(viewed(f), (IndexPath{0}));
    // docs holds a.txt and sub: the focus is on the first row of the new level.
    EXPECT_EQ(focused_text(f.ui), "\U0001F4C4 a.txt") << f.ui.dump();
    // If the focus had been lost with the old rows, this Tab would start elsewhere in the window
    // and not reach sub, the second row.
    f.ui.tap_key(*f.app, key_tab);
    EXPECT_EQ(focused_text(f.ui), "\U0001F4C1 sub") << "the next Tab goes on among the rows";
    f.ui.tap_key(*f.app, key_enter);
    f.app->zoom_anim.reset();
    f.ui.run(*f.app, 2);
    // sub is the second child of docs, so the second zoom leads to {0, 1}, where deep.bin is the
    // first row.
    ASSERT_EQ(viewed(f), (IndexPath{0, 1}));
    EXPECT_EQ(focused_text(f.ui), "\U0001F4C4 deep.bin") << f.ui.dump();
}

TEST(Keyboard, TheEditWindowOpensWithItsFirstFieldFocused) {
    AppFixture f;
    f.app->edit_version_dialog = EditVersionForm{.display_name = "Game"};
    f.ui.run(*f.app, 3);
    EXPECT_EQ(focused_text(f.ui), "##edit_display_name") << f.ui.dump();
    // Typing one character tells the two outcomes apart: "!" if the name was selected, "Game!" if
    // the cursor only stood at its end.
    type(f, "!");
    ASSERT_TRUE(f.app->edit_version_dialog);
    EXPECT_EQ(f.app->edit_version_dialog->display_name, "!") << "the name was selected";
}

TEST(Keyboard, EscapeClosesAndEnterConfirmsTheProjectWindows) {
    struct Case {
        const char* title;
        std::function<void(App&)> open;
        std::function<bool(const App&)> is_open;
    } cases[] = {
        {"Enforce naming convention",
         [](App& a) {
             // Its renames are a job of the project on the page.
             a.page = page::ProjectPage{.path = "/games/Game"};
             // One planned rename is enough to give the window a row to show and Enter something
             // to confirm.
             a.enforce_naming = EnforceNamingState{.rows = {{"Game v1", 0, "Game.1.0"}}};
         },
         [](const App& a) { return a.enforce_naming.has_value(); }},
        {"Versioned projects", [](App& a) { a.project_message = "write project.json: denied"; },
         [](const App& a) { return a.project_message.has_value(); }},
    };
    // Each window is tried with each of the three keys in a fixture of its own, six runs in all,
    // and all of them must end with the window closed.
    for (const Case& c : cases)
        for (int key : {key_escape, key_enter, key_kp_enter}) {
            SCOPED_TRACE(fmt::format("{} {}", c.title, key));
            AppFixture f;
            c.open(*f.app);
            f.ui.run(*f.app, 2);
            ASSERT_TRUE(c.is_open(*f.app));
            // The title must be on screen before the key is pressed, so the test covers a window
            // that was really drawn and not only a state that was set.
            ASSERT_TRUE(f.ui.has_text(c.title)) << f.ui.dump();
            f.ui.tap_key(*f.app, key);
            EXPECT_FALSE(c.is_open(*f.app));
        }
}
