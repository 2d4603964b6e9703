// The keyboard on the whole frame: Tab and Shift+Tab walk the widgets, the arrows move between
// neighbours, Enter, keypad Enter and Space activate, a dialog keeps Tab inside it, and the
// text fields submit on either Enter.
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"
#include "ui/keys.hpp"
#include "views/home_view.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

std::string focused_text(const UiHarness& ui) {
    const ui::Drawn* d = ui.focused();
    return d ? d->text : "<nothing>";
}

// Tabs until the widget showing `text` has the focus; false when a whole round never reaches
// it.
bool tab_to(AppFixture& f, std::string_view text) {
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
    const std::string row = recent_row_text(f.app->recent[0]).label;
    for (const std::string& next :
         {std::string("Compare two folders"), std::string("Find duplicates across drives"),
          std::string("Manage snapshots"), row}) {
        f.ui.tap_key(*f.app, key_tab);
        EXPECT_EQ(focused_text(f.ui), next);
    }
    f.ui.tap_key(*f.app, key_tab, true);
    EXPECT_EQ(focused_text(f.ui), "Manage snapshots") << "Shift+Tab goes back";
    f.ui.tap_key(*f.app, key_up);
    EXPECT_EQ(focused_text(f.ui), "Find duplicates across drives") << "the arrows move too";

    f.ui.tap_key(*f.app, key_up);
    EXPECT_EQ(focused_text(f.ui), "Compare two folders");
    f.ui.tap_key(*f.app, key_kp_enter);
    EXPECT_TRUE(f.app->compare_inputs);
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
    ImGui::GetIO().MouseClickedPos[0] = ImVec2(row->max.x - 16, (row->min.y + row->max.y) / 2);
    f.ui.tap_key(*f.app, key_space);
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
    for (int i = 0; i < 2 * static_cast<int>(round.size()); ++i) {
        f.ui.tap_key(*f.app, key_tab);
        EXPECT_EQ(focused_text(f.ui), round[static_cast<std::size_t>(i) % round.size()]) << i;
    }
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
        f.finish_scan(Node(t.root.string(), 30, true, 0,
                           {Node("docs", 30, true, 0, {Node("a.txt", 30, false, 0)})}));
        f.ui.run(*f.app, 2);
        ASSERT_TRUE(f.ui.click(*f.app, "##address_empty"));
        *f.app->address_edit = t.path("docs").string();
        f.ui.run(*f.app, 2); // the field takes the focus
        f.ui.tap_key(*f.app, key);
        EXPECT_FALSE(f.app->address_edit) << key;
        EXPECT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0})) << key;
    }
}

TEST(Keyboard, ATextFieldSubmitsOnEnterOrKeypadEnterAndNotOnEscape) {
    struct Case {
        int key;
        bool submits;
    } cases[] = {{key_enter, true}, {key_kp_enter, true}, {key_escape, false}};
    for (const Case& c : cases) {
        UiHarness ui;
        std::string value = "typed";
        bool submitted = false;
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
        ui.key_down(c.key, true);
        ui.frame(draw);
        ui.key_down(c.key, false);
        ui.frame(draw);
        EXPECT_EQ(submitted, c.submits) << c.key;
        EXPECT_EQ(value, "typed");
    }
}
