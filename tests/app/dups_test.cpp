// The duplicate finder's road through the App: the search in the viewed folder, re-runs after a
// setting changed, stop against cancel, hiding results, a finder that dies, and the search
// across locations from its scans to the finder, with jobs delivered by the test.
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace twk;
using namespace twk::test;

namespace {

// Opens "/root" as a finished scan without touching the disk. An ASSERT in a helper returns only
// from the helper, so the calling test goes on after a failure here.
void show_scan(AppFixture& f) {
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
    ASSERT_TRUE(std::holds_alternative<page::ScanView>(f.app->page));
}

// With two members, one of them kept, the reclaimable bytes equal the size of one copy, so one
// number fills both fields.
DupFileGroup file_group(u64 reclaimable) {
    return {.members = {{.path = "/r/a", .keep = true}, {.path = "/r/b"}},
            .size = reclaimable,
            .reclaimable = reclaimable};
}

// The total is passed on its own and not summed up, so a test can hand over one that is smaller
// than its groups.
DupReport report_of(std::vector<DupFileGroup> files, u64 files_reclaimable) {
    return {.file_groups = std::move(files), .files_reclaimable = files_reclaimable};
}

// Finishes the newest finder with the report.
void deliver(AppFixture& f, DupReport report) {
    // The report reaches the App only when the frame on the next line polls the channel. At least
    // one finder must have been started.
    f.feed->finders.back().tx.send(std::move(report));
    f.ui.run(*f.app);
}

// std::get throws unless the search has finished, so use it after deliver() or after checking for
// DupsDone.
DupsDone& done(AppFixture& f) {
    return std::get<DupsDone>(f.app->dups);
}

} // namespace

// Checks what a search hands to the finder (root, subtree and settings), what the App remembers
// meanwhile, and that a second search takes the place of the first.
TEST(DupsInView, SearchesTheViewedFolderWithTheSettings) {
    AppFixture f;
    show_scan(f);
    // The settings are written directly, not through actions, so nothing is set off before the
    // search starts.
    f.app->settings.min_dup_bytes = 5;
    f.app->settings.min_near = 0.9f;
    f.app->settings.quick_dup = false;
    // Goes into the first child, docs, so that the viewed folder and the scanned root differ in
    // the checks below.
    f.app->handle_action(act::EnterFolder{{0}});
    FakeClock::now = 500;
    f.app->handle_action(act::FindDuplicatesInView{});

    ASSERT_EQ(f.feed->finders.size(), 1u);
    // Not used after the second search, which adds an entry to `finders` and may move the others.
    const ScanFeed::Finder& job = f.feed->finders[0];
    ASSERT_EQ(job.roots.size(), 1u);
    EXPECT_EQ(job.roots[0].path, "/root/docs");
    ASSERT_TRUE(job.roots[0].tree);
    // Compared by value: the finder gets the subtree of docs, not the tree of the whole scan.
    EXPECT_EQ(*job.roots[0].tree, sample_tree().children[0]);
    EXPECT_EQ(job.settings.min_bytes, 5u);
    EXPECT_EQ(job.settings.near_threshold, 0.9f);
    EXPECT_FALSE(job.settings.quick);
    auto* running = std::get_if<DupsRunning>(&f.app->dups);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->label, "/root/docs");
    // A deletion finds its way down from the scanned folder, not from the viewed one.
    EXPECT_EQ(running->scanned_roots, std::vector<fs::path>{"/root"});
    EXPECT_EQ(running->started, 500);
    EXPECT_TRUE(f.app->show_duplicates);

    // A second search stops the first one and replaces it.
    f.app->handle_action(act::FindDuplicatesInView{});
    // The replaced finder is only asked to stop, through the progress object it shares with the
    // App. Its entry stays in the feed, so the new one is the second.
    EXPECT_TRUE(f.feed->finders[0].progress->stop.load());
    EXPECT_EQ(f.feed->finders.size(), 2u);
    deliver(f, report_of({file_group(7)}, 7));
    EXPECT_EQ(done(f).label, "/root/docs");
    // The label and the scanned roots have to pass from the running state to the finished one,
    // since a later deletion reads them from there.
    EXPECT_EQ(done(f).scanned_roots, std::vector<fs::path>{"/root"});
    EXPECT_EQ(done(f).report.files_reclaimable, 7u);
}

