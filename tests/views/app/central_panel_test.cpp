// The central panel in the App's frame: the chart of a scan or comparison with the inputs it
// takes from the page and the App, its clicks carried out, and the progress screens.
#include "views/central_panel_view.hpp"

#include "core/text.hpp"
#include "scan/what_changed_rows.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace twk;
using namespace twk::test;

namespace {

// Runs the same path as a real scan: the action puts the app on the scanning page, finish_scan
// delivers the sample tree as the result, and one frame is drawn. Without that frame
// chart_view.layout and the drawn items would not yet belong to this tree, and the helpers below
// read both.
void show_scan(AppFixture& f, const char* root = "/root") {
    f.app->handle_action(act::ScanFolder{root});
    f.finish_scan(sample_tree(root));
    f.ui.run(*f.app);
}

// std::get throws if the page is not a ScanView, so call this only after show_scan or an action
// that stays on the scan. The reference points into the app's page and must not be kept across an
// action that replaces it.
const page::ScanView& view(const AppFixture& f) {
    return std::get<page::ScanView>(f.app->page);
}

// Recomputes the chart's centre and bounds from the rectangle the "sunburst" item was drawn at, so
// tests follow the panel's real position instead of fixed coordinates. If the item is missing, a
// failure is recorded and default geometry comes back, letting the caller run on to its own
// checks.
ChartGeometry geometry(const AppFixture& f) {
    const ui::Drawn* d = f.ui.find("sunburst");
    EXPECT_TRUE(d) << f.ui.dump();
    if (!d) return {};
    return chart_geometry({d->min.x, d->min.y}, {d->max.x, d->max.y});
}

// The middle of the sector the chart laid out for `name` in the last frame.
Vec2 inside(const AppFixture& f, std::string_view name) {
    const Vec2 c = geometry(f).center;
    for (const SunburstSegment& s : f.app->chart_view.layout)
        if (s.name == name) {
            // Halfway between both angles and both radii is the point furthest from the sector's
            // edges; cosine and sine turn it into screen coordinates around the centre. A point on
            // an edge could hit a neighbouring sector.
            const float a = (s.start_angle + s.end_angle) / 2;
            const float r = (s.inner_radius + s.outer_radius) / 2;
            return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
        }
    // A missing name fails the test but still returns a usable point, the centre, so any click
    // that follows lands on the centre and not on a sector.
    ADD_FAILURE() << "no sector " << name;
    return c;
}

// Moving, pressing and releasing each get a frame of their own, because ImGui works out hover and
// clicks from how the input changes between frames. Button 0 is left and 1 is right. Ctrl is held
// through all three frames and then cleared, since the IO state outlives the call and would turn
// later clicks into Ctrl+clicks.
void click_at(AppFixture& f, Vec2 p, int button = 0, bool ctrl = false) {
    ImGui::GetIO().KeyCtrl = ctrl;
    f.ui.move_mouse(p.x, p.y);
    f.ui.run(*f.app);
    f.ui.mouse_down(button, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(button, false);
    f.ui.run(*f.app);
    ImGui::GetIO().KeyCtrl = false;
}

Rgba first_sector_color(const AppFixture& f) {
    const ChartMesh& m = f.app->chart_view.mesh;
    if (m.shapes.empty()) return {};
    // Vertex colours are packed with red in the lowest byte, so each shift by 8 uncovers the next
    // channel: 0xFFA7794E gives 78, 121, 167, 255. An empty mesh returns a default colour instead
    // of reading a first shape that does not exist.
    const u32 c = m.vertices[m.shapes.front().first_vertex].color;
    return {static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16),
            static_cast<u8>(c >> 24)};
}

std::shared_ptr<JobProgress> progress(u64 files, u64 bytes) {
    auto p = std::make_shared<JobProgress>();
    p->files = files;
    p->bytes = bytes;
    return p;
}

} // namespace

