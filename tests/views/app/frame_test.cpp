/*
 * Runs the App frame by frame through a test harness and checks what a frame does and in which
 * order: polling jobs, following the system theme, laying out side panels, handling keys and
 * mouse. Each fixture-based test brings its own AppFixture to a state, either through
 * handle_action or by writing the page and flags directly, then runs frames and reads App fields
 * or the list of items drawn. Background work is answered by the test itself, so it decides in
 * which frame a result arrives. Items are looked up again after further frames instead of being
 * kept across them.
 */
#include "app/theme.hpp"
#include "support/app_fixture.hpp"
#include "support/contrast.hpp"
#include "ui/keys.hpp"
#include "views/views.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace twk;
using namespace twk::test;

TEST(Frame, ScanRoadPollsBeforeThePanelsDraw) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.find("Scanning...  0 files,  0 B so far")) << f.ui.dump();
    // The progress object is shared with the running scan, so writing to it between two frames
    // stands for a scan that advanced. 2048 bytes must read as 2 kB, which fixes the unit at 1024
    // bytes.
    f.feed->scans.back().progress->files = 3;
    f.feed->scans.back().progress->bytes = 2048;
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.find("Scanning...  3 files,  2 kB so far")) << f.ui.dump();
    EXPECT_TRUE(f.app->frame_wants_repaint); // a running scan keeps the frames coming

    // The tree, the post-scan answer and the new page all land in one frame, before the status
    // bar draws: it already shows the hint of the scan view.
    f.finish_scan(sample_tree());
    auto* v = std::get_if<page::ScanView>(&f.app->page);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->tree, sample_tree());
    EXPECT_TRUE(v->index_path.empty());
    // An empty post_scan_job shows that the answer was taken in as well, not just the scanned
    // tree.
    EXPECT_FALSE(f.app->post_scan_job);
    EXPECT_FALSE(f.ui.has_text("Scanning...  3 files,  2 kB so far"));
    // The repaint flag is judged after one more frame, in which neither a scan nor a post-scan job
    // is left to ask for another.
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->frame_wants_repaint); // idle again
}

TEST(Frame, F12TogglesTheOverlayWhichShowsItsOwnFirstBuildTime) {
    AppFixture f;
    f.ui.tap_key(*f.app, key_f12);
    EXPECT_TRUE(f.app->perf_overlay);
    EXPECT_GT(f.app->cpu_ms, 0.0f);
    bool shown = false;
    // Matched by prefix, because the overlay is drawn as one text and what follows these two lines
    // is not pinned here.
    for (const ui::Drawn& d : f.ui.drawn())
        shown = shown ||
                d.text.starts_with("DIAGNOSTICS  (F12 to hide)\nGPU:     render state unavailable");
    EXPECT_TRUE(shown) << f.ui.dump();
    // Nothing else is running in this fixture, so the wish to repaint comes from the overlay being
    // visible.
    EXPECT_TRUE(f.app->frame_wants_repaint);
    f.ui.tap_key(*f.app, key_f12);
    EXPECT_FALSE(f.app->perf_overlay);
}

TEST(Frame, TheOverlaySwitchedOnFromSettingsTimesOnlyItsOwnFrame) {
    AppFixture f;
    f.app->settings_tab = SettingsTab::Diagnostics;
    f.app->handle_action(act::OpenSettings{});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "Show performance overlay (FPS, GPU, frame time)"))
        << f.ui.dump();
    ASSERT_TRUE(f.app->perf_overlay);
    // The first figure is one frame's build time, not the clock's reading since boot.
    EXPECT_GT(f.app->cpu_ms, 0.0f);
    // One minute in milliseconds: generous for building a single frame even on a slow machine, yet
    // below a raw clock reading on a machine that has been up for longer.
    EXPECT_LT(f.app->cpu_ms, 60'000.0f);
    f.ui.tap_key(*f.app, key_f12);
    EXPECT_FALSE(f.app->perf_overlay);
    EXPECT_EQ(f.app->cpu_ms, 0.0f) << "shown again, it starts from its next first sample";
}

