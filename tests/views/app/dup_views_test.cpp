// The duplicate finder's views drawn headless: the "Find duplicates across drives" window, the
// two search pages, the Duplicates panel while a search runs and when it is done, and the
// results list with its buttons and its clipping.
#include "support/app_fixture.hpp"
#include "views/dup_panel_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace twk;
using namespace twk::test;

namespace {

// Matches the whole text exactly and keeps the drawing order, so an index into the result means
// the nth such widget drawn. The pointers lead into the harness's own record of the frame; a
// caller that runs another frame copies the widget first.
std::vector<const ui::Drawn*> all_of(const UiHarness& ui, std::string_view text) {
    std::vector<const ui::Drawn*> out;
    for (const ui::Drawn& d : ui.drawn())
        if (d.text == text) out.push_back(&d);
    return out;
}

// Counts across the whole record, whatever the window or the kind of widget, so a text that two
// views share is counted in both.
std::size_t count_of(const UiHarness& ui, std::string_view text) {
    return all_of(ui, text).size();
}

// Goes by kind and not by text.
std::size_t spinners(const UiHarness& ui) {
    return static_cast<std::size_t>(
        std::count_if(ui.drawn().begin(), ui.drawn().end(),
                      [](const ui::Drawn& d) { return d.kind == ui::Kind::Spinner; }));
}

// Position of the first widget with this text in drawing order, or -1.
long order_of(const UiHarness& ui, std::string_view text) {
    // Positions can be compared only within one frame. A missing text gives -1, which sorts before
    // every real position, so the tests check has_text before they compare with EXPECT_LT.
    const auto& d = ui.drawn();
    for (std::size_t i = 0; i < d.size(); ++i)
        if (d[i].text == text) return static_cast<long>(i);
    return -1;
}

// Clicks the `nth` widget with this text (0 = the first drawn).
void click_nth(AppFixture& f, std::string_view text, std::size_t nth) {
    const std::vector<const ui::Drawn*> found = all_of(f.ui, text);
    // A failed ASSERT returns from this helper alone; the calling test goes on without the click.
    ASSERT_LT(nth, found.size()) << text << "\n" << f.ui.dump();
    // A copy, because the frames run below draw the widgets anew and the pointer would no longer
    // stand for this one.
    const ui::Drawn d = *found[nth];
    // The move, the press and the release each get a frame of their own: ImGui must see the
    // pointer over the item before the press, and a button reports its click on the release.
    f.ui.move_mouse((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.run(*f.app);
}

// Opens the picker showing `closed` and clicks its choice `choice`. A pop-up is placed in the
// frame after it opens.
void pick(AppFixture& f, std::string_view closed, std::string_view choice) {
    const std::vector<const ui::Drawn*> combos = all_of(f.ui, closed);
    // The kind matters as well as the text: the same words may be drawn by another widget, and
    // only the closed combo opens the list.
    const auto it = std::find_if(combos.begin(), combos.end(),
                                 [](const ui::Drawn* d) { return d->kind == ui::Kind::Combo; });
    ASSERT_NE(it, combos.end()) << closed << "\n" << f.ui.dump();
    const ui::Drawn d = **it;
    f.ui.move_mouse((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.run(*f.app, 2);
    const std::vector<const ui::Drawn*> choices = all_of(f.ui, choice);
    // The closed combo is still drawn beside its open list. When `choice` equals `closed`, as in
    // pick(f, "70%", "70%"), the kind is what tells the row from the combo.
    const auto chosen = std::find_if(choices.begin(), choices.end(), [](const ui::Drawn* c) {
        return c->kind == ui::Kind::Selectable;
    });
    ASSERT_NE(chosen, choices.end()) << choice << "\n" << f.ui.dump();
    const ui::Drawn c = **chosen;
    f.ui.move_mouse((c.min.x + c.max.x) / 2, (c.min.y + c.max.y) / 2);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.run(*f.app);
}

// Scans a folder and delivers its finished tree, which leaves the scan page showing. start_search
// relies on this, since its action searches what is in view.
void show_scan(AppFixture& f) {
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
}

// Returns the progress of the newest finder. A test plays the worker by writing its fields and
// then running a frame, which draws the panel from them.
DupProgress& start_search(AppFixture& f) {
    show_scan(f);
    f.app->handle_action(act::FindDuplicatesInView{});
    return *f.feed->finders.back().progress;
}

// Delivers the report as the newest finder would, so a search must have been started first. The
// frames run here take it in and draw the results.
void finish_search(AppFixture& f, DupReport report) {
    f.feed->finders.back().tx.send(std::move(report));
    f.ui.run(*f.app, 2);
}

// The first path is the kept copy, and the others can be reclaimed: 512 bytes at three paths gives
// 512 * 2 = 1024. Needs at least one path, since size() - 1 wraps around at zero.
DupFileGroup files_of(u64 size, std::vector<std::string> paths) {
    DupFileGroup g{.size = size, .reclaimable = size * (paths.size() - 1)};
    for (std::size_t i = 0; i < paths.size(); ++i)
        g.members.push_back({.path = paths[i], .size = size, .keep = i == 0});
    return g;
}

// Like files_of, but the caller picks the kept member by index; an index past the end would leave
// no copy kept. The file count is fixed at 4, which the panel draws as "4 files".
DupFolderGroup folders_of(u64 size, std::vector<std::string> paths, std::size_t kept) {
    DupFolderGroup g{.size = size, .reclaimable = size * (paths.size() - 1), .file_count = 4};
    for (std::size_t i = 0; i < paths.size(); ++i)
        g.members.push_back({.path = paths[i], .size = size, .keep = i == kept});
    return g;
}

// The fixed values are the ones the panel test looks for: "100 B", "90 B", "80% similar" and "same
// 8". The other counts stay at their defaults and are drawn as 0.
NearDupPair pair_of(std::string a, std::string b) {
    return {.path_a = a, .path_b = b, .size_a = 100, .size_b = 90, .similarity = 0.8f, .same = 8};
}

// A window on the home page with three drives read as the test says.
struct WindowFixture : AppFixture {
    // The drives are replaced and read before the window is opened, so its first frame already has
    // the readings. Used space is the first number less the second: 1000 - 400 = 600 B for "/",
    // 2048 - 1024 = 1 kB for "/mnt/net". "/mnt/cloud" has no reading of its space and shows 0 B.
    WindowFixture() {
        app->services.list_drives = [] {
            return std::vector<fs::path>{"/", "/mnt/net", "/mnt/cloud"};
        };
        app->drive_refresher = DriveRefresher([](const fs::path& p) -> DriveReading {
            if (p == "/") return {SpaceInfo{1000, 400}, "", false};
            if (p == "/mnt/net") return {SpaceInfo{2048, 1024}, "", true};
            return {std::nullopt, "Dropbox", true};
        });
        const std::vector<fs::path> drives = app->services.list_drives();
        app->drive_refresher.refresh(drives);
        // One wait for each of the three drives listed above; a change to that list needs the same
        // change here.
        for (int i = 0; i < 3; ++i) app->drive_refresher.wait();
        app->handle_action(act::OpenFindDuplicatesDialog{});
        ui.run(*app, 2); // a window fitted to its content is placed in its second frame
    }
};

} // namespace

TEST(FindDuplicatesWindow, DriveRowsAndTheHeadsUp) {
    WindowFixture f;
    for (const char* t :
         {"Find duplicates across drives",
          "Pick the drives and folders to search. Identical files and folders are found across "
          "all of them.",
          "/", "600 B used", "/mnt/net", "1 kB used", "/mnt/cloud", "Dropbox  \u00b7  0 B used",
          "Add folder...", "Ignore files under", "1 MB",
          "(smaller files reclaim little and slow the scan)",
          "Quick scan (match by name + size, much faster)", "Cancel", "Search 1 location(s)"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    // Two of the three readings end in true, and those two rows carry the label.
    EXPECT_EQ(count_of(f.ui, "\u00b7 cloud / network"), 2u);
    const std::vector<const ui::Drawn*> ticks = all_of(f.ui, "##tick");
    ASSERT_EQ(ticks.size(), 3u);
    // At the start the local drive is ticked, and the two cloud or network ones are left for the
    // user to choose.
    EXPECT_TRUE(ticks[0]->selected);
    EXPECT_FALSE(ticks[1]->selected);
    EXPECT_FALSE(ticks[2]->selected);
    const char* heads_up = "Heads up: a selected drive is cloud-synced or network. Scanning it can "
                           "download online-only files that are not stored on this PC.";
    EXPECT_FALSE(f.ui.has_text(heads_up));

    // The second drive is ticked through its box and the third directly in the state, so a frame
    // must run before the drawn window shows both.
    click_nth(f, "##tick", 1);
    f.app->drives->drives[2].selected = true;
    f.ui.run(*f.app);
    EXPECT_EQ(count_of(f.ui, heads_up), 1u) << "once, however many such drives are ticked";
    EXPECT_TRUE(f.ui.has_text("Search 1 location(s)")) << "both lie inside /";
    click_nth(f, "##tick", 1);
    click_nth(f, "##tick", 2);
    EXPECT_FALSE(f.ui.has_text(heads_up));
}

TEST(FindDuplicatesWindow, AddedFolders) {
    WindowFixture f;
    fs::path picked = "/data/photos";
    f.app->services.pick_folder = [&] { return std::optional<fs::path>(picked); };
    ASSERT_TRUE(f.ui.click(*f.app, "Add folder..."));
    // The second click picks the same folder again, which must not be listed twice.
    ASSERT_TRUE(f.ui.click(*f.app, "Add folder..."));
    EXPECT_EQ(f.app->drives->folders, (std::vector<fs::path>{"/data/photos"}));
    EXPECT_TRUE(f.ui.has_text("Search 1 location(s)")) << "the folder lies on the ticked /";

    // With "/" ticked every added folder lies inside it and the count stays at 1. Unticking it
    // makes the three folders count for themselves.
    f.app->drives->drives[0].selected = false;
    f.app->drives->folders = {"/a", "/b", "/" + std::string(60, 'c')};
    f.ui.run(*f.app, 2); // the window fits itself to the longer row

    // The path is a slash and 60 letters; the row keeps its last 55 characters after the dots.
    EXPECT_TRUE(f.ui.has_text("..." + std::string(55, 'c'))) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("Search 3 location(s)"));
    // Each folder row has its own cross, counted from 0, so this one removes "/b" and leaves its
    // neighbours in their order.
    click_nth(f, "\u00d7", 1);
    EXPECT_EQ(f.app->drives->folders, (std::vector<fs::path>{"/a", "/" + std::string(60, 'c')}));

    // No drive is ticked and no folder is left, so there is nothing to search and the button is
    // drawn disabled.
    f.app->drives->folders.clear();
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.find("Search 0 location(s)"));
    EXPECT_FALSE(f.ui.find("Search 0 location(s)")->enabled);
}

TEST(FindDuplicatesWindow, SettingsChangeAtOnce) {
    WindowFixture f;
    // Sizes are in units of 1024: 2 * 1024 * 1024 = 2097152 is drawn as "2 MB".
    f.app->settings.min_dup_bytes = 2097152;
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.find("2 MB")) << f.ui.dump();
    EXPECT_EQ(f.ui.find("2 MB")->kind, ui::Kind::Combo);

    // Set first, so that the click has something to turn off.
    f.app->settings.quick_dup = true;
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.click(*f.app, "Quick scan (match by name + size, much faster)"));
    EXPECT_FALSE(f.app->settings.quick_dup);
    // Reads the settings back from where they are stored; the line before looks only at the copy
    // in memory.
    EXPECT_FALSE(Settings::load().quick_dup) << "saved at once";
    EXPECT_TRUE(f.app->drives) << "the window stays open";

    pick(f, "2 MB", "10 MB");
    // 10 * 1024 * 1024.
    EXPECT_EQ(f.app->settings.min_dup_bytes, 10485760u);
}

TEST(FindDuplicatesWindow, SearchStartsTheScansAndCancelClosesIt) {
    WindowFixture f;
    // Cancel drops the window's state and starts no scan.
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_FALSE(f.app->drives);
    EXPECT_TRUE(f.feed->locations.empty());

    f.app->handle_action(act::OpenFindDuplicatesDialog{});
    // The folder lies on the ticked "/", so the search covers it with one location and the feed
    // gets "/" alone.
    f.app->drives->folders = {"/srv/media"};
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "Search 1 location(s)"));
    EXPECT_FALSE(f.app->drives);
    ASSERT_EQ(f.feed->locations.size(), 1u);
    EXPECT_EQ(f.feed->locations[0].path, "/");
    EXPECT_TRUE(std::holds_alternative<page::LocationScan>(f.app->page));
}

