/*
 * Checks the drive cards and the home page, first through the plain functions that choose their
 * texts, colours and sizes, then by drawing them headless and clicking. The drawing tests wrap a
 * panel or page in a small draw function, which the harness calls once for each frame. A click
 * ends up as an action in a PendingAction that the test owns, so a test must clear it between
 * clicks or an older action would satisfy the next check.
 */
#include "app/theme.hpp"
#include "support/contrast.hpp"
#include "support/ui_harness.hpp"
#include "views/drive_list_view.hpp"
#include "views/home_view.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

TEST(DriveCards, UsageBarColoursAndFractions) {
    EXPECT_EQ(usage_bar_colour(0.0f), rgb(90, 184, 142));
    EXPECT_EQ(usage_bar_colour(0.7499f), rgb(90, 184, 142));
    // The arguments are the total and the free space: 100 with 25 free is 75 used, a fraction of
    // 0.75. Both limits belong to the upper colour, so 0.7499 is still green while 0.75 is amber
    // and 0.9 is red.
    EXPECT_EQ(usage_bar_colour(used_fraction(100, 25)), rgb(228, 170, 72)); // exactly 75 %
    EXPECT_EQ(usage_bar_colour(used_fraction(100, 10)), rgb(224, 90, 90));  // exactly 90 %
    // A drive that reports no size gives 0 and not the result of dividing zero by zero.
    EXPECT_EQ(used_fraction(0, 0), 0.0f);
    EXPECT_EQ(used_fraction(100, 200), 0.0f); // more free than total: nothing used
    EXPECT_EQ(used_fraction(100, 0), 1.0f);
}

TEST(DriveCards, CardsShowSpaceOrClickToScanAndPostTheScan) {
    UiHarness ui;
    std::vector<fs::path> drives = {"/", "/media/usb"};
    // Only "/" gets an entry. The second drive has none, and its card must then offer "click to
    // scan" in place of the space figures.
    DriveInfoMap info;
    // The label has 20 characters and is drawn as its first 13 plus three dots, 16 in all. The
    // sizes are 4 and 1 times 1024 cubed, hence "1 GB free" of "4 GB".
    info["/"] = DriveInfo{"/", "a label of twenty ch", 4 * 1073741824ull, 1073741824ull};
    PendingAction out;
    auto draw = [&] {
        ui::begin_layout();
        ui::begin_panel({.id = "##drives", .side = ui::Side::Left, .default_size = 254});
        drive_list_panel(drives, info, out);
        ui::end_panel();
    };
    ui.frame(draw);
    for (const char* t : {"  SCAN A DRIVE", "\U0001F5B4  /", "a label of tw...", "1 GB free",
                          "of 4 GB", "\U0001F5B4  /media/usb", "click to scan"})
        EXPECT_TRUE(ui.has_text(t)) << t << "\n" << ui.dump();
    ASSERT_TRUE(ui.click(draw, "\U0001F5B4  /media/usb"));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<act::ScanFolder>(*out).folder, "/media/usb");
}

TEST(HomePage, RowTextsCardAlphasAndTopSpace) {
    RecentRowText folder =
        recent_row_text(RecentEntry::folder("/home/user/a/b/c/d/e/f/projects/report"));
    // Shortening drops the leading separator of the head, as it does for any path.
    EXPECT_EQ(folder.label, "home/user/a/b/c/d/e/f/.../report");
    // The hover text carries the full path, since the label has lost the "projects" folder.
    EXPECT_EQ(folder.hover, "/home/user/a/b/c/d/e/f/projects/report");
    // Each side of a pair is shortened by itself and from the front: the 22 characters of the left
    // path become three dots and the last 13, while "/b" is short enough to stay whole.
    RecentRowText pair = recent_row_text(RecentEntry::compare("/data/left-side-folder", "/b"));
    EXPECT_EQ(pair.label, "...t-side-folder  vs  /b");
    EXPECT_EQ(pair.hover, "Compare  /data/left-side-folder  vs  /b");

    // In both looks the pointer adds 26 to the idle alpha and holding the button adds 46: 35, 61,
    // 81 in the light look and 45, 71, 91 in the dark one.
    struct Case {
        bool light, hovered, held;
        int alpha;
    } cases[] = {{true, false, false, 35},  {true, true, false, 61},  {true, true, true, 81},
                 {false, false, false, 45}, {false, true, false, 71}, {false, false, true, 91}};
    for (const Case& c : cases) EXPECT_EQ(home_card_alpha(c.light, c.hovered, c.held), c.alpha);

    // The space does not keep growing with the height: 5000 is almost 17 times 300, yet the space
    // only goes from 30 to 70.
    EXPECT_EQ(home_top_space(300), 30.0f);
    EXPECT_EQ(home_top_space(5000), 70.0f);
}

