#include "platform/stop_signals.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

using namespace twk;

namespace {
std::atomic<int> g_wakes{0};
std::atomic<bool> g_woken_on_handler_thread{false};
pthread_t g_raiser;
void count_wake() {
    // The handler runs on the thread that raised the signal; the wake must come from elsewhere,
    // outside any signal handler.
    if (pthread_equal(pthread_self(), g_raiser)) g_woken_on_handler_thread = true;
    ++g_wakes;
}
} // namespace

TEST(StopSignals, ASignalSetsTheRequestAndTheWakeComesFromAnOrdinaryThread) {
    platform::watch_stop_signals(&count_wake);
    EXPECT_FALSE(platform::stop_requested());
    g_raiser = pthread_self();
    for (int sig : {SIGTERM, SIGINT}) {
        const int before = g_wakes.load();
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(platform::stop_requested());
        for (int i = 0; i < 10'000'000 && g_wakes.load() == before; ++i) std::this_thread::yield();
        EXPECT_GT(g_wakes.load(), before) << sig;
    }
    EXPECT_FALSE(g_woken_on_handler_thread);
}