TEST(DupSearchPages, StepOneCountsAgainstTheDrivesSearchedWhole) {
    AppFixture f;
    // Only "/mnt/usb" has a known size: 2000 in all with 1000 free, so 1000 bytes in use is the
    // total that progress is measured against. The folder adds nothing to that total.
    f.app->services.cached_disk_space = [](const fs::path& p) -> std::optional<DiskSpace> {
        if (p == "/mnt/usb") return DiskSpace{2000, 1000};
        return std::nullopt;
    };
    // The clock is set before the action, so the search begins at 100 and has run for 30 s when
    // the page is drawn at 130.
    FakeClock::now = 100;
    const std::string long_folder = "/srv/projects/very-long-folder-name";
    f.app->handle_action(act::StartDuplicateSearch{{"/mnt/usb", long_folder}});
    // Both locations count: 60 + 40 = 100 of 1000 bytes is 10%. At that pace 30 s for a tenth
    // leaves 30 * 9 = 270 s, drawn as 4m 30s, and 1234 files in 30 s is 41 files/s.
    f.feed->locations[0].progress->bytes = 60;
    f.feed->locations[1].progress->bytes = 40;
    f.feed->locations[1].progress->files = 1234;
    FakeClock::now = 130;
    f.ui.run(*f.app);
    for (const char* t :
         {"Scanning for duplicates", "Step 1 of 2  \u00b7  indexing files in 0 / 2 locations",
          "/mnt/usb", "...very-long-folder-name", "0 files \u00b7 60 B", "1,234 files \u00b7 40 B",
          "10%", "about 4m 30s left for this step",
          "1,234 files  \u00b7  100 B  \u00b7  41 files/s  \u00b7  30s elapsed",
          "Next, Step 2 compares the contents of same-size files to find the real duplicates.",
          "That is the longer step; duplicates show up in the panel on the right as they are "
          "found."})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    EXPECT_EQ(spinners(f.ui), 2u) << "a spinner per running location";

    // The message ends the first location while the second goes on, so one spinner gives way to
    // "done" and the step does not move to comparing yet.
    f.feed->locations[0].tx.send(ScanMsg{Node("/mnt/usb", 60, true, 0, {})});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("Step 1 of 2  \u00b7  indexing files in 1 / 2 locations"));
    EXPECT_TRUE(f.ui.has_text("location done"));
    EXPECT_TRUE(f.ui.has_text("done"));
    EXPECT_EQ(spinners(f.ui), 1u);

    // Below 2 % there is no estimate yet.
    f.feed->locations[0].progress->bytes = 10;
    // 10 + 10 of 1000 bytes is drawn as 2%, and no time left stands beside it.
    f.feed->locations[1].progress->bytes = 10;
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("2%"));
    for (const ui::Drawn& d : f.ui.drawn()) EXPECT_FALSE(d.text.starts_with("about")) << d.text;
}