TEST(Frame, ThemeFollowsTheSystemAtMostOnceASecond) {
    AppFixture f;
    f.ui.run(*f.app); // first check
    // Counted after the first check, so the comparisons below measure only the re-checks.
    int reads = f.feed->system_reads;
    f.feed->system_light = true;
    f.ui.run(*f.app, 10); // 10/60 s: no re-check yet
    EXPECT_EQ(f.feed->system_reads, reads);
    EXPECT_FALSE(f.app->is_light);
    // 10 + 60 frames at 1/60 s make about 1.17 s since the first check, enough for a re-check to
    // fall due. The bound of two further reads over 70 frames would fail if the system were asked
    // on each frame.
    f.ui.run(*f.app, 60);
    EXPECT_TRUE(f.app->is_light);
    // The palette the drawing code gets from palette() has to switch together with the App's own
    // flag, or the two would disagree about the look.
    EXPECT_TRUE(palette().is_light);
    EXPECT_LE(f.feed->system_reads, reads + 2);

    // A new preference takes effect in the very next frame.
    f.app->handle_action(act::SetThemePreference{2});
    f.ui.run(*f.app);
    // The system still reports light, so dark can only come from the preference, and it arrives
    // after a single frame instead of waiting for the next one-second check.
    EXPECT_FALSE(f.app->is_light);
    // Read back through Settings::load(), which shows that the action stored the choice and did
    // not just change the running App.
    EXPECT_EQ(Settings::load().theme_pref, 2);
}

TEST(Frame, MouseBackRunsOnlyWhenNothingElseWasPosted) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
    // Going one folder down gives the back button somewhere to go; a view left at the root could
    // not show whether back ran.
    f.app->handle_action(act::EnterFolder{{0}});
    ASSERT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0}));

    // A click on a selection-menu item and the back button in the same frame: the click wins.
    f.app->selection = Selection{{0, 0}, "a.txt", 300, 300};
    f.ui.run(*f.app);
    const ui::Drawn* item = f.ui.find("\U0001F4C2  Reveal in file manager");
    ASSERT_TRUE(item) << f.ui.dump();
    f.ui.move_mouse(item->min.x + 20, item->min.y + 10);
    f.ui.run(*f.app);
    // Press and release need a frame each to be seen as a click. The left release and the press of
    // button 3 are then set before the same run, so that one frame sees the finished click and the
    // back button together.
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.mouse_down(3, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(3, false);
    EXPECT_EQ(f.feed->revealed, (std::vector<fs::path>{"/root/docs/a.txt"}));
    EXPECT_FALSE(f.app->selection);
    // Still inside docs: the back press was dropped for this frame, and the click's action was the
    // one that ran.
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0}));

    // The back button alone goes back.
    f.ui.run(*f.app);
    // A frame with button 3 up has just run, so this counts as a new press and not as the earlier
    // one still held.
    f.ui.mouse_down(3, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(3, false);
    // The empty index path is the root of the tree, one level above {0}.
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
    // The flag and the drawing are both checked: the window must be closed in the App's state and
    // also gone from the latest frame.
    EXPECT_FALSE(f.app->show_about);
    EXPECT_FALSE(f.ui.has_text("Version 0.10"));
}

TEST(Frame, AboutLinkOpensTheDocumentationAddress) {
    // Declared before the fixture so that it outlives the App, whose open_url service holds a
    // reference to it.
    std::vector<std::string> opened;
    AppFixture f;
    f.app->services.open_url = [&](const std::string& url) { opened.push_back(url); };
    f.app->handle_action(act::OpenAbout{});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "Documentation"));
    // Exactly one call: the press and the release of a single click must not each open the
    // address.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://tarnwick.app/docs");
}

namespace {

// A scan view of sample_tree() with a change list, as after a second scan of /root.
void show_scan_with_changes(AppFixture& f) {
    // Written straight into the page, so no scan runs and no job has to be answered before the
    // panels can be laid out.
    page::ScanView v{.path = "/root", .tree = share_tree(sample_tree())};
    // The tree is held as shared, read-only data, so changing it goes through edit_tree. This mark
    // on docs is what the tests below look for in the chart's colours.
    edit_tree(v.tree).children[0].kind = ChangeKind::Added;
    // 35 bytes is the size of docs in the sample tree, so the list agrees with the one folder
    // marked as added.
    v.changes = ChangeList{.baseline_at = 0, .added = 1, .grown_bytes = 35};
    f.app->page = std::move(v);
}

// Finds an item by kind as well as text, since the same words can be drawn as different kinds of
// item. Returns null when there is none; the pointer refers to the harness's own list, so use it
// before running another frame.
const ui::Drawn* drawn(const AppFixture& f, ui::Kind kind, std::string_view text) {
    for (const ui::Drawn& d : f.ui.drawn())
        if (d.kind == kind && d.text == text) return &d;
    return nullptr;
}

// A missing item counts as width 0, so a lower-bound check on a panel that was not drawn fails
// cleanly instead of reading through a null pointer.
float width(const ui::Drawn* d) {
    return d ? d->max.x - d->min.x : 0;
}

} // namespace