TEST(DupsInView, OnlyOnAFinishedScanView) {
    AppFixture f;
    f.app->handle_action(act::FindDuplicatesInView{}); // the home page
    show_scan(f);
    auto [tx, rx] = make_channel<ScanMsg>();
    // The view has its tree and a rescan at the same time. No frame runs before the next action,
    // so the rescan is still in place when the search is asked for.
    std::get<page::ScanView>(f.app->page).rescan =
        page::RunningScan{std::nullopt, std::move(rx), 0, std::make_shared<JobProgress>()};
    f.app->handle_action(act::FindDuplicatesInView{}); // a cached view still being rescanned
    EXPECT_TRUE(f.feed->finders.empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
}

// The actions change the settings, but a search runs again only if one is in use, the value really
// differs and settle_settings has been called.
TEST(DupsInView, AChangedSettingRunsTheSearchAgainAndAnEqualOneDoesNothing) {
    AppFixture f;
    show_scan(f);
    f.app->settings.min_dup_bytes = 1048576;
    f.app->settings.min_near = 0.7f;
    f.app->handle_action(act::SetMinDuplicateSize{1048576});
    // 0.7005 differs from 0.7 by only 0.0005 and has to count as the same threshold. Otherwise
    // tiny movements of the control would start new searches.
    f.app->handle_action(act::SetNearDuplicateThreshold{0.7005f});
    EXPECT_TRUE(f.feed->finders.empty()) << "no search in use: nothing to run again";

    f.app->handle_action(act::FindDuplicatesInView{});
    deliver(f, report_of({}, 0));
    f.app->handle_action(act::SetMinDuplicateSize{1048576});
    f.app->handle_action(act::SetNearDuplicateThreshold{0.7005f});
    EXPECT_EQ(f.feed->finders.size(), 1u);
    // A changed setting runs the search again once the control is let go, as a frame ends.
    f.app->handle_action(act::SetMinDuplicateSize{0});
    // No frame runs between the action and this line, so the test calls the end-of-frame step
    // itself.
    f.app->settle_settings(false);
    ASSERT_EQ(f.feed->finders.size(), 2u);
    EXPECT_EQ(f.feed->finders[1].settings.min_bytes, 0u);
    // The second finder has not reported yet, so this change meets a search that is still running
    // and has to start a third one all the same.
    f.app->handle_action(act::SetNearDuplicateThreshold{0.5f});
    f.app->settle_settings(false);
    ASSERT_EQ(f.feed->finders.size(), 3u);
    EXPECT_EQ(f.feed->finders[2].settings.near_threshold, 0.5f);
    EXPECT_TRUE(std::holds_alternative<DupsRunning>(f.app->dups));
}

// Stop and cancel raise the same flag for the finder. They differ in the App's state: after a stop
// it still waits for the report, after a cancel it has given the search up.
TEST(DupsInView, StopReportsWhatIsFoundAndCancelDropsIt) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::FindDuplicatesInView{});
    f.app->handle_action(act::StopContentChecks{});
    EXPECT_TRUE(f.feed->finders[0].progress->stop.load());
    EXPECT_TRUE(std::holds_alternative<DupsRunning>(f.app->dups)) << "the report is still to come";
    deliver(f, report_of({file_group(3)}, 3));
    EXPECT_EQ(done(f).report.file_groups.size(), 1u);
    f.app->handle_action(act::StopContentChecks{}); // nothing running: nothing happens
    EXPECT_TRUE(std::holds_alternative<DupsDone>(f.app->dups));

    f.app->handle_action(act::FindDuplicatesInView{});
    f.app->handle_action(act::CancelDuplicateFinder{});
    // Index 1 is the second search; the first one has already delivered its report.
    EXPECT_TRUE(f.feed->finders[1].progress->stop.load());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
    EXPECT_FALSE(f.app->show_duplicates);
    deliver(f, report_of({file_group(3)}, 3)); // a late report has nobody to go to
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
    // Cancelling closes the results but leaves the scan view where it was.
    EXPECT_TRUE(std::holds_alternative<page::ScanView>(f.app->page));
}