TEST(DupSearchPages, FoldersOnlyShowTheBusyBar) {
    AppFixture f;
    f.app->handle_action(act::StartDuplicateSearch{{"/srv/a", "/srv/b"}});
    // Neither path has a known size in use, so there is no total to take a percentage of, however
    // many bytes are read.
    f.feed->locations[0].progress->bytes = 5000;
    // Time moves on as well, so the missing estimate comes from the missing total and not from a
    // search that has only just begun.
    FakeClock::now += 30;
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("busy bar")) << f.ui.dump();
    for (const ui::Drawn& d : f.ui.drawn()) EXPECT_FALSE(d.text.starts_with("about")) << d.text;
}

TEST(DupSearchPages, StepTwoPointsToThePanel) {
    AppFixture f;
    FakeClock::now = 100;
    f.app->handle_action(act::StartDuplicateSearch{{"/srv/a", "/srv/b"}});
    // Comparing begins when every location has delivered its tree, so both must be sent before the
    // page of step 2 can be drawn.
    f.feed->locations[0].tx.send(ScanMsg{sample_tree("/srv/a")});
    f.feed->locations[1].tx.send(ScanMsg{sample_tree("/srv/b")});
    // Indexing ends when the frame below takes in the trees, 12.25 s after the start. One decimal
    // place turns that exact tie into 12.2, not 12.3.
    FakeClock::now = 112.25;
    f.ui.run(*f.app, 2);
    for (const char* t :
         {"Finding duplicates", "Step 2 of 2  \u00b7  comparing file contents across 2 location(s)",
          "Indexed in 12.2s. This step reads same-size files to confirm exact matches, so it",
          "can take a while on large drives. Live progress and results are in the",
          "Duplicates panel on the right.", "\U0001F5B4  Back to disks", "Duplicates",
          "in 2 locations:", "  /srv/a", "  /srv/b"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    // The button stands in for a hidden panel, so it is absent while the panel shows.
    EXPECT_FALSE(f.ui.has_text("Show duplicates panel"));

    f.app->handle_action(act::ToggleDuplicatesPanel{});
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("in 2 locations:"));
    ASSERT_TRUE(f.ui.click(*f.app, "Show duplicates panel"));
    EXPECT_TRUE(f.app->show_duplicates);
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("in 2 locations:"));

    // Once the results are complete the page no longer says the step takes a while.
    f.feed->finders.back().tx.send(DupReport{});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(std::holds_alternative<DupsDone>(f.app->dups));
    EXPECT_FALSE(
        f.ui.has_text("can take a while on large drives. Live progress and results are in the"));
    for (const char* t : {"Step 2 of 2  \u00b7  compared file contents across 2 location(s)",
                          "Indexed in 12.2s. The search is complete; its results are in the",
                          "Duplicates panel on the right."})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    f.app->handle_action(act::CancelDuplicateSearch{});
    f.ui.run(*f.app);

    f.app->handle_action(act::StartDuplicateSearch{{"/srv/a", "/srv/b"}});
    // The feed keeps the locations of earlier searches, so the two of this search are the last two
    // and not 0 and 1.
    f.feed->locations[f.feed->locations.size() - 2].tx.send(ScanMsg{sample_tree("/srv/a")});
    f.feed->locations.back().tx.send(ScanMsg{sample_tree("/srv/b")});
    f.ui.run(*f.app, 2);
    // Cancel on this page ends the whole search.
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));

    // A search of one location reaches the same page, this time left by the other button. Only the
    // page is checked here, not what becomes of the search.
    f.app->handle_action(act::StartDuplicateSearch{{"/srv/a"}});
    f.feed->locations.back().tx.send(ScanMsg{sample_tree("/srv/a")});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "\U0001F5B4  Back to disks"));
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
}

