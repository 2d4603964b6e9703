// The shared worker pool: a stack of open index batches and a queue of tasks behind one mutex.
// Sleeping threads each wait on a condition of their own, so a hand-over wakes exactly the
// threads it has work for.
#include "base/worker_pool.hpp"

#include "base/thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace twk {

namespace {

struct Sleeper {
    std::condition_variable cv;
    bool woken = false;
    bool takes_tasks = false; // pool threads; a waiting caller only helps with index work
};

struct Batch {
    std::size_t n = 0;
    const std::function<void(std::size_t)>* f = nullptr;
    std::uint64_t order = 0;   // when it was handed out; newer batches have larger numbers
    std::size_t next = 0;      // the next index to hand out
    std::size_t finished = 0;  // indices run to their end, or skipped after a failure
    std::exception_ptr error;  // the first failure
    Sleeper* waiter = nullptr; // the caller, while it sleeps
};

struct Pool {
    std::mutex m;
    std::vector<Batch*> open; // batches with indices left to hand out, oldest first
    std::deque<std::function<void()>> tasks;
    std::vector<Sleeper*> sleeping;
    std::uint64_t handed_out = 0;
    unsigned threads = 0;
    // Bumped under the lock whenever work arrives or a batch ends: a thread about to sleep
    // watches it for a moment first, as going to sleep and being woken costs two system calls.
    std::atomic<std::uint64_t> changes{0};
};

std::once_flag g_pool_once;
std::atomic<void (*)()> g_thread_start{nullptr};
Pool* g_pool = nullptr; // never destroyed: detached jobs may use it until the process ends

// A thread woken for one reason may be named again for another before it runs.
void wake(Pool& pool, Sleeper* s) {
    if (s->woken) return;
    pool.sleeping.erase(std::find(pool.sleeping.begin(), pool.sleeping.end(), s));
    s->woken = true;
    s->cv.notify_one();
}

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns true when the pool changed during a short spin (the caller looks again), false after
// a real sleep that ended in a wake. A caller waiting on its own batch names it, so that the
// batch's end wakes it.
bool sleep(Pool& pool, Sleeper& me, std::unique_lock<std::mutex>& lock, Batch* waiting = nullptr) {
    const std::uint64_t seen = pool.changes.load(std::memory_order_relaxed);
    lock.unlock();
    bool changed = false;
    for (int k = 0; k < 4000 && !changed; ++k) {
        if (k % 64 == 63)
            std::this_thread::yield();
        else
            spin_pause();
        changed = pool.changes.load(std::memory_order_relaxed) != seen;
    }
    lock.lock();
    if (changed || pool.changes.load(std::memory_order_relaxed) != seen) return true;
    me.woken = false;
    pool.sleeping.push_back(&me);
    if (waiting) waiting->waiter = &me;
    me.cv.wait(lock, [&] { return me.woken; });
    if (waiting) waiting->waiter = nullptr;
    return false;
}

// Takes the next index of `b`; the batch leaves the open stack with its last index.
std::size_t take_index(Pool& pool, Batch& b) {
    std::size_t i = b.next++;
    if (b.next == b.n) pool.open.erase(std::find(pool.open.begin(), pool.open.end(), &b));
    return i;
}

// Runs index i of b outside the lock and books its end; wakes b's caller after the last one.
void run_index(Pool& pool, Batch& b, std::size_t i, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr error;
    try {
        (*b.f)(i);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    ++b.finished;
    if (error) {
        if (!b.error) b.error = error;
        if (b.next < b.n) {
            b.finished += b.n - b.next;
            b.next = b.n;
            pool.open.erase(std::find(pool.open.begin(), pool.open.end(), &b));
        }
    }
    if (b.finished == b.n) {
        pool.changes.fetch_add(1, std::memory_order_relaxed);
        if (b.waiter) wake(pool, b.waiter);
    }
}

void run_task(std::function<void()> task, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    try {
        task();
    } catch (...) {
    }
    task = {}; // its captures go before the lock is taken again
    lock.lock();
}

void worker_loop(Pool& pool) {
    Sleeper me;
    me.takes_tasks = true;
    std::unique_lock<std::mutex> lock(pool.m);
    for (;;) {
        if (!pool.open.empty()) {
            // The newest batch first: the deepest folders finish and free their listings first.
            Batch& b = *pool.open.back();
            run_index(pool, b, take_index(pool, b), lock);
        } else if (!pool.tasks.empty()) {
            std::function<void()> task = std::move(pool.tasks.front());
            pool.tasks.pop_front();
            run_task(std::move(task), lock);
        } else {
            sleep(pool, me, lock);
        }
    }
}

void build_pool(unsigned threads) {
    auto* pool = new Pool;
    g_pool = pool;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, job_stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The caller of pool_for_each is the last of the `threads`.
    for (unsigned t = 1; t < std::max(threads, 2u); ++t) {
        pthread_t thread;
        auto start = [](void* p) -> void* {
            pthread_setname_np(pthread_self(), "twk-pool");
            if (void (*hook)() = g_thread_start.load()) hook();
            worker_loop(*static_cast<Pool*>(p));
            return nullptr;
        };
        if (pthread_create(&thread, &attr, start, pool) != 0) break;
        ++pool->threads;
    }
    pthread_attr_destroy(&attr);
}

// Helping nests a further job's frames on top of the waiting ones; like a scan's own recursion
// that needs stack, so a caller stops helping once half of its stack is used.
bool stack_has_room() {
    thread_local std::uintptr_t low = 0, size = 0;
    if (size == 0) {
        pthread_attr_t attr;
        void* addr = nullptr;
        std::size_t bytes = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &bytes);
            pthread_attr_destroy(&attr);
        }
        low = reinterpret_cast<std::uintptr_t>(addr);
        size = bytes > 0 ? bytes : 1;
    }
    char here = 0;
    auto sp = reinterpret_cast<std::uintptr_t>(&here);
    return sp > low && sp - low > size / 2;
}

