/*
 * Drives the whole application headless, frame by frame, and checks what one frame does and in
 * which order. Each test builds its own fixture, puts the app in a state through posted actions or
 * direct writes to its fields, runs frames, and then reads the drawn texts, the app's fields and
 * what the fake feed recorded. Input set on the harness reaches the app in the next frame that
 * runs, so the order of input calls and runs is part of each check.
 */
#include "app/theme.hpp"
#include "support/app_fixture.hpp"
#include "ui/keys.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

TEST(Frame, ScanRoadPollsBeforeThePanelsDraw) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.find("Scanning...  0 files,  0 B so far")) << f.ui.dump();
    // The test writes through the progress object that the app's running scan reads, so the next
    // frame must show the new counts. Sizes count in steps of 1024, which makes 2048 bytes read "2
    // kB".
    f.feed->scans.back().progress->files = 3;
    f.feed->scans.back().progress->bytes = 2048;
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.find("Scanning...  3 files,  2 kB so far")) << f.ui.dump();
    EXPECT_TRUE(f.app->frame_wants_repaint); // a running scan keeps the frames coming

    // The tree, the post-scan answer and the new page all land in one frame, before the status
    // bar draws: it already shows the hint of the scan view.
    f.finish_scan(sample_tree());
    // The page is a variant, and get_if gives null while it still holds another page, so the
    // assertion below must come before v is used.
    auto* v = std::get_if<page::ScanView>(&f.app->page);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->tree, sample_tree());
    EXPECT_TRUE(v->index_path.empty());
    EXPECT_FALSE(f.app->post_scan_job);
    EXPECT_FALSE(f.ui.has_text("Scanning...  3 files,  2 kB so far"));
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->frame_wants_repaint); // idle again
}

TEST(Frame, F12TogglesTheOverlayWhichShowsItsOwnFirstBuildTime) {
    AppFixture f;
    f.ui.tap_key(*f.app, key_f12);
    EXPECT_TRUE(f.app->perf_overlay);
    EXPECT_GT(f.app->cpu_ms, 0.0f);
    // The overlay is drawn as one text of several lines, so only its start is compared and the
    // lines after it are free to vary.
    bool shown = false;
    for (const ui::Drawn& d : f.ui.drawn())
        shown = shown ||
                d.text.starts_with("DIAGNOSTICS  (F12 to hide)\nGPU:     render state unavailable");
    EXPECT_TRUE(shown) << f.ui.dump();
    // No job runs here, so it is the open overlay that keeps the frames coming.
    EXPECT_TRUE(f.app->frame_wants_repaint);
    f.ui.tap_key(*f.app, key_f12);
    EXPECT_FALSE(f.app->perf_overlay);
}

TEST(Frame, ThemeFollowsTheSystemAtMostOnceASecond) {
    AppFixture f;
    f.ui.run(*f.app); // first check
    // Later checks count from this number, so it does not matter how often the system was read
    // while the app started.
    int reads = f.feed->system_reads;
    f.feed->system_light = true;
    f.ui.run(*f.app, 10); // 10/60 s: no re-check yet
    EXPECT_EQ(f.feed->system_reads, reads);
    EXPECT_FALSE(f.app->is_light);
    // Together with the 10 frames above this makes 70 frames, about 1.17 s at 60 frames a second.
    // That passes the one-second wait at least once, and the bound below leaves room for two
    // reads.
    f.ui.run(*f.app, 60);
    EXPECT_TRUE(f.app->is_light);
    EXPECT_TRUE(palette().is_light);
    EXPECT_LE(f.feed->system_reads, reads + 2);

    // A new preference takes effect in the very next frame.
    f.app->handle_action(act::SetThemePreference{2});
    // The fake system still reports a light look here, so the dark result shows that the
    // preference wins over it, without waiting for the next check. Loading the settings again
    // shows that the choice was also saved.
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->is_light);
    EXPECT_EQ(Settings::load().theme_pref, 2);
}

