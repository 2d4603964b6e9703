// The shared worker pool: one task_arena plus the global_control objects that let it have more
// threads than processors and give its threads a large stack.
#include "base/worker_pool.hpp"

#include "base/thread.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace twk {

namespace {

struct Pool {
    std::unique_ptr<tbb::global_control> parallelism;
    std::unique_ptr<tbb::global_control> stack_size;
    std::unique_ptr<tbb::task_arena> arena;
};

std::once_flag g_pool_once;
Pool* g_pool = nullptr; // never destroyed: detached jobs may use it until the process ends

void build_pool(unsigned threads) {
    auto* pool = new Pool;
    try {
        // One extra slot for the thread that enters the arena from outside.
        pool->parallelism = std::make_unique<tbb::global_control>(
            tbb::global_control::max_allowed_parallelism, threads + 1);
        pool->stack_size = std::make_unique<tbb::global_control>(
            tbb::global_control::thread_stack_size, job_stack_bytes);
        pool->arena = std::make_unique<tbb::task_arena>(static_cast<int>(threads));
        pool->arena->initialize();
    } catch (...) {
        pool->arena = std::make_unique<tbb::task_arena>();
    }
    g_pool = pool;
}

} // namespace

unsigned worker_pool_size(std::optional<unsigned> logical_processors) {
    if (!logical_processors || *logical_processors == 0) return 16;
    unsigned n = *logical_processors;
    unsigned threads = n > 8 ? 32 : n * 4; // n > 8 would reach 32 anyway; avoids overflow
    return std::clamp(threads, 8u, 32u);
}

std::optional<unsigned> logical_processor_count() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return n;
}

void init_worker_pool(unsigned threads) {
    std::call_once(g_pool_once, [threads] { build_pool(threads); });
}

tbb::task_arena& worker_pool() {
    std::call_once(g_pool_once, [] { build_pool(worker_pool_size(logical_processor_count())); });
    return *g_pool->arena;
}

} // namespace twk
