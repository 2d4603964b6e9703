/*
 * Runs jobs and index spreads on real threads and checks what reaches the caller. Job results come
 * back over a channel, whose blocking recv is also the wait, as the tests keep no handle to join.
 * Cases that limit memory or fork do their work in a child process and report by exit status, so
 * that limits and stuck threads end with the child. The spread case counts runs in shared state
 * and reads it after the call returns.
 */
#include "base/channel.hpp"
#include "base/thread.hpp"

#include "base/types.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
        // 12 MiB of locals overflow a default 8 MiB thread stack.
        volatile char big[12 << 20];
        // The volatile write and read keep the array from being optimised away.
        big[0] = 1;
        tx.send(big[0] == 1);
    });
    EXPECT_TRUE(*rx.recv().value);
}

TEST(JobThreads, AThreadThatCannotStartFailsItsJobAndTheProcessGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
#else
    // In a child that has room for a few job stacks only, as under "ulimit -v".
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // VmSize is given in kB, hence the factor 1024. The limit below is this baseline plus room
        // for five job stacks, fewer than the 16 jobs asked for.
        u64 used = 0;
        {
            std::ifstream in("/proc/self/status");
            std::string line;
            while (std::getline(in, line))
                if (line.starts_with("VmSize:")) used = std::stoull(line.substr(7)) * 1024;
        }
        rlimit lim{used + 5 * job_stack_bytes, used + 5 * job_stack_bytes};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(4);
        static std::atomic<int> ran{0}, failed{0};
        static int never[2];
        // Nothing is ever written and the child keeps the write end open, so the reads block and
        // each started job holds on to its stack. Jobs that finished could free room for later
        // ones, and then none might fail.
        if (pipe(never) != 0) _exit(5);
        for (int i = 0; i < 16; ++i)
            spawn_job_thread(
                "twk-test",
                [] {
                    ++ran;
                    char c;
                    (void)!read(never[0], &c, 1); // holds its stack to the end
                },
                [](const std::string& e) {
                    if (e.starts_with("could not start a thread: ")) ++failed;
                });
        for (long i = 0; i < 100'000'000 && ran + failed < 16; ++i) std::this_thread::yield();
        // At least one failure is required, otherwise the limit was never reached. _exit ends the
        // child while its jobs are still blocked, without running exit handlers inherited from the
        // test process.
        _exit(ran + failed == 16 && failed > 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(JobThread, AProcessForkedAfterJobsRanStartsJobsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child forked from threads";
#endif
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

namespace {
thread_local bool g_started_here = false;
void mark_started() {
    g_started_here = true;
}
} // namespace

TEST(SpreadThreads, EveryIndexRunsOnceAndOnlyStartedThreadsRunTheStartHook) {
    constexpr std::size_t n = 500;
    std::vector<std::atomic<int>> runs(n);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<std::size_t> wrong_mark{0};
    const std::thread::id caller = std::this_thread::get_id();
    for_each_index_spread(
        n, 4,
        [&](std::size_t i) {
            runs[i].fetch_add(1);
            const std::thread::id self = std::this_thread::get_id();
            // Equal values are the wrong ones: true and true is a caller that ran the hook, false
            // and false a started thread that did not.
            if (g_started_here == (self == caller)) wrong_mark.fetch_add(1);
            std::size_t seen = 0;
            {
                std::lock_guard hold(lock);
                threads.insert(self);
                seen = threads.size();
            }
            // The thread with the first index holds it until a second thread has taken one.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Without this hold one thread could take all 500 indices before another starts, and
            // the check for two threads would fail by chance. The lock is taken only after the
            // sleep, so others can record themselves meanwhile. The deadline turns a missing
            // second thread into a failed check instead of a hang.
            while (i == 0 && seen < 2 && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::lock_guard hold(lock);
                seen = threads.size();
            }
        },
        mark_started);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_GE(threads.size(), 2u);
    EXPECT_EQ(wrong_mark.load(), 0u);
    EXPECT_FALSE(g_started_here);
}