TEST(DupPanel, RunningSearch) {
    AppFixture f;
    FakeClock::now = 50;
    // `p` stays in use for the whole test: writing to it is how the running search moves on.
    DupProgress& p = start_search(f);
    f.ui.run(*f.app);
    for (const char* t : {"Duplicates", "\u00d7", "in  /root", "Ignore files under", "1 MB",
                          "Near-dup at", "70%", "Grouping files by size...", "busy bar",
                          "elapsed 0s", "No duplicates found yet...", "Cancel"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    // With nothing found there is nothing to show early; the button comes with the first finds
    // below.
    EXPECT_FALSE(f.ui.has_text("Stop & show results"));

    // 4 of 100 in 4 s leaves 96 at one a second, drawn as 1m 36s. 1048576 bytes in 4 s is 262144 a
    // second, which is 256 kB/s. A known total also replaces the busy bar by a percentage.
    p.phase = 1;
    p.checked = 4;
    p.total = 100;
    p.bytes_read = 1048576;
    FakeClock::now = 54;
    f.ui.run(*f.app);
    for (const char* t : {"Quick-scanning 4 / 100 candidates", "4%", "about 1m 36s left",
                          "Read 1 MB \u00b7 256 kB/s \u00b7 elapsed 4s"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    EXPECT_FALSE(f.ui.has_text("busy bar"));

    // One copy of each set is kept, so 3 copies of 1 MB count as 2 MB and 2 copies of 4 kB as 4
    // kB. Together that is just over 2 MB, drawn as ~2.00 MB.
    p.record_find(false, 3, 1048576, "movie.mkv");
    p.record_find(true, 2, 4096, "Assets");
    f.ui.run(*f.app);
    for (const char* t :
         {"Found 2 duplicate set(s) so far  \u00b7  ~2.00 MB", "biggest finds so far", "3x",
          "movie.mkv", "2 MB", "\U0001F4C1", "2x", "Assets", "4 kB", "Stop & show results"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    EXPECT_LT(order_of(f.ui, "movie.mkv"), order_of(f.ui, "Assets"));
    ASSERT_TRUE(f.ui.click(*f.app, "Stop & show results"));
    // Stopping only raises the flag. The search counts as running until its finder delivers a
    // report, and this test sends none.
    EXPECT_TRUE(p.stop.load());
    EXPECT_TRUE(std::holds_alternative<DupsRunning>(f.app->dups));

    // Cancel drops the search at once, without waiting for a report. A search of the folder in
    // view leaves the scan page as it was, where the search across locations goes back to the home
    // page.
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
    EXPECT_TRUE(std::holds_alternative<page::ScanView>(f.app->page));
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("in  /root")) << "the panel is gone";
}

TEST(DupPanel, HeaderAndPickers) {
    AppFixture f;
    start_search(f);
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.click(*f.app, "\u00d7"));
    EXPECT_FALSE(f.app->show_duplicates);
    EXPECT_TRUE(std::holds_alternative<DupsRunning>(f.app->dups)) << "hiding keeps the search";
    // The pickers are part of the panel, so it must be shown again before they can be clicked.
    f.app->handle_action(act::ToggleDuplicatesPanel{});
    f.ui.run(*f.app);

    // Choosing the value already set must not start the search over, so there is still one finder.
    pick(f, "70%", "70%"); // the same choice
    EXPECT_EQ(f.feed->finders.size(), 1u);
    pick(f, "1 MB", "All files");
    EXPECT_EQ(f.app->settings.min_dup_bytes, 0u);
    ASSERT_EQ(f.feed->finders.size(), 2u) << "the search runs again with the new minimum";
    // The new finder got the new minimum with its settings; the first finder keeps its place in
    // the feed at index 0.
    EXPECT_EQ(f.feed->finders[1].settings.min_bytes, 0u);
    f.ui.run(*f.app);
    // The closed picker writes "all files" in small letters, unlike the choice "All files" in its
    // list.
    EXPECT_TRUE(f.ui.has_text("all files"));
}

TEST(DupPanel, FinishedSearchWithEveryKind) {
    AppFixture f;
    start_search(f);
    const std::string long_a = "/p/" + std::string(57, 'a'); // 60 characters
    const std::string long_copy = "/f/" + std::string(57, 'f');
    // The totals are given by hand and must agree with the groups: files 1024 * 1 + 512 * 2 =
    // 2048, folders 2048 * 2 = 4096, together the 6 kB of the heading. The near-duplicate pair
    // adds nothing to them.
    DupReport r{.file_groups = {files_of(1024, {"/f/keep.bin", long_copy}),
                                files_of(512, {"/f/x", "/f/y", "/f/z"})},
                .folder_groups = {folders_of(2048, {"/d/one", "/d/two", "/d/three"}, 1)},
                .near_pairs = {pair_of(long_a, "/p/b")},
                .files_reclaimable = 2048,
                .folders_reclaimable = 4096,
                .files_scanned = 99,
                .groups_inside_folders = 1};
    finish_search(f, r);
    for (const char* t :
         {"6 kB reclaimable",
          "1 near-duplicate project(s)      1 folder group(s)  \u00b7  4 kB      2 file group(s)  "
          "\u00b7  2 kB",
          "From 99 files. The recommended copy to keep is marked.",
          "1 file group(s) sit inside the folders above, so they aren't listed again.",
          "Near-duplicate projects",
          "copied folders that mostly match - review, don't auto-delete",
          "\u27F3  80% similar",
          "same 8  \u00b7  changed 0  \u00b7  only A 0  \u00b7  only B 0",
          "A:",
          "B:",
          "100 B",
          "90 B",
          "Compare",
          "Duplicate folders",
          "\U0001F4C1  3 copies",
          "\u00b7  2 kB each  \u00b7  4 files  \u00b7  4 kB reclaimable",
          "Duplicate files",
          "2 copies",
          "\u00b7  1 kB each  \u00b7  1 kB reclaimable",
          "3 copies",
          "/f/keep.bin"})
        EXPECT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
    // Paths of 60 characters: cut to 48 in a pair, to 54 in a copy row.
    EXPECT_TRUE(f.ui.has_text("..." + std::string(47, 'a'))) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("..." + std::string(53, 'f'))) << f.ui.dump();
    EXPECT_LT(order_of(f.ui, "Near-duplicate projects"), order_of(f.ui, "Duplicate folders"));
    // The icon in a folder group's title keeps it apart from the plain "3 copies" of a file group.
    EXPECT_LT(order_of(f.ui, "\U0001F4C1  3 copies"), order_of(f.ui, "Duplicate files"));
    EXPECT_LT(order_of(f.ui, "Duplicate files"), order_of(f.ui, "2 copies"));
    // One kept copy per group; every other copy has the wastebasket, every copy and pair
    // folder its reveal button.
    EXPECT_EQ(count_of(f.ui, "keep"), 3u);
    // The groups hold 3 + 2 + 3 = 8 copies with one kept in each, which leaves 5 wastebaskets. The
    // 8 copies and the pair's 2 folders make 10 reveal buttons, and the pair and the three groups
    // make 4 Ignore buttons.
    EXPECT_EQ(count_of(f.ui, "\U0001F5D1"), 5u);
    EXPECT_EQ(count_of(f.ui, "\U0001F4C2"), 10u);
    EXPECT_EQ(count_of(f.ui, "Ignore"), 4u);
    const std::vector<const ui::Drawn*> folder_rows = all_of(f.ui, "/d/two");
    ASSERT_EQ(folder_rows.size(), 1u);
    // Folder groups are drawn before file groups, so the first "keep" is theirs.
    const ui::Drawn* keep = all_of(f.ui, "keep")[0];
    EXPECT_NEAR(keep->min.y, folder_rows[0]->min.y, 3) << "the kept folder is the second";

    // Pairs come first in the list, so the first reveal button is that of side A. It is drawn with
    // a shortened path but must reveal the full one.
    click_nth(f, "\U0001F4C2", 0);
    EXPECT_EQ(f.feed->revealed, (std::vector<fs::path>{long_a}));
    ASSERT_TRUE(f.ui.click(*f.app, "Compare"));
    auto* c = std::get_if<page::Comparing>(&f.app->page);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->a, long_a);
    EXPECT_EQ(c->b, "/p/b");
}

TEST(DupPanel, HeadingsWhereTheyBelong) {
    struct Case {
        const char* what;
        bool near, folders, files;
        std::vector<const char*> shown, hidden;
    };
    // The heading over the file groups depends on the folder groups: they bring it in, to separate
    // two lists of copies, while pairs above do not. File groups alone need no heading.
    const Case cases[] = {
        {"file groups only",
         false,
         false,
         true,
         {},
         {"Near-duplicate projects", "Duplicate folders", "Duplicate files"}},
        {"pairs and file groups",
         true,
         false,
         true,
         {"Near-duplicate projects"},
         {"Duplicate folders", "Duplicate files"}},
        {"folder groups only",
         false,
         true,
         false,
         {"Duplicate folders"},
         {"Near-duplicate projects", "Duplicate files"}},
        {"folder and file groups",
         false,
         true,
         true,
         {"Duplicate folders", "Duplicate files"},
         {"Near-duplicate projects"}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so no search or setting carries over.
        AppFixture f;
        start_search(f);
        DupReport r;
        if (c.near) r.near_pairs = {pair_of("/p/a", "/p/b")};
        if (c.folders) r.folder_groups = {folders_of(10, {"/d/a", "/d/b"}, 0)};
        if (c.files) r.file_groups = {files_of(10, {"/f/a", "/f/b"})};
        finish_search(f, r);
        for (const char* t : c.shown) EXPECT_TRUE(f.ui.has_text(t)) << c.what << ": " << t;
        for (const char* t : c.hidden) EXPECT_FALSE(f.ui.has_text(t)) << c.what << ": " << t;
        if (!c.near && !c.folders) {
            const long from =
                order_of(f.ui, "From 0 files. The recommended copy to keep is marked.");
            // The next widget recorded after the summary sentence is the group's title, so nothing
            // at all is drawn between them, not just none of the three headings.
            EXPECT_EQ(order_of(f.ui, "2 copies"), from + 1) << "the list begins with the group";
        }
    }
}

TEST(DupPanel, IndicesAfterAHideAndTheNothingFoundSentence) {
    AppFixture f;
    start_search(f);
    // Sizes differ so that the total tells which groups are left: 300 + 200 + 100 = 600 at first,
    // 300 without the first group, 200 when the last is gone too.
    finish_search(f,
                  {.file_groups = {files_of(300, {"/a/1", "/a/2"}), files_of(200, {"/b/1", "/b/2"}),
                                   files_of(100, {"/c/1", "/c/2"})},
                   .files_reclaimable = 600});
    click_nth(f, "Ignore", 0);
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text("/a/1"));
    EXPECT_TRUE(f.ui.has_text("300 B reclaimable")) << f.ui.dump();
    EXPECT_EQ(count_of(f.ui, "Ignore"), 2u);
    // The shown position is 1 but the group was the third in the report. A button that used a
    // stale index would hide "/b" instead of "/c".
    click_nth(f, "Ignore", 1); // now the last group's button
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("/b/1"));
    EXPECT_FALSE(f.ui.has_text("/c/1"));
    EXPECT_TRUE(f.ui.has_text("200 B reclaimable"));
    // Hiding the last group left gives the same sentence as a search that found nothing. The
    // report set no file count, hence the 0.
    click_nth(f, "Ignore", 0);
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("No duplicates among 0 files (those under 1 MB are skipped)."))
        << f.ui.dump();
}