TEST(DupsInView, AFinderThatEndsWithoutAReportEndsTheSearch) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::FindDuplicatesInView{});
    // The channel is open and empty here, which has to read as still running and not as ended.
    f.ui.run(*f.app);
    EXPECT_TRUE(f.app->frame_wants_repaint) << "a running search asks for frames";
    f.feed->finders[0].tx.close();
    f.ui.run(*f.app);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
    EXPECT_FALSE(f.app->show_duplicates);
    // One more frame without a search, to see that the repaint requests stop with it.
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->frame_wants_repaint);
}

TEST(DupResults, HidingTakesTheBytesOffTheTotalsButNeverBelowZero) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::HideDuplicateGroup{0}); // no results: nothing happens
    f.app->handle_action(act::FindDuplicatesInView{});
    // The groups add up to 159 while the total says 120. So 120 - 100 = 20 is left for the second
    // group's 50 bytes, and the result has to stop at 0 instead of wrapping around as an unsigned
    // number.
    DupReport r = report_of({file_group(100), file_group(50), file_group(9)}, 120);
    // The folders are set up the same way: 72 - 5 = 67, then 67 - 70 has to stop at 0.
    r.folder_groups = {{.reclaimable = 70}, {.reclaimable = 5}};
    r.folders_reclaimable = 72;
    r.near_pairs = {{.path_a = "/p/1"}, {.path_a = "/p/2"}};
    deliver(f, r);

    f.app->handle_action(act::HideDuplicateGroup{0});
    EXPECT_EQ(done(f).report.files_reclaimable, 20u);
    // Positions move up after each removal, so index 0 now names what was the second group.
    f.app->handle_action(act::HideDuplicateGroup{0}); // the 50-byte group, more than is left
    EXPECT_EQ(done(f).report.files_reclaimable, 0u);
    ASSERT_EQ(done(f).report.file_groups.size(), 1u);
    EXPECT_EQ(done(f).report.file_groups[0].reclaimable, 9u);
    f.app->handle_action(act::HideDuplicateGroup{1}); // past the end
    EXPECT_EQ(done(f).report.file_groups.size(), 1u);

    // Hiding the last group first leaves the other at index 0 for the next action.
    f.app->handle_action(act::HideDuplicateFolderGroup{1});
    EXPECT_EQ(done(f).report.folders_reclaimable, 67u);
    f.app->handle_action(act::HideDuplicateFolderGroup{0});
    EXPECT_EQ(done(f).report.folders_reclaimable, 0u);
    EXPECT_TRUE(done(f).report.folder_groups.empty());

    f.app->handle_action(act::HideNearDuplicatePair{0});
    ASSERT_EQ(done(f).report.near_pairs.size(), 1u);
    EXPECT_EQ(done(f).report.near_pairs[0].path_a, "/p/2");
    // Only one pair is left, so index 1 is past the end and nothing may change.
    f.app->handle_action(act::HideNearDuplicatePair{1});
    EXPECT_EQ(done(f).report.near_pairs.size(), 1u);
    EXPECT_EQ(done(f).report.files_reclaimable, 0u);
}

