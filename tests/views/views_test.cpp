/*
 * Checks the status line's wording for the different pages and draws the smaller windows, menus
 * and pickers once with fabricated state. The wording tests call status_line directly and compare
 * strings, with no frame at all. The drawing tests either run single views in a bare harness or
 * put state into a whole app, run it and look for the texts. Progress counters are fixed
 * beforehand, so no scan runs and the expected sizes can be worked out by hand, at 1024 bytes to
 * the kB.
 */
#include "support/app_fixture.hpp"
#include "views/views.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {
// Makes the shared counters that a running scan would fill, frozen at the given values.
std::shared_ptr<JobProgress> progress(u64 files, u64 bytes, bool done = false) {
    auto p = std::make_shared<JobProgress>();
    p->files = files;
    p->bytes = bytes;
    p->done = done;
    return p;
}
} // namespace

TEST(StatusBar, LinePerPage) {
    page::ScanView rescanning;
    // No earlier total is known, so the line ends without a percentage. 1536 bytes are 1.50 kB.
    rescanning.rescan = page::RunningScan{std::nullopt, {}, 0, progress(7, 1536)};
    page::ScanView with_total;
    // 1024 of an earlier 4096 bytes gives 25%.
    with_total.rescan = page::RunningScan{4096, {}, 0, progress(7, 1024)};
    page::ScanView over_total;
    // The earlier total is 0 and 5000 bytes are already counted. The percentage is held at 99, so
    // a scan still running neither divides by zero nor claims to be finished.
    over_total.rescan = page::RunningScan{0, {}, 0, progress(1, 5000)};
    page::Comparing comparing;
    // Side A is done, so the line names B as the one being scanned. The counts add up both sides:
    // 2 + 3 files and 1024 + 1024 bytes.
    comparing.progress_a = progress(2, 1024, true);
    comparing.progress_b = progress(3, 1024);
    page::Scanning scanning;
    scanning.progress = progress(12, 3 * 1048576);

    struct Case {
        Page page;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({std::move(scanning), "Scanning...  12 files,  3 MB so far"});
    cases.push_back(
        {std::move(rescanning), "Showing cached scan, rescanning...  7 files,  1.50 kB so far"});
    cases.push_back({std::move(with_total),
                     "Showing cached scan, rescanning...  7 files,  1 kB so far  \u00b7  25%"});
    cases.push_back({std::move(over_total),
                     "Showing cached scan, rescanning...  1 files,  4.88 kB so far  \u00b7  99%"});
    cases.push_back(
        {std::move(comparing), "Comparing... scanning B  \u00b7  5 files,  2 kB so far"});
    for (const Case& c : cases) {
        StatusLine line = status_line(c.page, std::nullopt);
        EXPECT_TRUE(line.spinner);
        EXPECT_EQ(line.text, c.text);
    }

    // With nothing running and nothing hovered the line carries only the weak hint, without a
    // spinner.
    StatusLine hint = status_line(page::Home{}, std::nullopt);
    EXPECT_FALSE(hint.spinner);
    EXPECT_EQ(hint.weak_text, "Left-click to zoom in \u00b7 Ctrl+Click to open in file manager "
                              "\u00b7 right-click for actions");
    StatusLine file = status_line(page::ScanView{}, HoveredItem{"report.pdf", 2048, false});
    EXPECT_EQ(file.text, "\U0001F4C4  report.pdf  \u00b7  2 kB");
    EXPECT_EQ(file.weak_text, "\u00b7  Ctrl+Click to open in file manager");
    // A folder changes the icon, and a size of zero is still written out.
    EXPECT_EQ(status_line(page::Home{}, HoveredItem{"x", 0, true}).text,
              "\U0001F4C1  x  \u00b7  0 B");
}

TEST(StatusBar, AScanViewThatLacksFoldersForWantOfOpenFilesSaysSo) {
    // The two counts cover the singular and plural wording and the thousands separator.
    for (auto [count, text] :
         {std::pair<u64, std::string>{1, "The scan ran out of open files: 1 folder could not be "
                                         "opened and is missing from the sizes."},
          {1234, "The scan ran out of open files: 1,234 folders could not be opened and are "
                 "missing from the sizes."}}) {
        page::ScanView v;
        v.out_of_descriptors = count;
        const Page view = std::move(v);
        StatusLine line = status_line(view, std::nullopt);
        EXPECT_FALSE(line.spinner);
        EXPECT_EQ(line.text, text);
        // What the pointer rests on comes first.
        EXPECT_EQ(status_line(view, HoveredItem{"a", 1, false}).text,
                  "\U0001F4C4  a  \u00b7  1 B");
    }
    // With no folder missing and nothing under the pointer, a scan view has no text.
    EXPECT_EQ(status_line(page::ScanView{}, std::nullopt).text, "");
}

TEST(Views, EveryStateDrawsBalanced) {
    // One harness serves all the pages, so their frames follow each other in the same context.
    UiHarness ui;
    std::vector<Page> pages;
    pages.emplace_back(page::Home{});
    page::Scanning s;
    s.progress = progress(1, 1);
    pages.emplace_back(std::move(s));
    page::Comparing c;
    c.progress_a = progress(0, 0);
    c.progress_b = progress(0, 0);
    pages.emplace_back(std::move(c));
    for (const Page& p : pages)
        ui.frame([&] {
            ui::begin_layout();
            ui::begin_panel({.id = "##bar", .side = ui::Side::Bottom});
            // The 300-character name makes the bar cope with far more text than usual.
            status_bar(p, HoveredItem{std::string(300, 'x'), 1, true});
            ui::end_panel();
        });
    // The callback does nothing, so no link can be opened from the test.
    ui.frame([&] { about_window([](const std::string&) {}); });
    EXPECT_TRUE(ui.has_text("Version 0.10"));
    EXPECT_TRUE(
        ui.has_text("A fast, native disk-usage analyzer with lightweight project versioning."));
}

TEST(Views, RecycleConfirmationShowsTheItemAndTheLastError) {
    AppFixture f;
    // The fields are the item's index path, its full path, its name, the error of the last attempt
    // and its size.
    f.app->recycle_confirm =
        RecycleConfirm{{0}, "/root/docs", "docs", "trash: Permission denied", 35};
    f.ui.run(*f.app, 2); // a window fitted to its content is laid out in its first frame
    for (const char* t :
         {"Move to Trash", "Move this to the Trash?", "docs", "/root/docs", "Size: 35 B",
          "trash: Permission denied", "Cancel", "\U0001F5D1  Move to Trash"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    // Cancel drops the request by emptying the optional; the button that would move the item is
    // looked for but not pressed.
    EXPECT_FALSE(f.app->recycle_confirm);
}

TEST(Views, SelectionMenuOnAComparisonOffersOnlyTheSidesTheItemExistsOn) {
    AppFixture f;
    page::CompareView cv{"/left/folder", "/right/folder"};
    // The change kind tells where an item exists: removed means only in A, added only in B, and
    // modified in both.
    cv.tree = Node("A vs B", 3, true, 0,
                   {Node("only_a", 1, false, 0, {}, ChangeKind::Removed),
                    Node("only_b", 1, false, 0, {}, ChangeKind::Added),
                    Node("both", 1, false, 0, {}, ChangeKind::Modified)});
    f.app->page = std::move(cv);
    struct Case {
        u32 index;
        bool a, b;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
    for (const Case& c : cases) {
        // The name "x" matches none of the children, so the right entries can only come from the
        // index.
        f.app->selection = Selection{{c.index}, "x", 200, 200};
        f.ui.run(*f.app);
        EXPECT_EQ(f.ui.has_text("\U0001F4C2  Reveal in A  (/left/folder)"), c.a) << c.index;
        EXPECT_EQ(f.ui.has_text("\U0001F4C2  Reveal in B  (/right/folder)"), c.b) << c.index;
    }
    // A stale selection shows an empty menu; Escape closes it.
    f.app->selection = Selection{{9}, "gone", 200, 200};
    // Index 9 does not exist among three children, so no entry may be offered. The selection
    // itself stays set until the key press clears it.
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("\U0001F4C2  Reveal in B  (/right/folder)"));
    f.ui.tap_key(*f.app, 256);
    EXPECT_FALSE(f.app->selection);
}

TEST(Views, ActionMenuWidthIsClampedBetween200And460) {
    UiHarness ui;
    // Called inside a frame, with a short title below the lower bound and 200 wide letters beyond
    // the upper one.
    ui.frame([] {
        EXPECT_EQ(action_menu_width("short", {}), 200.0f);
        EXPECT_EQ(action_menu_width(std::string(200, 'W'), {}), 460.0f);
    });
}

TEST(Views, PickerChoicesMarkOnlyAnExactValue) {
    UiHarness ui;
    // Neither 0.73 nor 2 MB is one of the offered choices, so those two pickers must mark nothing
    // rather than the nearest value. 104,857,600 is 100 * 1,048,576, exactly the 100 MB entry.
    float near = 0.73f;
    u64 min_size = 2 * 1048576;
    ui.frame([&] {
        near_dup_choices(near);
        dup_min_size_choices(min_size);
        // The temporary pointer gives the call an action slot it can write to, which lives until
        // the call's statement ends.
        git_size_limit_presets(104'857'600, *std::make_unique<PendingAction>());
    });
    for (const ui::Drawn& d : ui.drawn())
        if (d.kind == ui::Kind::Selectable) {
            // Checks both directions: 100 MB must be marked, and any other choice must not be.
            EXPECT_EQ(d.selected, d.text == "100 MB") << d.text;
        }
    // These labels prove that choices were drawn, since the loop above would also pass on an empty
    // frame.
    EXPECT_TRUE(ui.has_text("All files"));
    EXPECT_TRUE(ui.has_text("5 GB"));
}
