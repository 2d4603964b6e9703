#include "dup_fixture.hpp"
#include "dups/dup_finder.hpp"
#include "support/child_process.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace twk;
using test::TempTree;

namespace {

// Two copies of a folder and a third folder holding one copy of a file of theirs.
struct Fixture {
    TempTree t{{"A/f.bin", 1000}, {"A/g.bin", 3000}, {"B/f.bin", 1000},
               {"B/g.bin", 3000}, {"C/g.bin", 3000}, {"C/h.bin", 5}};
    Fixture() { test::same_times(t.root); }
    std::vector<DupRoot> roots() const { return {test::listed_root(t.root)}; }
};

std::size_t cache_entries() {
    std::optional<std::filesystem::path> p = hash_cache_path();
    if (!p || !std::filesystem::exists(*p)) return 0;
    return load_hash_cache().size();
}

// Blocks the job at one step until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;

    void arrive_and_wait() {
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    }
    void wait_reached() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reached; });
    }
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

} // namespace

TEST(DupFinder, StagesInOrderAndOneReport) {
    Fixture f;
    std::vector<std::pair<std::string, u64>> steps; // written on the job thread, read after
    DupFinderHooks hooks;
    hooks.before = [&](std::string_view step, DupProgress& p) {
        steps.emplace_back(step, p.phase.load());
    };
    DupFinderJob job = spawn_duplicate_finder(f.roots(), 0, 0.7f, false, std::move(hooks));
    Recv<DupReport> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    // The only message: the channel closes when the job ends.
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, u64>>{
                         {"files", 0}, {"folders", 3}, {"near", 5}, {"save", 7}}));
    EXPECT_EQ(job.progress->phase.load(), 7u);
    const DupReport& r = *got.value;
    EXPECT_EQ(r.files_scanned, 6u);
    ASSERT_EQ(r.folder_groups.size(), 1u);
    // {A/g, B/g, C/g} keeps C's copy beside the kept folder A; {A/f, B/f} went with B.
    ASSERT_EQ(r.file_groups.size(), 1u);
    EXPECT_EQ(r.file_groups[0].members.size(), 2u);
    EXPECT_EQ(r.groups_inside_folders, 1u);
    EXPECT_GT(cache_entries(), 0u);
}

TEST(DupFinder, AStopStillSavesTheCacheAndSendsWhatIsConfirmed) {
    Fixture f;
    DupFinderHooks hooks;
    hooks.before = [](std::string_view step, DupProgress& p) {
        if (step == "folders") p.stop.store(true);
    };
    DupFinderJob job = spawn_duplicate_finder(f.roots(), 0, 0.7f, false, std::move(hooks));
    Recv<DupReport> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(job.progress->phase.load(), 3u);
    EXPECT_TRUE(got.value->folder_groups.empty());
    EXPECT_EQ(got.value->file_groups.size(), 2u);
    EXPECT_GT(cache_entries(), 0u);
}

TEST(DupFinder, ACancelledRunStillSavesTheCache) {
    Fixture f;
    Gate gate;
    std::promise<void> finished;
    DupFinderHooks hooks;
    hooks.before = [&](std::string_view step, DupProgress&) {
        if (step == "folders") gate.arrive_and_wait();
    };
    hooks.finished = [&] { finished.set_value(); };
    DupFinderJob job = spawn_duplicate_finder(f.roots(), 0, 0.7f, false, std::move(hooks));
    gate.wait_reached();
    // What the App does on cancel: stop, then forget the receiver and the progress.
    job.progress->stop.store(true);
    job = {};
    gate.release();
    finished.get_future().wait();
    EXPECT_GT(cache_entries(), 0u);
}

TEST(DupFinder, LocationsWithoutFilesEndInPhaseSeven) {
    TempTree t{{"empty/", 0}, {"also/empty/", 0}};
    DupFinderJob job = spawn_duplicate_finder(
        {test::listed_root(t.path("empty")), test::listed_root(t.path("also"))}, 0, 0.7f, true);
    Recv<DupReport> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(*got.value, DupReport{});
    EXPECT_EQ(job.progress->phase.load(), 7u);
}