TEST(DupResultsList, ButtonsPostTheirActions) {
    // The list is drawn on its own, without the app, so the action stays in `pending` for the test
    // to read instead of being carried out.
    UiHarness ui;
    const DupReport r{.file_groups = {files_of(10, {"/f/a", "/f/b", "/f/c"})},
                      .folder_groups = {folders_of(10, {"/d/a", "/d/b"}, 0)}};
    PendingAction pending;
    auto draw = [&] {
        // The place and size are fixed, so the positions read from one frame still hold in the
        // next.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(430, 600));
        ImGui::Begin("list");
        dup_results_list(ImGui::GetContentRegionAvail().x, r, pending);
        ImGui::End();
    };
    ui.frame(draw);
    const std::vector<const ui::Drawn*> bins = all_of(ui, "\U0001F5D1");
    // One for the folder copy and two for the file copies; the kept copy of each group has none.
    ASSERT_EQ(bins.size(), 3u);
    struct Expect {
        std::size_t bin;
        Action action;
    };
    // Folder groups come first. Members are counted with the kept copy at 0, so the first
    // wastebasket of a group stands for member 1.
    for (const Expect& e :
         {Expect{0, act::AskDeleteFolderCopy{0, 1}}, Expect{1, act::AskDeleteCopy{0, 1}},
          Expect{2, act::AskDeleteCopy{0, 2}}}) {
        // Without this the action of the previous round could pass for this one.
        pending.reset();
        const ui::Drawn d = *all_of(ui, "\U0001F5D1")[e.bin];
        ui.move_mouse((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2);
        ui.frame(draw);
        ui.mouse_down(0, true);
        ui.frame(draw);
        ui.mouse_down(0, false);
        ui.frame(draw);
        ASSERT_TRUE(pending) << e.bin;
        // Compares the kind of action first; the two branches below then read only the fields of
        // the kind that was posted.
        EXPECT_EQ(pending->index(), e.action.index()) << e.bin;
        if (auto* a = std::get_if<act::AskDeleteCopy>(&*pending)) {
            EXPECT_EQ(a->group, std::get<act::AskDeleteCopy>(e.action).group);
            EXPECT_EQ(a->member, std::get<act::AskDeleteCopy>(e.action).member);
        }
        if (auto* a = std::get_if<act::AskDeleteFolderCopy>(&*pending)) {
            EXPECT_EQ(a->member, std::get<act::AskDeleteFolderCopy>(e.action).member);
        }
    }
}

TEST(DupResultsList, DrawsOnlyWhatIsInViewAtTheHeightOfTheWhole) {
    UiHarness ui;
    DupReport r;
    // 3000 groups are far more than a window 400 pixels high can show, so drawing them all would
    // be plain in the count below.
    for (u64 i = 0; i < 3000; ++i)
        r.file_groups.push_back(
            files_of(1000 + i, {fmt::format("/g/{}/a", i), fmt::format("/g/{}/b", i)}));
    PendingAction pending;
    bool to_bottom = false;
    float start = 0, end = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(430, 400));
        ImGui::Begin("list");
        ImGui::BeginChild("##scroll", ImVec2(0, 0), false);
        // Runs inside the child, because that is the window that scrolls.
        if (to_bottom) ImGui::SetScrollY(ImGui::GetScrollMaxY());
        start = ImGui::GetCursorPosY();
        dup_results_list(ImGui::GetContentRegionAvail().x, r, pending);
        // ImGui moves the cursor on past the spacing that follows an item; taking it off gives the
        // bottom of the list itself.
        end = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
        ImGui::EndChild();
        ImGui::End();
    };
    ui.frame(draw);
    ui.frame(draw);
    const std::size_t drawn = count_of(ui, "2 copies");
    EXPECT_GT(drawn, 3u);
    EXPECT_LT(drawn, 30u) << "only the rows in view";
    EXPECT_TRUE(ui.has_text("/g/0/a"));
    // Group i starts i whole group heights down: the height drawn and the height skipped agree.
    const std::vector<const ui::Drawn*> titles = all_of(ui, "2 copies");
    // The distance between two titles is one whole group with its gap. An error of even a
    // thousandth of a pixel in each skipped group would add up to 3 pixels over 3000 and fail the
    // check.
    const float step = titles[1]->min.y - titles[0]->min.y;
    EXPECT_NEAR(end - start, step * 3000, 1.0f);

    // ImGui applies a new scroll position at the next frame, so the second of these frames is the
    // one drawn at the bottom.
    to_bottom = true;
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_FALSE(ui.has_text("/g/0/a"));
    ASSERT_TRUE(ui.has_text("/g/2999/b")) << ui.dump();
    const ui::Drawn* last = ui.find("/g/2999/b");
    // The last row must lie wholly inside the 400 pixels and within the lowest 100, so the skipped
    // height leaves neither a cut-off row nor a gap at the end.
    EXPECT_LE(last->max.y, 400.0f);
    EXPECT_GT(last->min.y, 300.0f) << "the last row ends the list";
}

TEST(DupPanel, ControlCharactersInNamesAreDrawnVisibleAndKeptForTheirActions) {
    AppFixture f;
    start_search(f);
    // A line break in a file's name and a tab in a folder's: drawn as they are, they would break
    // the row or shift its text.
    DupReport r{.file_groups = {files_of(1024, {"/f/new\nline.bin", "/f/keep.bin"})},
                .near_pairs = {pair_of("/p/a\tb", "/p/b")},
                .files_reclaimable = 1024,
                .files_scanned = 2};
    finish_search(f, r);
    EXPECT_TRUE(f.ui.has_text("/f/new\uFFFDline.bin")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("/p/a\uFFFDb")) << f.ui.dump();
    // Looks at everything drawn in the frame, not just the two rows.
    for (const ui::Drawn& d : f.ui.drawn())
        EXPECT_EQ(d.text.find_first_of("\n\t"), std::string::npos) << d.text;
    // The buttons still name the files by their bytes.
    click_nth(f, "\U0001F4C2", 0);
    // The pair is drawn first, so button 0 is its side A, and the path still holds the tab and not
    // the replacement character shown on screen.
    EXPECT_EQ(f.feed->revealed, (std::vector<fs::path>{"/p/a\tb"}));
}
