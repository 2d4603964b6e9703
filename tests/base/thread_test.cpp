#include "base/channel.hpp"
#include "base/thread.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>
#include <string>

using namespace twk;

TEST(JobThread, AThrowingBodyStillReportsThroughItsFailureHandler) {
    auto [tx, rx] = make_channel<std::string>();
    spawn_job_thread(
        "twk-test", [] { throw std::runtime_error("disk on fire"); },
        [tx](const std::string& what) { tx.send("failed: " + what); });
    Recv<std::string> r = rx.recv();
    ASSERT_EQ(r.status, RecvStatus::Message);
    EXPECT_EQ(*r.value, "failed: disk on fire");
}

TEST(JobThread, RunsTheBodyWithALargeStack) {
    auto [tx, rx] = make_channel<bool>();
    spawn_job_thread("twk-test", [tx] {
        // 16 MiB of locals overflow a default 8 MiB thread stack.
        volatile char big[16 << 20];
        big[0] = 1;
        tx.send(big[0] == 1);
    });
    EXPECT_TRUE(*rx.recv().value);
}

TEST(JobThread, AProcessForkedAfterJobsRanStartsJobsOfItsOwn) {
    // A job first, so this process has its launcher (as any test run after others has).
    auto [tx, rx] = make_channel<int>();
    spawn_job_thread("twk-test", [tx] { tx.send(1); });
    ASSERT_EQ(*rx.recv().value, 1);
    GTEST_FLAG_SET(death_test_style, "fast"); // fork without exec: the child inherits the launcher
    EXPECT_EXIT(
        {
            alarm(60); // a job that never starts ends the child with SIGALRM, not the test run
            auto child = make_channel<int>();
            spawn_job_thread("twk-test", [tx = child.first] { tx.send(2); });
            std::exit(child.second.recv().value == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