TEST(DupFinder, ALocationGivenAgainThroughALinkIsSearchedOnce) {
    Fixture f;
    TempTree links;
    std::filesystem::create_directory_symlink(f.t.root, links.path("again"));
    std::filesystem::create_directory_symlink(f.t.path("A"), links.path("inner"));
    // The link to a folder inside the first location goes, wherever it stands in the list.
    std::vector<DupRoot> roots = {test::listed_root(links.path("inner")), f.roots()[0],
                                  test::listed_root(links.path("again"))};
    EXPECT_EQ(searchable_roots(roots).size(), 1u);
    EXPECT_EQ(searchable_roots(roots)[0].path, f.t.root);

    DupFinderJob job = spawn_duplicate_finder(roots, 0, 0.7f, false);
    Recv<DupReport> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(got.value->files_scanned, 6u);
    ASSERT_EQ(got.value->folder_groups.size(), 1u);
    for (const DupFolderMember& m : got.value->folder_groups[0].members)
        EXPECT_EQ(m.path.parent_path(), f.t.root);
}

TEST(DupFinder, AFailedRunStillSavesTheCacheAndSendsTheReportSoFar) {
    Fixture f;
    DupFinderHooks hooks;
    hooks.before = [](std::string_view step, DupProgress&) {
        if (step == "near") throw std::runtime_error("out of memory");
    };
    DupFinderJob job = spawn_duplicate_finder(f.roots(), 0, 0.7f, false, std::move(hooks));
    Recv<DupReport> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    // What the folders stage left: its group and the pruned file groups.
    EXPECT_EQ(got.value->folder_groups.size(), 1u);
    EXPECT_EQ(got.value->file_groups.size(), 1u);
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
    EXPECT_GT(cache_entries(), 0u);

    // A failure before any stage finished sends an empty report.
    DupFinderHooks early;
    early.before = [](std::string_view step, DupProgress&) {
        if (step == "files") throw std::runtime_error("out of memory");
    };
    DupFinderJob first = spawn_duplicate_finder(f.roots(), 0, 0.7f, false, std::move(early));
    Recv<DupReport> none = first.rx.recv();
    ASSERT_EQ(none.status, RecvStatus::Message);
    EXPECT_EQ(*none.value, DupReport{});
}

TEST(DupFinder, AFinderWhoseThreadCannotStartSendsNoReport) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child forked from threads";
#endif
    // An empty report would read as "no duplicates" for a search that never ran; the closed
    // channel is what tells the page and the command line that it failed.
    Fixture f;
    std::optional<std::string> got = test::without_new_threads([&] {
        DupFinderJob job = spawn_duplicate_finder(f.roots(), 0, 0.7f, false);
        return std::string(job.rx.recv().status == RecvStatus::Closed ? "closed" : "a report");
    });
    EXPECT_EQ(got, "closed");
}

// A suite of its own, so it runs in a process that has started no threads before: a forked
// child inherits the records of its parent's threads without the threads.
TEST(DupFinderExit, TheProcessEndsCleanlyWhileAFinderRuns) {
    // Forked, so the tree made here is removed by this process when the child has ended.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempTree t;
    for (int i = 0; i < 60; ++i)
        t.add({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin",
               static_cast<u64>(262145 + i % 3)});
    const DupRoot root = test::listed_root(t.root);
    EXPECT_EXIT(
        {
            std::promise<void> started;
            DupFinderHooks hooks;
            hooks.before = [&](std::string_view step, DupProgress&) {
                if (step == "files") started.set_value();
            };
            DupFinderJob job = spawn_duplicate_finder({root}, 0, 0.7f, false, hooks);
            started.get_future().wait();
            std::exit(0); // as the window's close does, with the finder at work
        },
        ::testing::ExitedWithCode(0), "");
}
