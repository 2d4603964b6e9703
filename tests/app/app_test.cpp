/*
 * Checks the state an App starts in and two paths from a job's result to what is shown. The
 * fixture builds the App from whatever files are saved at that moment, so a test that needs a
 * stored setting saves it before making the fixture. Scans go to a feed that records them, and the
 * test supplies the tree itself. The version comparison is the exception: it runs the default
 * service on real temporary folders.
 */
#include "app/settings.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"
#include "views/views.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

TEST(AppCreate, WithNoFilesEverythingIsAtItsDefaults) {
    AppFixture f;
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    EXPECT_TRUE(f.app->recent.empty());
    EXPECT_EQ(f.app->settings, Settings{});
    EXPECT_TRUE(f.app->use_ignore_files);
    EXPECT_TRUE(f.app->project_view);
    // 100 MiB: 100 * 1,048,576 bytes.
    EXPECT_EQ(f.app->git_size_limit, 104'857'600u);
    EXPECT_FALSE(f.app->on_home); // the first frame notices the home page
    f.ui.run(*f.app);
    EXPECT_TRUE(f.app->on_home);
}

TEST(AppCreate, DarkPreferenceWinsOverALightSystemWithoutAsking) {
    Settings s;
    s.theme_pref = 2;
    Settings::save(s);
    AppFixture f;
    EXPECT_FALSE(f.app->is_light);
    EXPECT_EQ(f.feed->system_reads, 0);
}

TEST(AppCreate, AStartupPathOpensOnTheScanningPageAndIsRemembered) {
    AppFixture f(StartupRequest{.path = fs::path("/data/photos")});
    auto* s = std::get_if<page::Scanning>(&f.app->page);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->path, "/data/photos");
    // The feed has recorded the scan but delivered no tree, so the page stays on Scanning and the
    // folder need not exist.
    ASSERT_EQ(f.feed->scans.size(), 1u);
    ASSERT_EQ(f.app->recent.size(), 1u);
    EXPECT_EQ(f.app->recent[0], RecentEntry::folder("/data/photos"));
    ASSERT_EQ(f.app->back_stack.size(), 1u);
    EXPECT_EQ(f.app->back_stack[0], HistoryLocation{hist::Home{}});
    // The recent list was written, and a new App reads it back.
    AppFixture again;
    EXPECT_EQ(again.app->recent, f.app->recent);
}

TEST(AppServices, TheVersionComparisonSpawnerRunsTheJobOnBothFolders) {
    TempTree reference{{"kept.txt", 4}, {"gone.txt", 2}};
    TempTree version{{"kept.txt", 4}, {"new.txt", 3}};
    VersionCompareJob job = default_services().spawn_version_compare(reference.root, version.root);
    Recv<CompareMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    // `kept.txt` has 4 bytes on both sides and gets no entry, which leaves the two one-sided
    // files.
    ASSERT_EQ(got.value->entries.size(), 2u);
    EXPECT_EQ(got.value->entries[0].path, "gone.txt");
    EXPECT_EQ(got.value->entries[0].kind, ChangeKind::Removed);
    EXPECT_EQ(got.value->entries[1].path, "new.txt");
    EXPECT_EQ(got.value->entries[1].kind, ChangeKind::Added);
}

TEST(ScanRoad, AScanThatRanOutOfDescriptorsSaysSoOnTheViewOfItsTree) {
    AppFixture f(StartupRequest{.path = fs::path("/data/photos")});
    ASSERT_EQ(f.feed->scans.size(), 1u);
    // Set before the scan finishes, so the count of 3 is there to be carried into the view and its
    // status line.
    f.feed->scans.back().progress->out_of_descriptors = 3;
    f.finish_scan(Node("/data/photos", 5, true, 0, {Node("a.bin", 5, false, 0)}));
    f.run_until([&] { return std::holds_alternative<page::ScanView>(f.app->page); });
    auto* v = std::get_if<page::ScanView>(&f.app->page);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->out_of_descriptors, 3u);
    EXPECT_EQ(status_line(f.app->page, std::nullopt).text,
              "The scan ran out of open files: 3 folders could not be opened and are missing "
              "from the sizes.");
}
