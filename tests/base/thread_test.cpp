#include "base/channel.hpp"
#include "base/thread.hpp"

#include <gtest/gtest.h>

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