// Follows a search across locations through its two pages: LocationScan until each scan has
// delivered, then DuplicatesAcross with one finder over all the trees.
TEST(DupsAcross, TheLastLocationScanStartsTheFinderAndTheSecondStep) {
    AppFixture f;
    show_scan(f);
    f.app->settings.min_dup_bytes = 10;
    f.app->settings.min_near = 0.5f;
    f.app->settings.quick_dup = true;
    f.app->drives = DupSearchDialog{};
    FakeClock::now = 200;
    // The list is unsorted, names "/a" twice and has "/a/sub" inside "/a". It has to shrink to
    // "/a" and "/b/x", or the same files would be scanned twice and reported as copies of
    // themselves.
    f.app->handle_action(act::StartDuplicateSearch{{"/b/x", "/a", "/a/sub", "/a"}});
    EXPECT_FALSE(f.app->drives) << "the window closes";
    EXPECT_TRUE(f.app->show_duplicates);
    auto* l = std::get_if<page::LocationScan>(&f.app->page);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->locations, (std::vector<fs::path>{"/a", "/b/x"}));
    EXPECT_EQ(l->started, 200);
    ASSERT_EQ(f.feed->locations.size(), 2u);
    EXPECT_EQ(f.feed->locations[1].path, "/b/x");

    // The second location finishes first. The App has to keep its tree and wait, without starting
    // a finder on half of the data.
    f.feed->locations[1].tx.send(ScanMsg{sample_tree("/b/x")});
    f.ui.run(*f.app);
    EXPECT_TRUE(std::holds_alternative<page::LocationScan>(f.app->page));
    EXPECT_TRUE(f.feed->finders.empty());
    EXPECT_TRUE(f.app->frame_wants_repaint);

    FakeClock::now = 212.5;
    f.feed->locations[0].tx.send(ScanMsg{sample_tree("/a")});
    f.ui.run(*f.app);
    auto* d = std::get_if<page::DuplicatesAcross>(&f.app->page);
    ASSERT_TRUE(d) << f.ui.dump();
    EXPECT_EQ(d->locations, (std::vector<fs::path>{"/a", "/b/x"}));
    // 212.5 - 200 = 12.5 seconds, a value that float holds exactly, so the plain comparison works.
    EXPECT_EQ(d->scan_seconds, 12.5f);
    ASSERT_EQ(f.feed->finders.size(), 1u);
    const ScanFeed::Finder& job = f.feed->finders[0];
    ASSERT_EQ(job.roots.size(), 2u);
    // The roots keep the order of the locations, although the scans arrived the other way round.
    EXPECT_EQ(job.roots[0].path, "/a");
    EXPECT_EQ(*job.roots[0].tree, sample_tree("/a"));
    EXPECT_EQ(job.roots[1].path, "/b/x");
    EXPECT_EQ(job.settings.min_bytes, 10u);
    EXPECT_EQ(job.settings.near_threshold, 0.5f);
    EXPECT_TRUE(job.settings.quick);
    auto* running = std::get_if<DupsRunning>(&f.app->dups);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->label, "/a");
    EXPECT_EQ(running->scanned_roots, (std::vector<fs::path>{"/a", "/b/x"}));
    // The finder's time starts with the second step, not with the scans at 200.
    EXPECT_EQ(running->started, 212.5);
    EXPECT_TRUE(f.app->show_duplicates);

    // A changed setting searches the same locations again, from their scans.
    deliver(f, report_of({}, 0));
    f.app->handle_action(act::SetMinDuplicateSize{0});
    f.app->settle_settings(false);
    ASSERT_TRUE(std::holds_alternative<page::LocationScan>(f.app->page));
    // Two scans from the first round and two new ones: the locations are read again, and the old
    // results are dropped until those scans are in.
    EXPECT_EQ(f.feed->locations.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->dups));
}

TEST(DupsAcross, EmptyListsAndCancelling) {
    AppFixture f;
    // An empty list may neither leave the home page nor start a scan.
    f.app->handle_action(act::StartDuplicateSearch{{}});
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    EXPECT_TRUE(f.feed->locations.empty());

    f.app->handle_action(act::StartDuplicateSearch{{"/one", "/two"}});
    ASSERT_EQ(f.feed->locations.size(), 2u);
    // Starting again stops the first search's scans.
    f.app->handle_action(act::StartDuplicateSearch{{"/three"}});
    EXPECT_TRUE(f.feed->locations[0].progress->cancel.load());
    EXPECT_TRUE(f.feed->locations[1].progress->cancel.load());
    f.app->handle_action(act::CancelDuplicateSearch{});
    EXPECT_TRUE(f.feed->locations[2].progress->cancel.load());
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    EXPECT_FALSE(f.app->show_duplicates);
    // A result that arrives after the cancel must not bring the search back or start a finder.
    f.feed->locations[2].tx.send(ScanMsg{sample_tree("/three")});
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(f.feed->finders.empty());
}