TEST(CentralPanel, ChartClicksZoomRevealAndSelect) {
    AppFixture f;
    show_scan(f);
    ASSERT_TRUE(f.ui.has_text("sunburst")) << f.ui.dump();

    // Hovering reaches the status bar one frame later.
    const Vec2 on_docs = inside(f, "docs");
    f.ui.move_mouse(on_docs.x, on_docs.y);
    f.ui.run(*f.app);
    EXPECT_EQ(f.app->hovered, (HoveredItem{"docs", 35, true}));

    // A click enters the folder and starts the zoom, during which the chart ignores clicks.
    click_at(f, on_docs);
    EXPECT_EQ(view(f).index_path, (IndexPath{0}));
    ASSERT_TRUE(f.app->zoom_anim);
    // The click set zoom_anim at the end of its frame's work; another frame is needed before the
    // chart draws the zoom and holds the old layout.
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->chart_view.old_layout.empty());
    EXPECT_FALSE(f.app->hovered);
    // Outside a zoom this click would go up to the root, so an unchanged path shows that it was
    // dropped.
    click_at(f, geometry(f).center);
    EXPECT_EQ(view(f).index_path, (IndexPath{0}));

    // Once it is over, the centre goes up again.
    FakeClock::now += 0.3;
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->zoom_anim);
    EXPECT_TRUE(f.app->chart_view.old_layout.empty());
    click_at(f, geometry(f).center);
    EXPECT_TRUE(view(f).index_path.empty());
    // Lets any zoom from going up run out first; otherwise the clicks below would be ignored and
    // inside() would read a layout in motion.
    FakeClock::now += 0.3;
    f.ui.run(*f.app);

    // Ctrl+click reveals; the centre stands for the viewed folder.
    click_at(f, inside(f, "c.bin"), 0, true);
    click_at(f, geometry(f).center, 0, true);
    // The order matters: the sector comes first, then the centre, which reveals the scanned root
    // itself because no folder has been entered.
    EXPECT_EQ(f.feed->revealed, (std::vector<fs::path>{"/root/c.bin", "/root"}));
    EXPECT_TRUE(view(f).index_path.empty());

    // A right click selects and opens the selection menu where the pointer is.
    const Vec2 on_a = inside(f, "a.txt");
    click_at(f, on_a, 1);
    ASSERT_TRUE(f.app->selection);
    // Index paths run from the root down: child 0 is docs, and its child 0 is a.txt.
    EXPECT_EQ(f.app->selection->index_path, (IndexPath{0, 0}));
    EXPECT_EQ(f.app->selection->name, "a.txt");
    // The toolkit keeps the pointer on whole points.
    EXPECT_EQ(f.app->selection->anchor_x, std::floor(on_a.x));
    EXPECT_EQ(f.app->selection->anchor_y, std::floor(on_a.y));
    // The menu is drawn from the stored selection, so it takes one more frame to appear.
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("\U0001F4C2  Reveal in file manager")) << f.ui.dump();
}

TEST(CentralPanel, APointerThatLeftTheWindowHoversNothing) {
    AppFixture f;
    show_scan(f);
    // The hover box is recognised by the line break after the name; a bare "docs" drawn elsewhere,
    // or the status bar's single line, does not match.
    auto hover_box = [&] {
        for (const ui::Drawn& d : f.ui.drawn())
            if (d.text.starts_with("docs\n")) return true;
        return false;
    };
    const char* status = "\U0001F4C1  docs  \u00b7  35 B";
    const Vec2 on_docs = inside(f, "docs");
    f.ui.move_mouse(on_docs.x, on_docs.y);
    // Two frames, because the status bar shows the hovered item one frame after the chart finds
    // it. The same delay applies when the pointer leaves, hence the two frames there as well.
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.app->hovered);
    EXPECT_TRUE(f.ui.has_text(status)) << f.ui.dump();
    EXPECT_TRUE(hover_box()) << f.ui.dump();

    // The window shell reports the pointer gone; the backend would still hold its position.
    ui::pointer_left_window(ImGui::GetIO());
    f.ui.run(*f.app, 2);
    EXPECT_FALSE(f.app->hovered);
    EXPECT_FALSE(f.ui.has_text(status)) << f.ui.dump();
    EXPECT_FALSE(hover_box()) << f.ui.dump();
}

