#include "base/worker_pool.hpp"

#include <gtest/gtest.h>

#include <optional>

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

TEST(WorkerPool, SharedArenaHasTheConfiguredConcurrency) {
    init_worker_pool(12);
    EXPECT_EQ(worker_pool().max_concurrency(), 12);
}
