// The shared worker pool every parallel job runs on: plain threads with large stacks, as many as
// work needs up to a size set at start-up, fed through one lock so every hand-over is a visible
// happens-before edge (the race checker sees through it, which it cannot do through an
// uninstrumented task library).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace twk {

// Four threads per logical processor (the work mostly waits on the disk), at least 8 and at
// most 32; 16 when the processor count is unknown (nullopt or 0).
unsigned worker_pool_size(std::optional<unsigned> logical_processors);

// The number of logical processors this process may run on, when the system reports it.
std::optional<unsigned> logical_processor_count();

// Sizes the shared pool so that one caller and its workers are `threads` threads at most; the
// threads start as work handed to the pool waits for them, and then stay. Start-up calls it once before any job
// runs; later calls do nothing. Without it the pool is built with
// worker_pool_size(logical_processor_count()) on first use (tests, the bench program).
void init_worker_pool(unsigned threads);

// Sets what each pool thread runs when it starts, before any work (start-up calls it once
// before any job runs, to prepare the thread's heap); nothing by default.
void set_pool_thread_start(void (*hook)());

// The most pool threads that run at once (a caller of pool_for_each comes on top).
unsigned worker_pool_threads();

// The pool threads started so far: a thread is started when work is handed out that no pool
// thread awake or on its way will take, up to worker_pool_threads().
unsigned worker_pool_started();

// Runs f(i) for every i in [0, n) and returns when all are done; the calling thread takes
// indices too. f may call pool_for_each again (a scan does, once per folder level). While its
// own indices run elsewhere, the caller helps only with work handed out after its own, so a
// waiting job never takes up some older, unrelated one. When f throws, the indices nobody took
// yet are skipped and the first exception is rethrown here once the others have finished.
void pool_for_each(std::size_t n, const std::function<void(std::size_t)>& f);

// Runs `task` on a pool thread, after the index work already handed out. Anything it throws is
// swallowed: a task reports through its own channel.
void pool_submit(std::function<void()> task);

} // namespace twk