TEST(HomePage, RecentRowColoursMarkLiveRowsAndKeepTheClockInSight) {
    for (bool light : {false, true}) {
        const Palette p = palette_for(light);
        const RecentRowColors idle = recent_row_colors(p, true, false, false);
        const RecentRowColors hovered = recent_row_colors(p, true, true, false);
        // Made with the pointer on it, and compared at the end of the loop with the same row
        // without the pointer: a row that cannot open must not react.
        const RecentRowColors missing = recent_row_colors(p, false, true, false);
        // A row that opens stands out from the page more than one that does not; in the dark
        // look that means lighter.
        EXPECT_GT(contrast_ratio(idle.fill, p.surface), contrast_ratio(missing.fill, p.surface))
            << light;
        if (!light) {
            EXPECT_GT(relative_luminance(idle.fill), relative_luminance(missing.fill));
        }
        EXPECT_GT(contrast_ratio(idle.label, idle.fill),
                  contrast_ratio(missing.label, missing.fill))
            << light;
        // The pointer tints the row as it tints other rows, and the muted clock stays in sight.
        EXPECT_EQ(hovered.fill, composite(p.row_tint, idle.fill)) << light;
        // The clock is checked against the fill it is drawn on, idle and hovered, because the tint
        // changes the fill and could bring it too close to the clock's colour.
        for (const RecentRowColors& c : {idle, hovered})
            EXPECT_GE(contrast_ratio(c.clock, c.fill), 2.5) << light;
        EXPECT_EQ(missing, recent_row_colors(p, false, false, false)) << "muted in every state";
    }
}

TEST(HomePage, RecentRowsOpenOrForgetAndMissingEntriesDoNotOpen) {
    UiHarness ui;
    std::vector<RecentEntry> recent = {RecentEntry::folder("/gone"), RecentEntry::folder("/here"),
                                       RecentEntry::compare("/a", "/b")};
    std::vector<bool> exists = {false, true}; // the pair has no flag: it counts as existing
    PendingAction out;
    // The picker lambda below reads this variable at the moment it is called, so the test can
    // change the user's answer between clicks without building a new draw function.
    std::optional<fs::path> picked = fs::path("/picked");
    auto draw = [&] {
        ui::begin_layout();
        ui::begin_central_panel("##c");
        home_page(out, recent, exists, [&] { return picked; });
        ui::end_central_panel();
    };
    ui.frame(draw);
    ui.frame(draw);
    for (const char* t :
         {"Tarnwick", "v0.10", "Choose folder...", "Compare two folders",
          "Find duplicates across drives", "Manage snapshots", "RECENT", "/a  vs  /b"})
        EXPECT_TRUE(ui.has_text(t)) << t;
    EXPECT_FALSE(ui.find("/gone")->enabled);

    // The click reports true because the row was found and pressed. Whether it did anything shows
    // only in the pending action.
    ASSERT_TRUE(ui.click(draw, "/gone")); // the body of a missing entry does nothing
    EXPECT_FALSE(out);
    ASSERT_TRUE(ui.click(draw, "/here"));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<act::ScanFolder>(*out).folder, "/here");
    // This draw function does not clear the action itself, so what the last click posted must go
    // before the next one.
    out.reset();
    ASSERT_TRUE(ui.click(draw, "/a  vs  /b"));
    EXPECT_TRUE(std::holds_alternative<act::CompareFolders>(*out));
    out.reset();

    // The "x" at the right end forgets, also for a missing entry.
    const ui::Drawn* gone = ui.find("/gone");
    // The point lies 16 pixels in from the row's right edge at half its height, on the "x" and not
    // on the row's body.
    ui.move_mouse(gone->max.x - 16, (gone->min.y + gone->max.y) / 2);
    // The move, the press and the release get a frame each: the row has to see the pointer over it
    // before the button goes down, and the click counts on release.
    ui.frame(draw);
    ui.mouse_down(0, true);
    ui.frame(draw);
    ui.mouse_down(0, false);
    ui.frame(draw);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<act::ForgetRecent>(*out).entry, RecentEntry::folder("/gone"));
    out.reset();

    ASSERT_TRUE(ui.click(draw, "Choose folder..."));
    EXPECT_EQ(std::get<act::ScanFolder>(*out).folder, "/picked");
    picked.reset(); // a cancelled picker posts nothing
    out.reset();
    ASSERT_TRUE(ui.click(draw, "Choose folder..."));
    EXPECT_FALSE(out);
}

