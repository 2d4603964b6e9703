// Detached job threads whose bodies never let an exception escape.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace twk {

// Job threads get a large stack: a scan recurses once per folder level, and the pool's
// work-stealing may run further folder tasks on top of a waiting one.
inline constexpr std::size_t job_stack_bytes = std::size_t{64} << 20;

// Starts `body` on a new detached thread named `name` (at most 15 characters are kept).
// When `body` throws, `on_failure` runs on that thread with the exception's text, so the job
// can still send its final message; anything `on_failure` throws is swallowed.
// The thread is created by a launcher thread, so the caller never waits on thread creation.
// When the thread cannot be created (no address space left for its stack, too many threads),
// `on_failure` runs on the launcher with "could not start a thread: {reason}" and the body is
// dropped with its captures, so a job's channel closes and its page does not wait forever.
void spawn_job_thread(std::string name, std::function<void()> body,
                      std::function<void(const std::string&)> on_failure = {});

// Runs `f(i)` for every i in [0, n) on up to `threads` threads, the caller's among them, each
// taking the next index in turn, and returns when all are done. A thread that cannot be started
// leaves its share to the others. For short CPU-bound work on the UI thread: plain threads,
// so a waiting caller never picks up some other job's task. `f` must not throw.
void for_each_index_spread(std::size_t n, unsigned threads,
                           const std::function<void(std::size_t)>& f);

// The text of the exception being handled, for catch (...) blocks.
std::string current_exception_text();

} // namespace twk