// The size start-up asked for; 0 until then.
std::atomic<unsigned> g_wanted_threads{0};

// The threads start with the first work handed out, not at start-up: a window that scans
// nothing reserves no stacks for them.
Pool& pool() {
    std::call_once(g_pool_once, [] {
        unsigned wanted = g_wanted_threads.load();
        build_pool(wanted ? wanted : worker_pool_size(logical_processor_count()));
    });
    return *g_pool;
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

void set_pool_thread_start(void (*hook)()) {
    g_thread_start.store(hook);
}

void init_worker_pool(unsigned threads) {
    unsigned unset = 0;
    g_wanted_threads.compare_exchange_strong(unset, threads);
}

unsigned worker_pool_threads() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.m);
    return p.threads;
}

void pool_for_each(std::size_t n, const std::function<void(std::size_t)>& f) {
    if (n == 0) return;
    if (n == 1) {
        f(0);
        return;
    }
    Pool& p = pool();
    Batch b;
    b.n = n;
    b.f = &f;
    Sleeper me;
    std::unique_lock<std::mutex> lock(p.m);
    b.order = ++p.handed_out;
    p.open.push_back(&b);
    p.changes.fetch_add(1, std::memory_order_relaxed);
    // This thread takes one index itself; the newest sleepers (warm caches) take the others.
    for (std::size_t wanted = n - 1; wanted > 0 && !p.sleeping.empty(); --wanted)
        wake(p, p.sleeping.back());
    for (;;) {
        if (b.next < b.n) {
            run_index(p, b, take_index(p, b), lock);
        } else if (b.finished == b.n) {
            break;
        } else if (!p.open.empty() && p.open.back()->order > b.order && stack_has_room()) {
            Batch& newer = *p.open.back();
            run_index(p, newer, take_index(p, newer), lock);
        } else {
            sleep(p, me, lock, &b);
        }
    }
    lock.unlock();
    if (b.error) std::rethrow_exception(b.error);
}

void pool_submit(std::function<void()> task) {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.m);
    if (p.threads == 0) {
        // No pool thread could be started: the task gets a thread of its own.
        lock.unlock();
        spawn_job_thread("twk-task", [task = std::move(task)] {
            try {
                task();
            } catch (...) {
            }
        });
        return;
    }
    p.tasks.push_back(std::move(task));
    p.changes.fetch_add(1, std::memory_order_relaxed);
    auto it = std::find_if(p.sleeping.rbegin(), p.sleeping.rend(),
                           [](const Sleeper* s) { return s->takes_tasks; });
    if (it != p.sleeping.rend()) wake(p, *it);
}

} // namespace twk