// The wanted widths 250 + 380 + 380 take 1010 points and the narrowest 230 + 280 + 280 take 790.
// At 1280 the first would leave the chart 270 and the second up to 490, at 1100 the second leaves
// at most 310, and at 1600 the full widths leave 590. The three window sizes therefore meet three
// outcomes: narrowed, one left out, full width.
TEST(Frame, SidePanelsNarrowWithinTheirRangesBeforeOneIsLeftOut) {
    AppFixture f;
    show_scan_with_changes(f);
    f.app->show_old_big = true;
    f.app->show_activity = true;
    const std::string no_room =
        "No room for this panel beside the chart: widen the window or hide another panel";

    // 1280 points: 250 + 380 + 380 do not fit beside the chart; all three narrow, none goes.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 740);
    f.ui.run(*f.app, 2);
    const ui::Drawn* top = drawn(f, ui::Kind::Panel, "##top_items");
    const ui::Drawn* old_big = drawn(f, ui::Kind::Panel, "##old_and_big");
    const ui::Drawn* changes = drawn(f, ui::Kind::Panel, "##what_changed");
    ASSERT_TRUE(top && old_big && changes) << f.ui.dump();
    EXPECT_GE(width(top), 230.0f);
    EXPECT_LT(width(top), 250.0f);
    for (const ui::Drawn* right : {old_big, changes}) {
        EXPECT_GE(width(right), 280.0f);
        EXPECT_LT(width(right), 380.0f);
    }
    const ui::Drawn* chart = f.ui.find("sunburst");
    ASSERT_TRUE(chart) << "the chart keeps the width it reads at\n" << f.ui.dump();
    EXPECT_GE(width(chart), chart_readable_width);
    // The sum must stay inside the window; otherwise the chart could reach its readable width
    // merely by lying under a panel.
    EXPECT_LE(width(top) + width(old_big) + width(changes) + width(chart), 1280);
    const ui::Drawn* activity = drawn(f, ui::Kind::Toggle, "Activity");
    ASSERT_TRUE(activity);
    // The toggle reflects what the user asked for, so narrowing a panel leaves it selected.
    EXPECT_TRUE(activity->selected);
    EXPECT_NE(f.app->chart_view.layout.front().kind, ChangeKind::Same); // coloured by changes

    // 1100 points: even the narrowest widths leave the chart too little; What changed goes,
    // and its toggle says why when the pointer rests on it.
    ImGui::GetIO().DisplaySize = ImVec2(1100, 740);
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(drawn(f, ui::Kind::Panel, "##old_and_big"));
    EXPECT_FALSE(drawn(f, ui::Kind::Panel, "##what_changed"));
    chart = f.ui.find("sunburst");
    ASSERT_TRUE(chart);
    EXPECT_GE(width(chart), chart_readable_width);
    activity = drawn(f, ui::Kind::Toggle, "Activity");
    ASSERT_TRUE(activity);
    f.ui.move_mouse((activity->min.x + activity->max.x) / 2,
                    (activity->min.y + activity->max.y) / 2);
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(drawn(f, ui::Kind::HoverText, no_room)) << f.ui.dump();
    EXPECT_TRUE(f.app->show_activity); // still wanted: it comes back with room
    // Without the panel beside it the chart shows plain colours.
    const Rgba plain{78, 121, 167, 255};
    const ChartMesh& mesh = f.app->chart_view.mesh;
    ASSERT_FALSE(mesh.shapes.empty());
    const u32 c = mesh.vertices[mesh.shapes.front().first_vertex].color;
    // The vertex colour is unpacked from its lowest byte upward as red, green, blue, alpha:
    // 0xFFA7794E gives 78, 121, 167, 255.
    EXPECT_EQ((Rgba{static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16),
                    static_cast<u8>(c >> 24)}),
              plain);

    // With room again every panel has the width it asked for.
    ImGui::GetIO().DisplaySize = ImVec2(1600, 740);
    // Takes the pointer off the toggle, so the hover text cannot linger for that reason and its
    // absence below says something about the panel.
    f.ui.move_mouse(-1, -1);
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(drawn(f, ui::Kind::Panel, "##what_changed"));
    EXPECT_FLOAT_EQ(width(drawn(f, ui::Kind::Panel, "##what_changed")), 380.0f);
    EXPECT_FALSE(drawn(f, ui::Kind::HoverText, no_room));
}

