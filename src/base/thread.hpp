// Detached job threads whose bodies never let an exception escape.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace twk {

// Job and pool threads get a stack for a scan of the deepest tree a snapshot holds twice over: a
// scan recurses once per folder level, and a waiting pool caller runs further folder tasks on top
// of its own until half of its stack is used. No more than that: every thread's stack is reserved
// address space, and a window with a scan running has some fifty threads, which must fit under
// an address-space limit of 2 GiB. The sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t job_stack_bytes = std::size_t{64} << 20;
#else
inline constexpr std::size_t job_stack_bytes = std::size_t{16} << 20;
#endif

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
// leaves its share to the others. Plain threads, not the pool's: a waiting caller never picks up
// some other job's task, and each thread started here first runs `thread_start`, when given,
// which may set it up in ways a pool thread must not be. `f` must not throw.
void for_each_index_spread(std::size_t n, unsigned threads,
                           const std::function<void(std::size_t)>& f,
                           void (*thread_start)() = nullptr);

// The text of the exception being handled, for catch (...) blocks.
std::string current_exception_text();

} // namespace twk