TEST(DupsAcross, TheWindowStartsFromTheDrivesLastReadings) {
    // Builds its own App instead of using the fixture, so that the drive services are in place
    // from its creation.
    UiHarness ui;
    AppServices s = test_services();
    s.list_drives = [] { return std::vector<fs::path>{"/", "/mnt/full", "/mnt/net", "/mnt/new"}; };
    s.probe_drive = [](const fs::path& p) -> DriveReading {
        if (p == "/") return {SpaceInfo{1000, 400}, "", false};
        if (p == "/mnt/full") return {SpaceInfo{1000, 1000}, "", false};
        return {SpaceInfo{1000, 10}, "Share", true};
    };
    std::unique_ptr<App> app = App::create(ui.context(), {}, std::move(s));
    // "/mnt/new" is listed as a drive but left out here, so the dialog meets one without a
    // reading.
    const std::vector<fs::path> read{"/", "/mnt/full", "/mnt/net"};
    app->drive_refresher.refresh(read);
    // Three waits for the three drives asked for, so that their readings are in before the dialog
    // opens.
    for (int i = 0; i < 3; ++i) app->drive_refresher.wait();
    app->handle_action(act::OpenFindDuplicatesDialog{});
    ASSERT_TRUE(app->drives);
    // Only "/" starts out chosen. The full drive, the network share and the drive without a
    // reading do not, and the last flag follows the one in the share's reading.
    EXPECT_EQ(app->drives->drives, (std::vector<DriveChoice>{{"/", true, false},
                                                             {"/mnt/full", false, false},
                                                             {"/mnt/net", false, true},
                                                             {"/mnt/new", false, false}}));
    EXPECT_TRUE(app->drives->folders.empty());
}

TEST(DupsAcross, TwoRealFoldersThroughBothPages) {
    // Only one.jpg exists in both trees with the same size. The sizes 10 and 5000 each occur once,
    // so those files have no partner.
    TempTree a{{"one.jpg", 4096}, {"notes.txt", 10}};
    TempTree b{{"one.jpg", 4096}, {"other.bin", 5000}};
    AppFixture f;
    const AppServices real = default_services();
    // The fixture's hand-fed services are replaced by the real ones, so this test goes through
    // real scans and a real finder.
    f.app->services.start_location_scan = real.start_location_scan;
    f.app->services.spawn_duplicate_finder = real.spawn_duplicate_finder;
    f.app->settings.min_dup_bytes = 0;
    f.app->handle_action(act::StartDuplicateSearch{{a.root, b.root}});
    bool saw_step_one = false;
    // The scans and the finder run on their own threads; the frames poll them as the window does.
    for (int i = 0; i < 60000 && !std::holds_alternative<DupsDone>(f.app->dups); ++i) {
        // Looked at before the frame, because that frame may already take the App on to the second
        // page. The loop ends after 60000 rounds of at least a millisecond, so a search that hangs
        // fails the checks below instead of blocking the run.
        saw_step_one |= std::holds_alternative<page::LocationScan>(f.app->page);
        f.ui.run(*f.app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(saw_step_one);
    auto* d = std::get_if<page::DuplicatesAcross>(&f.app->page);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->locations.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<DupsDone>(f.app->dups));
    const DupReport& r = done(f).report;
    EXPECT_EQ(r.files_scanned, 4u);
    ASSERT_EQ(r.file_groups.size(), 1u);
    ASSERT_EQ(r.file_groups[0].members.size(), 2u);
    std::vector<fs::path> copies{r.file_groups[0].members[0].path,
                                 r.file_groups[0].members[1].path};
    // Neither the order of the members nor that of the two temporary roots is fixed, so both lists
    // are sorted before they are compared.
    std::sort(copies.begin(), copies.end());
    std::vector<fs::path> expected{a.path("one.jpg"), b.path("one.jpg")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected);
    // Two copies of 4096 bytes, one of which stays, leave 4096 to reclaim.
    EXPECT_EQ(r.files_reclaimable, 4096u);
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("4 kB reclaimable")) << f.ui.dump();
}