TEST(Frame, CaptionNamesTheCachedTreeUntilThePostScanAnswerReplacesIt) {
    // FakeClock::now is shared by the tests of this process. Declared first, this guard is
    // destroyed last, after the fixture, and also when an ASSERT returns early.
    struct RestoreClock {
        double at = FakeClock::now;
        ~RestoreClock() { FakeClock::now = at; }
    } restore;
    AppFixture f;
    // The test keeps the sending end and the page gets the receiving end, so the rescan finishes
    // exactly when the test sends a tree.
    auto [scan_tx, scan_rx] = make_channel<ScanMsg>();
    page::ScanView v{.path = "/root", .tree = share_tree(sample_tree())};
    v.rescan = page::RunningScan{std::nullopt, std::move(scan_rx), FakeClock::now,
                                 std::make_shared<JobProgress>()};
    f.app->page = std::move(v);
    std::optional<Sender<PostScanMsg>> post_tx;
    // Replaces the post-scan job with one that does nothing until the test answers through
    // post_tx. That holds open the gap between the scanned tree and the saved snapshot, which is
    // the state under test. The seconds are passed on, since the caption is to show them later.
    f.app->services.spawn_post_scan = [&](fs::path root, Node, bool, float seconds,
                                          std::optional<KnownSnapshot>) {
        auto [tx, rx] = make_channel<PostScanMsg>();
        post_tx = std::move(tx);
        return PostScanJob{std::move(rx), std::move(root), seconds};
    };
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("cached view - rescanning...")) << f.ui.dump();

    // The rescan's tree is in, the snapshot is being saved: the old tree is still on screen.
    FakeClock::now += 2.5;
    // Sent after the clock has moved on by 2.5 s from the start stored in the rescan, so the
    // measured duration is 2.5 s.
    scan_tx.send(ScanMsg{sample_tree()});
    f.ui.run(*f.app);
    ASSERT_TRUE(post_tx);
    EXPECT_TRUE(f.ui.has_text("cached view - rescanning...")) << f.ui.dump();
    // The cached tree has no scan duration of its own yet; a caption that switched too early would
    // show zero seconds.
    EXPECT_FALSE(f.ui.has_text("scanned in 0.0s"));

    post_tx->send(PostScanMsg{.tree = sample_tree(), .index = SnapIndex{}});
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(f.ui.has_text("scanned in 2.5s")) << f.ui.dump();
    EXPECT_FALSE(f.ui.has_text("cached view - rescanning..."));
}

TEST(Frame, DiagnosticsOverlayReadsInBothLooks) {
    for (bool light : {false, true}) {
        // Colours are computed for a palette passed in, so both looks can be checked without
        // switching the App.
        const DiagnosticsColors c = diagnostics_colors(palette_for(light));
        // 4.5 to 1 is the WCAG AA minimum for normal-size text.
        EXPECT_GE(contrast_ratio(c.text, c.backdrop), 4.5) << light;
        EXPECT_EQ(c.backdrop.a, 255) << "opaque: what lies under it never shows through";
    }
    AppFixture f;
    f.ui.tap_key(*f.app, key_f12);
    f.ui.run(*f.app);
    const ui::Drawn* backdrop = f.ui.find("diagnostics backdrop");
    const ui::Drawn* text = nullptr;
    for (const ui::Drawn& d : f.ui.drawn())
        if (d.text.starts_with("DIAGNOSTICS")) text = &d;
    ASSERT_TRUE(backdrop && text) << f.ui.dump();
    EXPECT_LE(backdrop->min.x, text->min.x);
    EXPECT_LE(backdrop->min.y, text->min.y);
    EXPECT_GE(backdrop->max.x, text->max.x);
    EXPECT_GE(backdrop->max.y, text->max.y);
}

