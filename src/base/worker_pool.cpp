// The shared worker pool: a stack of open index batches and a queue of tasks behind one mutex.
// Sleeping threads each wait on a condition of their own, so a hand-over wakes exactly the
// threads it has work for. Threads are started only when work waits that no running or waking
// thread will take, so a small job pays for the few threads it keeps busy, not for the pool.
#include "base/worker_pool.hpp"

#include "base/thread.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    std::size_t waiting = 0; // indices not yet handed out, and queued tasks
    unsigned woken = 0;      // pool threads woken that have not taken the lock since
    unsigned capacity = 0;   // the most threads the pool runs (the callers come on top)
    unsigned started = 0;    // threads in their loop
    unsigned starting = 0;   // threads being created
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
    if (s->takes_tasks) ++pool.woken;
    s->cv.notify_one();
}

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// How long a thread out of work watches for more before it sleeps. Work handed out in quick
// succession (a scan's folders) is then taken without a sleep and a wake; the watch is kept this
// short, and makes no system call, so that on a few cores it takes little from the threads
// that work.
constexpr auto watch_time = std::chrono::microseconds(20);

// Returns true when the pool changed during a short watch (the caller looks again), false
// after a real sleep that ended in a wake. A caller waiting on its own batch names it, so that
// the batch's end wakes it.
bool sleep(Pool& pool, Sleeper& me, std::unique_lock<std::mutex>& lock, Batch* waiting = nullptr) {
    const std::uint64_t seen = pool.changes.load(std::memory_order_relaxed);
    lock.unlock();
    bool changed = false;
    const auto until = std::chrono::steady_clock::now() + watch_time;
    for (unsigned k = 1; !changed; ++k) {
        spin_pause();
        changed = pool.changes.load(std::memory_order_relaxed) != seen;
        if (k % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    lock.lock();
    if (changed || pool.changes.load(std::memory_order_relaxed) != seen) return true;
    me.woken = false;
    pool.sleeping.push_back(&me);
    if (waiting) waiting->waiter = &me;
    me.cv.wait(lock, [&] { return me.woken; });
    if (me.takes_tasks) --pool.woken;
    if (waiting) waiting->waiter = nullptr;
    return false;
}

// How many more threads to create for the work waiting now, at most `most`, booked as starting:
// none while the pool threads waking or starting, and `self` more about to take work, are
// enough to take all of it. A woken pool thread always takes work when there is some, so what
// it was woken for is either taken or still counted here; busy threads take none of it.
unsigned threads_to_start(Pool& pool, unsigned most, unsigned self) {
    const unsigned room = pool.capacity - pool.started - pool.starting;
    const std::size_t covered = std::size_t{pool.woken} + pool.starting + self;
    if (room == 0 || most == 0 || pool.waiting <= covered) return 0;
    const auto k = static_cast<unsigned>(
        std::min<std::size_t>({pool.waiting - covered, std::size_t{most}, std::size_t{room}}));
    pool.starting += k;
    return k;
}

void start_threads(Pool& pool, unsigned k);

// Takes the next index of `b`; the batch leaves the open stack with its last index.
std::size_t take_index(Pool& pool, Batch& b) {
    std::size_t i = b.next++;
    --pool.waiting;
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
            pool.waiting -= b.n - b.next;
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
            --pool.waiting;
            run_task(std::move(task), lock);
        } else {
            sleep(pool, me, lock);
        }
    }
}

void* thread_main(void* p) {
    Pool& pool = *static_cast<Pool*>(p);
    pthread_setname_np(pthread_self(), "twk-pool");
    unsigned more = 0;
    {
        std::lock_guard<std::mutex> lock(pool.m);
        --pool.starting;
        ++pool.started;
        // Two more at most from each new thread: the pool grows by doubling while work waits,
        // and no thread spends long creating others before it works.
        more = threads_to_start(pool, 2, 1);
    }
    start_threads(pool, more);
    if (void (*hook)() = g_thread_start.load()) hook();
    worker_loop(pool);
    return nullptr;
}

// Creates `k` threads booked as starting. When the system refuses one, the pool stops growing
// where it is; if it has no thread at all, the tasks it holds get threads of their own.
void start_threads(Pool& pool, unsigned k) {
    if (k == 0) return;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, job_stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    unsigned made = 0;
    for (; made < k; ++made) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, thread_main, &pool) != 0) break;
    }
    pthread_attr_destroy(&attr);
    if (made == k) return;
    std::deque<std::function<void()>> orphans;
    {
        std::lock_guard<std::mutex> lock(pool.m);
        pool.starting -= k - made;
        pool.capacity = pool.started + pool.starting;
        if (pool.capacity == 0) {
            orphans.swap(pool.tasks);
            pool.waiting -= orphans.size();
        }
    }
    for (std::function<void()>& task : orphans) {
        spawn_job_thread("twk-task", [task = std::move(task)] {
            try {
                task();
            } catch (...) {
            }
        });
    }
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

Pool& pool() {
    std::call_once(g_pool_once, [] {
        unsigned wanted = g_wanted_threads.load();
        auto* p = new Pool;
        // The caller of pool_for_each is the last of the `threads`.
        p->capacity = std::max(wanted ? wanted : worker_pool_size(logical_processor_count()), 2u) - 1;
        g_pool = p;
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
    // The processors this process may run on: a process bound to two of them (taskset, a
    // container's share) keeps threads in proportion to the two.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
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
    return p.capacity;
}

unsigned worker_pool_started() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.m);
    return p.started;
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
    p.waiting += n;
    p.changes.fetch_add(1, std::memory_order_relaxed);
    // This thread takes one index itself; the newest sleepers (warm caches) take the others.
    for (std::size_t wanted = n - 1; wanted > 0 && !p.sleeping.empty(); --wanted)
        wake(p, p.sleeping.back());
    // Threads being started look for work when they arrive and start more while it waits: only
    // when none is on its way does this caller start the first.
    const unsigned more = threads_to_start(p, p.starting == 0 ? 1 : 0, 1);
    if (more > 0) {
        lock.unlock();
        start_threads(p, more);
        lock.lock();
    }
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
    if (p.capacity == 0) {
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
    ++p.waiting;
    p.changes.fetch_add(1, std::memory_order_relaxed);
    auto it = std::find_if(p.sleeping.rbegin(), p.sleeping.rend(),
                           [](const Sleeper* s) { return s->takes_tasks; });
    if (it != p.sleeping.rend()) {
        wake(p, *it);
        return;
    }
    const unsigned more = threads_to_start(p, p.starting == 0 ? 1 : 0, 0);
    lock.unlock();
    start_threads(p, more);
}

} // namespace twk
