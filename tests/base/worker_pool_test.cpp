#include "base/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace twk;

TEST(WorkerPool, FourThreadsPerProcessorBetween8And32) {
    struct Case {
        std::optional<unsigned> processors;
        unsigned threads;
    } cases[] = {{1, 8},  {2, 8},   {3, 12},        {4, 16},
                 {8, 32}, {16, 32}, {1u << 31, 32}, {std::nullopt, 16},
                 {0, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(worker_pool_size(c.processors), c.threads) << (c.processors ? *c.processors : 0u);
}

TEST(WorkerPool, ACallerAndItsWorkersAreTheConfiguredThreads) {
    init_worker_pool(12);
    EXPECT_EQ(worker_pool_threads(), 11u);
}

namespace {
thread_local bool t_started = false;
std::atomic<int> g_started{0};
void note_start() {
    t_started = true;
    g_started.fetch_add(1);
}
} // namespace

// The pool is built once per process: this case runs in a fresh one, so that its pool starts
// after the hook is set.
TEST(WorkerPool, EveryPoolThreadRunsTheStartHookBeforeItsFirstWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_pool_thread_start(note_start);
            init_worker_pool(6);
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<int> unprepared{0};
            pool_for_each(200, [&](std::size_t) {
                if (std::this_thread::get_id() != caller && !t_started) unprepared.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
            const bool ok = unprepared.load() == 0 && !t_started &&
                            g_started.load() <= static_cast<int>(worker_pool_threads());
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A tree fanned out level by level from several callers at once, as concurrent scans do: every
// index runs exactly once, and each caller sees its whole subtree finished when it returns.
TEST(WorkerPool, NestedBatchesFromSeveralCallersRunEveryIndexOnce) {
    init_worker_pool(8);
    std::function<std::size_t(unsigned)> grow = [&](unsigned depth) -> std::size_t {
        if (depth == 0) return 1;
        std::vector<std::size_t> below(5);
        pool_for_each(below.size(), [&](std::size_t i) { below[i] = grow(depth - 1); });
        std::size_t sum = 1;
        for (std::size_t b : below) sum += b;
        return sum;
    };
    std::vector<std::size_t> totals(4);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < totals.size(); ++c)
        callers.emplace_back([&, c] { totals[c] = grow(5); });
    for (std::thread& t : callers) t.join();
    for (std::size_t total : totals) EXPECT_EQ(total, 3906u); // 1 + 5 + ... + 5^5

    std::vector<std::atomic<int>> runs(1000);
    pool_for_each(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

TEST(WorkerPool, AFailureSkipsTheRestAndReachesTheCallerOnce) {
    init_worker_pool(8);
    std::vector<std::atomic<int>> runs(10000);
    auto body = [&](std::size_t i) {
        runs[i].fetch_add(1);
        if (i == 3) throw std::runtime_error("index 3 failed");
        // Slow enough that the failure is booked long before the last index is handed out.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    try {
        pool_for_each(runs.size(), body);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 3 failed");
    }
    std::size_t ran = 0;
    for (const std::atomic<int>& r : runs) {
        ASSERT_LE(r.load(), 1);
        ran += static_cast<std::size_t>(r.load());
    }
    EXPECT_LT(ran, runs.size());

    // The pool goes on working.
    std::atomic<int> after{0};
    pool_for_each(100, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
}

TEST(WorkerPool, SubmittedTasksRunAndOneThatThrowsHarmsNothing) {
    init_worker_pool(8);
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    pool_submit([] { throw std::runtime_error("task failed"); });
    for (int t = 0; t < 20; ++t) {
        pool_submit([&] {
            // A task may fan out on the pool itself, as a location scan does.
            std::atomic<int> n{0};
            pool_for_each(50, [&](std::size_t) { n.fetch_add(1); });
            std::lock_guard<std::mutex> lock(m);
            done += n.load() == 50 ? 1 : 0;
            cv.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done == 20; }));
}

namespace {
// Holds each caller until `want` of them are inside at once, at most a minute: true when they
// all were.
class Gathering {
public:
    explicit Gathering(int want) : want_(want) {}
    bool arrive() {
        std::unique_lock<std::mutex> lock(m_);
        if (++inside_ == want_) cv_.notify_all();
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return inside_ >= want_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int inside_ = 0;
    const int want_;
};
} // namespace

// In a fresh process, so that the pool has started nothing yet: threads start only when work
// waits for them, as many as it needs at once and never more than the pool's size.
TEST(WorkerPool, ThreadsStartAsWorkWaitsForThemUpToThePoolsSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            init_worker_pool(8);
            int failed = 0;
            if (worker_pool_threads() != 7u || worker_pool_started() != 0u) failed |= 1;
            pool_for_each(1, [](std::size_t) {}); // one index runs on the caller
            if (worker_pool_started() != 0u) failed |= 2;
            // Eight indices that each wait for all eight: only the caller and seven started
            // threads together get them through.
            Gathering all(8);
            std::atomic<int> apart{0};
            pool_for_each(8, [&](std::size_t) {
                if (!all.arrive()) apart.fetch_add(1);
            });
            if (apart.load() != 0) failed |= 4;
            if (worker_pool_started() != 7u) failed |= 8;
            std::vector<std::atomic<int>> runs(2000);
            pool_for_each(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
            for (const std::atomic<int>& r : runs)
                if (r.load() != 1) failed |= 16;
            if (worker_pool_started() != 7u) failed |= 32;
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a fresh process with a pool smaller than the work: batches nested from several callers
// and tasks that fan out themselves, all handed out while the pool's threads are still being
// started, run every index once and all come back.
TEST(WorkerPool, NestedWorkFromAnEmptyPoolRunsEveryIndexOnceAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            init_worker_pool(3);
            std::function<std::size_t(unsigned)> grow = [&](unsigned depth) -> std::size_t {
                if (depth == 0) return 1;
                std::vector<std::size_t> below(4);
                pool_for_each(below.size(), [&](std::size_t i) { below[i] = grow(depth - 1); });
                std::size_t sum = 1;
                for (std::size_t b : below) sum += b;
                return sum;
            };
            std::mutex m;
            std::condition_variable cv;
            int tasks_done = 0;
            for (int t = 0; t < 6; ++t)
                pool_submit([&] {
                    const bool whole = grow(3) == 85; // 1 + 4 + 16 + 64
                    std::lock_guard<std::mutex> lock(m);
                    tasks_done += whole ? 1 : 0;
                    cv.notify_all();
                });
            std::vector<std::size_t> totals(5);
            std::vector<std::thread> callers;
            for (std::size_t c = 0; c < totals.size(); ++c)
                callers.emplace_back([&, c] { totals[c] = grow(4); });
            for (std::thread& t : callers) t.join();
            int failed = 0;
            for (std::size_t total : totals)
                if (total != 341u) failed |= 1; // 1 + 4 + ... + 4^4
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return tasks_done == 6; }))
                failed |= 2;
            if (worker_pool_started() > 2u) failed |= 4;
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}