TEST(CentralPanel, FreeSpaceOnlyAtTheRootOfADriveScan) {
    AppFixture f;
    std::vector<fs::path> asked;
    // Stands in for the drive lookup: it records each path asked for and knows only /mnt/disk,
    // with 100 bytes in total and 55 free. It must be set before show_scan, whose frame already
    // draws the free-space wedge.
    f.app->services.cached_disk_space = [&](const fs::path& p) -> std::optional<DiskSpace> {
        asked.push_back(p);
        if (p == "/mnt/disk") return DiskSpace{100, 55};
        return std::nullopt;
    };
    show_scan(f, "/mnt/disk");
    EXPECT_TRUE(f.ui.has_text("free\n55 B")) << f.ui.dump();
    EXPECT_EQ(asked.back(), "/mnt/disk");

    f.app->handle_action(act::EnterFolder{{0}});
    // Steps past the zoom so that the frame draws the settled chart of the entered folder, not a
    // blend that might still contain the root's wedge.
    FakeClock::now += 0.3;
    // Emptied after the action and just before the frame, so whatever is in the list afterwards
    // was asked while drawing below the root.
    asked.clear();
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("free\n55 B"));
    EXPECT_TRUE(asked.empty()); // not even asked below the root

    f.app->handle_action(act::GoUp{});
    FakeClock::now += 0.3;
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("free\n55 B"));

    show_scan(f, "/root"); // no usage known: no wedge
    // Matches on the prefix alone, so a wedge with any amount of free space would fail here.
    for (const ui::Drawn& d : f.ui.drawn()) EXPECT_FALSE(d.text.starts_with("free\n")) << d.text;
}

