// The project's lock: one holder at a time in any process, the ".twk" it made taken away again,
// and nothing reached through a link.
#include "projects/project_lock.hpp"

#include "support/child_process.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

platform::OpenFolder held(const fs::path& p) {
    std::optional<platform::OpenFolder> f = platform::open_folder(p.native());
    EXPECT_TRUE(f) << p;
    return std::move(*f);
}

std::string lock_text(const platform::OpenFolder& f, double wait = 0) {
    Result<ProjectLock> lock = lock_project(f, wait);
    return lock ? std::string("ok") : lock.error().text;
}

} // namespace

TEST(ProjectLock, OneHolderAtATimeThenTheNext) {
    TempTree t{{"v1/a", 1}};
    const platform::OpenFolder project = held(t.root);
    {
        Result<ProjectLock> first = lock_project(project, 0);
        ASSERT_TRUE(first) << first.error().text;
        EXPECT_TRUE(first.value().made_twk());
        // Another open of the lock file, as another window's job makes, waits and gives up.
        EXPECT_EQ(lock_text(held(t.root), 0.2), project_busy_text);
    }
    // Let go: the next one takes it, and finds the ".twk" already there.
    Result<ProjectLock> next = lock_project(project, 0);
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_FALSE(next.value().made_twk());
    EXPECT_TRUE(fs::is_regular_file(t.path(".twk/project.lock")));
}

// A waiting job gets the lock once the holder lets go within its wait.
TEST(ProjectLock, AWaitingJobTakesItWhenTheHolderLetsGo) {
    TempTree t{{"v1/a", 1}};
    std::optional<Result<ProjectLock>> first(lock_project(held(t.root), 0));
    ASSERT_TRUE(first->ok());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.reset();
    });
    EXPECT_EQ(lock_text(held(t.root), 30), "ok");
    release.join();
}

// In another process the same: flock is per open file, so a second process is held off too.
TEST(ProjectLock, AnotherProcessIsHeldOff) {
    TempTree t{{"v1/a", 1}};
    Result<ProjectLock> mine = lock_project(held(t.root), 0);
    ASSERT_TRUE(mine);
    std::optional<std::string> theirs = in_child_process(
        [] { return true; },
        [&]() -> std::optional<std::string> { return lock_text(held(t.root), 0.1); });
    ASSERT_TRUE(theirs);
    EXPECT_EQ(*theirs, project_busy_text);
}

// The ".twk" made for the lock goes again with its lock file; a waiting job that had opened the
// removed file takes the lock on a file at the name.
TEST(ProjectLock, AMadeTwkIsRemovedAndAWaiterLocksTheFileAtTheName) {
    TempTree t{{"v1/a", 1}};
    const platform::OpenFolder project = held(t.root);
    Result<ProjectLock> lock = lock_project(project, 0);
    ASSERT_TRUE(lock && lock.value().made_twk());
    std::optional<Result<ProjectLock>> waiter;
    std::thread wait([&] { waiter.emplace(lock_project(held(t.root), 30)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    remove_made_twk(project, std::move(lock).value());
    wait.join();
    ASSERT_TRUE(waiter && waiter->ok()) << waiter->error().text;
    // The waiter's lock file is the one at the name: a third job is held off by it.
    EXPECT_TRUE(fs::is_regular_file(t.path(".twk/project.lock")));
    EXPECT_EQ(lock_text(held(t.root)), project_busy_text);
    waiter.reset();
    // A ".twk" holding anything else stays.
    fs::remove_all(t.path(".twk"));
    Result<ProjectLock> made = lock_project(project, 0);
    ASSERT_TRUE(made);
    std::ofstream(t.path(".twk/project.json")) << "{}";
    remove_made_twk(project, std::move(made).value());
    EXPECT_TRUE(fs::is_regular_file(t.path(".twk/project.json")));
    EXPECT_FALSE(fs::exists(t.path(".twk/project.lock")));
}

TEST(ProjectLock, NothingIsReachedThroughALink) {
    struct Case {
        const char* what;
        void (*make)(const TempTree&);
        const char* error;
    };
    const Case cases[] = {
        {"a .twk that is a link",
         [](const TempTree& t) { fs::create_directory_symlink(t.path("elsewhere"), t.path("p/.twk")); },
         "create .twk folder: Not a directory"},
        {"a .twk that is a file",
         [](const TempTree& t) { std::ofstream(t.path("p/.twk")) << "x"; },
         "create .twk folder: Not a directory"},
        {"a lock file that is a link",
         [](const TempTree& t) {
             fs::create_directory(t.path("p/.twk"));
             fs::create_symlink(t.path("elsewhere/lock"), t.path("p/.twk/project.lock"));
         },
         "lock project: Too many levels of symbolic links"},
        {"a lock file that is a folder",
         [](const TempTree& t) { fs::create_directories(t.path("p/.twk/project.lock")); },
         "lock project: Is a directory"},
    };
    for (const Case& c : cases) {
        TempTree t{{"p/v1/a", 1}, {"elsewhere/lock", 4}};
        c.make(t);
        const auto outside = tree_snapshot(t.path("elsewhere"));
        EXPECT_EQ(lock_text(held(t.path("p"))), c.error) << c.what;
        EXPECT_EQ(tree_snapshot(t.path("elsewhere")), outside) << c.what;
    }
}