TEST(Frame, TheStatusBarDropsAHoveredItemWhenItsTreeIsReplaced) {
    AppFixture f;
    // A cached view whose scan behind it is about to finish.
    auto [tx, rx] = make_channel<ScanMsg>();
    auto progress = std::make_shared<JobProgress>();
    page::ScanView v;
    v.rescan = page::RunningScan{std::nullopt, std::move(rx), 0, progress};
    v.path = "/root";
    v.tree = share_tree(sample_tree());
    f.app->page = std::move(v);
    f.ui.run(*f.app);
    f.app->hovered = HoveredItem{"ghost.bin", 7, false}; // what the pointer rested on

    progress->done = true;
    Node fresh = sample_tree();
    // Makes the fresh tree differ from the cached one, so the two are not equal when one replaces
    // the other.
    fresh.children[1].name = "other.bin";
    tx.send(ScanMsg{std::move(fresh)});
    f.ui.run(*f.app); // the fresh tree replaces the cached one, then the panels draw
    // The rescan is gone after this single frame, which shows the tree was replaced before the
    // panels were drawn. Without this check the test could pass on a frame that had not replaced
    // anything.
    ASSERT_FALSE(std::get<page::ScanView>(f.app->page).rescan);
    // Searched in the dump of the whole frame, so the old name counts wherever it appears, also
    // inside a longer text.
    EXPECT_EQ(f.ui.dump().find("ghost.bin"), std::string::npos) << f.ui.dump();
}

TEST(Frame, EveryCombinationOfSidePanelsLeavesTheChartItsReadableWidth) {
    // A folder of 888.89 GB: the widest size text the centre disc has to hold.
    const u64 big = 954'435'567'206;
    for (ImVec2 display : {ImVec2(1100, 740), ImVec2(900, 600)}) {
        // Each bit switches one panel: 1 Old & big, 2 Activity, 4 Git, 8 duplicates. Thus 5 means
        // Old & big with Git, and 0 to 15 covers all sixteen combinations at each window size.
        for (int panels = 0; panels < 16; ++panels) {
            AppFixture f;
            page::ScanView v{.path = "/root",
                             .tree = share_tree(Node("/root", big, true, 0,
                                                     {Node("a_rather_long_folder_name", big, true,
                                                           0, {Node("f", big, false, 0)})}))};
            v.changes = ChangeList{};
            f.app->page = std::move(v);
            f.app->show_old_big = panels & 1;
            f.app->show_activity = panels & 2;
            f.app->show_git = panels & 4;
            // A folder outside Git: the chart keeps the scanned tree.
            if (f.app->show_git) f.app->git = GitDone{"/root", {.error = "not in Git"}};
            f.app->show_duplicates = panels & 8;
            // A finished, empty report for the viewed folder gives the panel a result to draw
            // without a job having to run.
            if (f.app->show_duplicates) f.app->dups = DupsDone{"/root", DupReport{}};
            ImGui::GetIO().DisplaySize = display;
            f.ui.run(*f.app, 3);
            const std::string what = fmt::format("{}x{} panels {}", display.x, display.y, panels);
            const ui::Drawn* chart = f.ui.find("sunburst");
            ASSERT_TRUE(chart) << what;
            EXPECT_GE(width(chart), chart_readable_width) << what;
            EXPECT_GE(width(drawn(f, ui::Kind::Panel, "##top_items")), 230.0f) << what;
            // The size text lies across the centre disc on its line.
            const ChartGeometry geo =
                chart_geometry({chart->min.x, chart->min.y}, {chart->max.x, chart->max.y});
            const ui::Drawn* size = drawn(f, ui::Kind::Label, "888.89 GB");
            ASSERT_TRUE(size) << what << "\n" << f.ui.dump();
            const float dy = std::fabs((size->min.y + size->max.y) / 2 - geo.center.y);
            // Half the width of the disc at the height of the text. With a radius of 50 and the
            // text 30 off the centre it is sqrt(2500 - 900) = 40, so the text must stay within 40
            // points either side. If the text lay outside the disc the root would be NaN and both
            // comparisons below would fail.
            const float half = std::sqrt(geo.hole_radius * geo.hole_radius - dy * dy);
            EXPECT_GE(size->min.x, geo.center.x - half) << what;
            EXPECT_LE(size->max.x, geo.center.x + half) << what;
        }
    }
}

TEST(Frame, TheScanCaptionCountsTheFoldersTheScanCouldNotRead) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    f.ui.run(*f.app);
    Node tree = sample_tree();
    // Set before the scan is finished, so the count has to come from walking the delivered tree.
    tree.children[0].children[1].unreadable = true; // docs/sub
    f.finish_scan(std::move(tree));
    f.ui.run(*f.app);
    auto* v = std::get_if<page::ScanView>(&f.app->page);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->unscanned, (UnscannedFolders{.unreadable = 1, .too_deep = 0}));
    // A count of one takes the singular form, and with no folder too deep the expected caption
    // mentions unreadable ones alone.
    EXPECT_TRUE(f.ui.has_text("scanned in 0.0s  ·  1 unreadable folder")) << f.ui.dump();
}