TEST(CentralPanel, DriveUsageComesFromTheRefresherOnlyForDriveRoots) {
    TempTree t{{"sub/", 0}};
    UiHarness ui;
    AppServices s = test_services();
    s.cached_disk_space = nullptr; // the App answers from its drive refresher
    s.is_drive_root = [](const fs::path& p) { return p == "/"; };
    s.probe_drive = [](const fs::path&) {
        return DriveReading{platform::SpaceInfo{1000, 250}, "", false};
    };
    std::unique_ptr<App> app = App::create(ui.context(), {}, std::move(s));
    EXPECT_FALSE(app->services.cached_disk_space("/")); // asked for; nothing known yet
    // The first question only starts the probe and returns empty. Waiting for the refresher makes
    // the second answer certain; without it the result would depend on thread timing.
    app->drive_refresher.wait();
    std::optional<DiskSpace> root = app->services.cached_disk_space("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->total, 1000u);
    EXPECT_EQ(root->free, 250u);
    EXPECT_FALSE(app->services.cached_disk_space(t.path("sub")));
}

TEST(CentralPanel, ScanViewColouringAndHint) {
    Node git_tree = sample_tree();
    git_tree.children[0].kind = ChangeKind::Added;
    ChangeList changes{.baseline_at = 0, .added = 1, .grown_bytes = 30};
    const Rgba plain{78, 121, 167, 255};
    const Rgba green{68, 184, 112, 255};

    enum class Git { None, Running, Done, Failed };
    // Each case pairs a state with the first sector's colour and the hint. Git's result wins when
    // both panels are on: the Done case with changes expects Git's green, not the Activity colour.
    // With Activity off, recorded changes still give the summary hint but leave the sector plain.
    struct Case {
        Git git;
        bool show_git;
        bool show_activity;
        bool with_changes;
        Rgba colour;
        std::optional<std::string> hint;
    } cases[] = {
        {Git::None, false, false, false, plain, std::nullopt},
        {Git::None, false, true, true, {90, 195, 120, 255}, change_summary_text(changes)},
        // The Activity panel left on from an earlier view: nothing to show beside a first scan.
        {Git::None, false, true, false, plain, std::nullopt},
        {Git::None, false, false, true, plain, change_summary_text(changes)},
        {Git::Running, true, false, false, plain, std::nullopt},
        {Git::Done, false, false, false, plain, std::nullopt},
        {Git::Done, true, true, true, green,
         "3 Git changes · green < 75% · amber near · red ≥ 100 MB"},
        // A failed analysis leaves the scanned tree on the chart; the Git panel says why.
        {Git::Failed, true, false, false, plain, std::nullopt},
    };
    AppFixture f;
    // Room for the whole hint beside the Git panel.
    ImGui::GetIO().DisplaySize.x = 1500;
    for (const Case& c : cases) {
        // Each case gets its own tree, so marking a folder as added in one case cannot colour the
        // next.
        page::ScanView v{.path = "/root", .tree = share_tree(sample_tree())};
        if (c.with_changes) {
            edit_tree(v.tree).children[0].kind = ChangeKind::Added;
            v.changes = changes;
        }
        f.app->page = std::move(v);
        f.app->show_git = c.show_git;
        f.app->show_activity = c.show_activity;
        // Resets what the previous case left behind; a leftover GitDone would otherwise colour the
        // cases meant to run without Git.
        f.app->git = std::monostate{};
        if (c.git == Git::Running) f.app->git = GitRunning{{}, "/root"};
        if (c.git == Git::Done) f.app->git = GitDone{"/root", {.tree = git_tree, .uncommitted = 3}};
        if (c.git == Git::Failed)
            f.app->git =
                GitDone{"/root", {.tree = sample_tree(), .error = "git: not a repository"}};
        f.ui.run(*f.app);

        const int at = static_cast<int>(&c - cases);
        EXPECT_EQ(first_sector_color(f), c.colour) << at;
        const ChartGeometry g = geometry(f);
        const ui::Drawn* hint = nullptr;
        // The hint is found by position, not by text: a label whose right edge lies 8 points
        // inside the chart's right edge. That also catches a hint with unexpected wording in the
        // cases that should have none.
        for (const ui::Drawn& d : f.ui.drawn())
            if (d.kind == ui::Kind::Label && std::abs(d.max.x - (g.max.x - 8)) < 0.01f) hint = &d;
        if (c.hint) {
            ASSERT_TRUE(hint) << at << "\n" << f.ui.dump();
            EXPECT_EQ(hint->text, *c.hint) << at;
        } else {
            // The streamed message is evaluated only when the check fails, that is when hint is
            // not null, so the dereference is never reached with a null pointer.
            EXPECT_FALSE(hint) << at << " " << hint->text;
        }
    }
}

TEST(CentralPanel, CompareViewLegendAndColours) {
    // Identical files alone give the short sentence. A single difference brings out the whole
    // legend, zero counts included, as the third case checks with just one file in B.
    struct Case {
        CompareChanges changes;
        const char* hint;
    } cases[] = {
        {{.identical = 12}, "Folders are identical"},
        {{.only_a = 1,
          .only_b = 2,
          .differ = 3,
          .identical = 4,
          .only_a_bytes = 10,
          .only_b_bytes = 2048},
         "1 only in A (10 B)  ·  2 only in B (2 kB)  ·  3 differ  ·  4 identical"},
        {{.only_b = 1}, "0 only in A (0 B)  ·  1 only in B (0 B)  ·  0 differ  ·  0 identical"},
    };
    AppFixture f;
    for (const Case& c : cases) {
        page::CompareView cv{.a = "/a", .b = "/b", .tree = sample_tree("A vs B")};
        // Only in A is stored as Removed and only in B as Added, as if A were the older state.
        // This mark gives the first sector its blue and the hover text its "only in A".
        cv.tree.children[0].kind = ChangeKind::Removed;
        cv.changes = c.changes;
        f.app->page = std::move(cv);
        f.ui.run(*f.app);
        EXPECT_TRUE(f.ui.has_text(c.hint)) << c.hint << "\n" << f.ui.dump();
        EXPECT_EQ(first_sector_color(f), (Rgba{74, 136, 222, 255}));

        // The hover text speaks of the two sides.
        const Vec2 p = inside(f, "docs");
        f.ui.move_mouse(p.x, p.y);
        f.ui.run(*f.app);
        // The share is taken from the parent's size: docs has 35 of the root's 45 bytes, which is
        // 77.8%.
        EXPECT_TRUE(f.ui.has_text("docs\n35 B  ·  77.8% of parent\nonly in A")) << f.ui.dump();
        // Moves the pointer off the chart so that the next case starts without a hovered sector.
        f.ui.move_mouse(-1, -1);
    }
}

TEST(CentralPanel, ScanningScreenShowsProgressAndCancels) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    auto& s = std::get<page::Scanning>(f.app->page);
    // Writes into the shared progress object as a running scan would. Over the 2 seconds added
    // below, 4 files make 2 files/s.
    s.progress->files = 4;
    s.progress->bytes = 2048;
    FakeClock::now += 2;
    f.ui.run(*f.app);
    for (const char* t :
         {"Scanning...", "/root", "busy bar", "4 files · 2 kB · 2 files/s", "elapsed 2s", "Cancel"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();

    // With the drive's used space known the bar is exact and the rest is estimated.
    std::get<page::Scanning>(f.app->page).expected_bytes = 4096;
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("50%")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("about 2s left")) << f.ui.dump();
    EXPECT_FALSE(f.ui.has_text("busy bar"));

    // Cancelling replaces the page that owns this pointer. The copy keeps the progress object
    // alive so its cancel flag can still be read afterwards.
    std::shared_ptr<JobProgress> p = std::get<page::Scanning>(f.app->page).progress;
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    EXPECT_TRUE(p->cancel);
}

TEST(CentralPanel, ProjectJobScreenOnlyForTheProjectOnScreen) {
    // A trailing slash still names the same folder, so the second case shows the job's screen; a
    // job for another project must leave this page alone.
    struct Case {
        const char* job_folder;
        bool shown;
    } cases[] = {{"/games/proj", true}, {"/games/proj/", true}, {"/games/other", false}};
    for (const Case& c : cases) {
        AppFixture f;
        f.app->page = page::ProjectPage{.path = "/games/proj", .project = {.name = "Proj"}};
        // A job still running: its sending end is alive, so the poll waits for its message.
        auto [tx, rx] = make_channel<ProjectJobMsg>();
        // The expected texts follow from these numbers: 1536 of 6144 bytes is 25%, and 1234 files
        // in 5 seconds is 246.8, shown as 247 files/s.
        f.app->project_job = ProjectJob{.label = "Archiving version",
                                        .rx = std::move(rx),
                                        .progress = progress(1234, 1536),
                                        .folder = c.job_folder,
                                        .expected_bytes = 6144,
                                        .started = FakeClock::now - 5};
        f.ui.run(*f.app);
        for (const char* t : {"Archiving version...", "Proj", "25%",
                              "1,234 files  ·  1.50 kB  ·  247 files/s", "elapsed 5s", "Cancel"}) {
            // The project page itself shows the project's name.
            if (!c.shown && std::string_view(t) == "Proj") continue;
            EXPECT_EQ(f.ui.has_text(t), c.shown) << c.job_folder << " " << t << "\n" << f.ui.dump();
        }
    }
}

// Calls central_panel directly for each kind of page, with and without a zoom, including pages
// with default fields and a tree of size zero, where shares have no total to divide by. The one
// chart_view is reused, so each draw also has to cope with what the page before it left there.
TEST(CentralPanel, EveryPageDrawsBalanced) {
    AppFixture f;
    std::vector<Page> pages;
    pages.emplace_back(page::Home{});
    pages.emplace_back(page::Scanning{.path = "/x", .progress = progress(0, 0)});
    pages.emplace_back(
        page::ScanView{.path = "/x", .tree = share_tree(sample_tree()), .index_path = {0, 1}});
    pages.emplace_back(
        page::ScanView{.path = "/x", .tree = share_tree(Node("/x", 0, true, 0))}); // empty
    pages.emplace_back(page::Comparing{.progress_a = progress(0, 0), .progress_b = progress(0, 0)});
    pages.emplace_back(page::CompareView{.tree = sample_tree("A vs B")});
    pages.emplace_back(page::FindingChanges{});
    pages.emplace_back(page::VersionChanges{});
    pages.emplace_back(page::LocationScan{});
    pages.emplace_back(page::DuplicatesAcross{});
    pages.emplace_back(page::ProjectPage{.path = "/p"});
    std::optional<ChartTransition> zooms[] = {std::nullopt, ChartTransition{{0}, 0.4f}};
    f.app->show_activity = true;
    f.app->show_git = true;
    for (Page& p : pages) {
        f.app->page = std::move(p);
        for (const std::optional<ChartTransition>& zoom : zooms) {
            // Fresh for each draw, so an action found afterwards was posted by this very page and
            // zoom.
            std::optional<HoveredItem> hover;
            PendingAction out;
            f.ui.frame([&] {
                ui::begin_layout();
                ui::begin_central_panel("##central");
                central_panel(*f.app, true, false, zoom, f.app->chart_view, hover, out);
                ui::end_central_panel();
            });
            // No input is given, so drawing alone must not post an action. The variant index in
            // the message tells which page did.
            EXPECT_FALSE(out) << f.app->page.index();
        }
    }
}