TEST(Frame, MouseBackRunsOnlyWhenNothingElseWasPosted) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
    f.app->handle_action(act::EnterFolder{{0}});
    ASSERT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0}));

    // A click on a selection-menu item and the back button in the same frame: the click wins.
    f.app->selection = Selection{{0, 0}, "a.txt", 300, 300};
    f.ui.run(*f.app);
    const ui::Drawn* item = f.ui.find("\U0001F4C2  Reveal in file manager");
    ASSERT_TRUE(item) << f.ui.dump();
    f.ui.move_mouse(item->min.x + 20, item->min.y + 10);
    f.ui.run(*f.app);
    // The left button goes down one frame early, so that its release and the press of button 3
    // arrive together in a later frame. Pressing both at once would not put the finished click and
    // the back button in the same frame.
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.mouse_down(3, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(3, false);
    EXPECT_EQ(f.feed->revealed, (std::vector<fs::path>{"/root/docs/a.txt"}));
    EXPECT_FALSE(f.app->selection);
    // Still inside the first folder: had the back button run as well, the path would be empty.
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0}));

    // The back button alone goes back.
    f.ui.run(*f.app);
    f.ui.mouse_down(3, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(3, false);
    EXPECT_TRUE(std::get<page::ScanView>(f.app->page).index_path.empty());
}

TEST(Frame, EscapeClosesTheAboutWindow) {
    AppFixture f;
    f.app->handle_action(act::OpenAbout{});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("About"));
    EXPECT_TRUE(f.ui.has_text("Version 0.10"));
    EXPECT_TRUE(f.ui.has_text("Documentation"));
    f.ui.tap_key(*f.app, key_escape);
    EXPECT_FALSE(f.app->show_about);
    EXPECT_FALSE(f.ui.has_text("Version 0.10"));
}

TEST(Frame, AboutLinkOpensTheDocumentationAddress) {
    std::vector<std::string> opened;
    AppFixture f;
    // The replaced service records the address, so no browser starts. The vector is declared
    // before the fixture and so outlives the app that holds this lambda.
    f.app->services.open_url = [&](const std::string& url) { opened.push_back(url); };
    f.app->handle_action(act::OpenAbout{});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "Documentation"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://tarnwick.app/docs");
}

TEST(Frame, EscapeClosesSettingsAboutAndManageSnapshotsTogether) {
    AppFixture f;
    f.app->handle_action(act::OpenSettings{});
    f.app->handle_action(act::OpenAbout{});
    f.app->handle_action(act::OpenSnapshotManager{});
    f.ui.run(*f.app, 2);
    for (const char* t : {"Settings", "About", "Manage snapshots"})
        EXPECT_TRUE(f.ui.has_text(t)) << t;
    // A single key press has to close the three windows, not just the one in front.
    f.ui.tap_key(*f.app, key_escape);
    EXPECT_FALSE(f.app->show_settings);
    EXPECT_FALSE(f.app->show_about);
    EXPECT_FALSE(f.app->show_snapshot_manager);
}

TEST(Frame, TheStatusBarDropsAHoveredItemWhenItsTreeIsReplaced) {
    AppFixture f;
    // A cached view whose scan behind it is about to finish.
    auto [tx, rx] = make_channel<ScanMsg>();
    auto progress = std::make_shared<JobProgress>();
    page::ScanView v;
    // The receiving end moves into the page while the test keeps the sender, so the test decides
    // in which frame the scan delivers its result.
    v.rescan = page::RunningScan{std::nullopt, std::move(rx), 0, progress};
    v.path = "/root";
    v.tree = sample_tree();
    f.app->page = std::move(v);
    f.ui.run(*f.app);
    f.app->hovered = HoveredItem{"ghost.bin", 7, false}; // what the pointer rested on

    // The done flag and the message are both in place before the next frame, so that one frame
    // finds the scan finished together with its tree.
    progress->done = true;
    Node fresh = sample_tree();
    fresh.children[1].name = "other.bin";
    tx.send(ScanMsg{std::move(fresh)});
    f.ui.run(*f.app); // the fresh tree replaces the cached one, then the panels draw
    // An empty rescan shows that the fresh tree was taken over. Without this, the check below
    // would say nothing about a replaced tree.
    ASSERT_FALSE(std::get<page::ScanView>(f.app->page).rescan);
    EXPECT_EQ(f.ui.dump().find("ghost.bin"), std::string::npos) << f.ui.dump();
}
