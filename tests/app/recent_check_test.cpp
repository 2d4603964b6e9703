// The RECENT path checks: answers come from job threads, a hung path holds up no other entry
// and no caller, and a path without an answer counts as there.
#include "app/recent_check.hpp"

#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace twk;
using namespace twk::test;

namespace {

// A probe whose "/dead" path hangs, as on a mount whose server is gone, until released.
struct HangingProbe {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool check(const fs::path& p) {
        if (p == "/dead") {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return released; });
            return false;
        }
        return p != "/gone";
    }
    void release() {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }
};

} // namespace

TEST(RecentChecker, AHungPathHoldsUpNeitherTheCallerNorTheOtherEntries) {
    auto probe = std::make_shared<HangingProbe>();
    RecentChecker checker([probe](const fs::path& p) { return probe->check(p); });
    const std::vector<RecentEntry> list = {
        RecentEntry::folder("/dead"), RecentEntry::folder("/here"), RecentEntry::folder("/gone"),
        RecentEntry::compare("/here", "/gone"), RecentEntry::compare("/here", "/here")};
    checker.refresh(list); // returns while "/dead" hangs
    EXPECT_EQ(checker.flags(list), (std::vector<bool>{true, true, true, true, true}))
        << "nothing answered yet: every row stays usable";
    for (int i = 0; i < 20'000 && checker.flags(list)[2]; ++i) {
        checker.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(checker.flags(list), (std::vector<bool>{true, true, false, false, true}));
    EXPECT_TRUE(checker.busy());
    checker.refresh(list); // asking again while "/dead" hangs starts nothing new for it
    probe->release();
    for (int i = 0; i < 20'000 && checker.busy(); ++i) {
        checker.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(checker.busy());
    EXPECT_EQ(checker.flags(list), (std::vector<bool>{false, true, false, false, true}));
}

TEST(RecentChecker, EnteringTheHomePageChecksTheRowsOnAJob) {
    AppFixture f;
    TempTree here{{"a.txt", 1}};
    f.app->recent = {RecentEntry::folder(here.root), RecentEntry::folder(here.path("missing"))};
    f.ui.run(*f.app);
    f.run_until([&] { return !f.app->recent_checker.busy(); });
    f.ui.run(*f.app);
    EXPECT_EQ(f.app->recent_exists, (std::vector<bool>{true, false}));
}