TEST(HomePage, AnEmptyRecentListEndsAfterTheCards) {
    UiHarness ui;
    PendingAction out;
    // With no entries and no flags the page must still draw its cards, and the heading of the list
    // has to go too.
    ui.frame([&] {
        ui::begin_layout();
        ui::begin_central_panel("##c");
        home_page(out, {}, {}, {});
        ui::end_central_panel();
    });
    EXPECT_FALSE(ui.has_text("RECENT"));
    EXPECT_TRUE(ui.has_text("Manage snapshots"));
}

TEST(HomePage, RecentRowsShowingTheSameTextAreEachClickable) {
    UiHarness ui;
    // The two paths differ only in a folder that shortening cuts out, so both rows read the same.
    // Dear ImGui builds a widget's ID from its label unless told otherwise, and two equal IDs
    // would make the rows share their clicks.
    const fs::path a = "/home/user/first-long-folder-name/projects/quarterly-report";
    const fs::path b = "/home/user/other-long-folder-name/projects/quarterly-report";
    ASSERT_EQ(recent_row_text(RecentEntry::folder(a)).label,
              recent_row_text(RecentEntry::folder(b)).label);
    std::vector<RecentEntry> recent = {RecentEntry::folder(a), RecentEntry::folder(b)};
    PendingAction out;
    auto draw = [&] {
        // Cleared at the start of each frame, so after the release frame it holds only what that
        // frame posted and the second round cannot pass on the first row's action.
        out.reset();
        ui::begin_layout();
        ui::begin_central_panel("##c");
        home_page(out, recent, {true, true}, {});
        ui::end_central_panel();
    };
    ui.frame(draw);
    // Copies, not pointers, because the loop below draws more frames while it still needs both
    // positions.
    std::vector<ui::Drawn> rows;
    for (const ui::Drawn& d : ui.drawn())
        if (d.text == recent_row_text(recent[0]).label) rows.push_back(d);
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Both rows carry the same text, so they are clicked by position: 60 pixels from the left
        // edge, well away from the "x" at the right end.
        ui.move_mouse(rows[i].min.x + 60, (rows[i].min.y + rows[i].max.y) / 2);
        ui.frame(draw);
        ui.mouse_down(0, true);
        ui.frame(draw);
        ui.mouse_down(0, false);
        ui.frame(draw);
        ASSERT_TRUE(out) << "row " << i;
        EXPECT_EQ(std::get<act::ScanFolder>(*out).folder, i == 0 ? a : b);
    }
}
