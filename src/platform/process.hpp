// Processes: the running executable as the system reports it, starting a program from an argv
// with posix_spawn, and running a child, never through a shell, with its standard output
// captured and a way to end it from another thread. Plain functions; any thread.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace twk::platform {

// The path of the running executable as the system reports it now (/proc/self/exe); the error
// text is the system's.
Result<std::filesystem::path> current_executable();

// Starts `exe` with `args` after its own path, in the current environment and folder, with the
// standard streams 0-2 and no other descriptor; the new process is not waited for. The error
// text is the system's.
Result<void> start_program(const std::filesystem::path& exe, const std::vector<std::string>& args);

// What a child's environment changes from the program's own.
struct EnvChanges {
    std::vector<std::pair<std::string, std::string>> set; // added, or replacing the inherited
    std::vector<std::string> remove;                      // inherited variables left out
};

struct ProcessOutput {
    int exit_code = -1; // -1 when a signal ended the child
    std::string out;    // every byte it wrote to standard output
    bool operator==(const ProcessOutput&) const = default;
};

// How another thread ends a child of run_captured together with every process it started:
// the child leads a process group of its own, and ending it kills the whole group. Once ended,
// the runs that use it start nothing more. Any thread.
struct ProcessStop {
    std::mutex mutex;
    int group = 0;      // the running child's group, 0 while none runs; guarded by `mutex`
    bool ended = false; // guarded by `mutex`
};
void end_processes(ProcessStop& stop);

// The owner's hold on a ProcessStop: the processes end when it is destroyed or assigned over,
// so whoever drops a job's handle also ends the programs the job is waiting for. Move-only.
class ProcessStopper {
public:
    ProcessStopper() = default;
    explicit ProcessStopper(std::shared_ptr<ProcessStop> stop) : stop_(std::move(stop)) {}
    ProcessStopper(ProcessStopper&& other) noexcept = default;
    ProcessStopper& operator=(ProcessStopper&& other) noexcept {
        if (this != &other) {
            release();
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    ProcessStopper(const ProcessStopper&) = delete;
    ProcessStopper& operator=(const ProcessStopper&) = delete;
    ~ProcessStopper() { release(); }

private:
    void release() {
        if (stop_) end_processes(*stop_);
        stop_.reset();
    }
    std::shared_ptr<ProcessStop> stop_;
};

// Starts argv[0] (looked up on the program's PATH unless it holds a "/") with `argv`, reading
// from /dev/null and writing its errors to /dev/null; reads its standard output to the end
// while it runs, so a child with much to say never stalls on a full pipe, then waits for it.
// The child leads its own process group; whatever of that group is still alive when the child
// has ended is killed, so nothing it started outlives the run. No time limit; `stop` (when
// given) ends the run from another thread, which then reads as a child ended by a signal.
// Fails only when the child could not be started: "start {argv[0]}: {reason}" ("cancelled"
// once `stop` was ended); a child that ran and failed is an output with its exit code.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, const EnvChanges& env = {},
                                   ProcessStop* stop = nullptr);

// Under a limit of this process's address space ("ulimit -v"), lets the heap keep a few areas
// only: the C library otherwise reserves 64 MiB of address space for each thread that allocates,
// which the pool's threads alone would take most of 2 GiB with, leaving no room for the stacks
// of the jobs started after them. Without a limit nothing changes. Call before other threads.
void fit_heap_to_address_limit();

// A scan tree is many small blocks written once by the pool's threads, each into its own heap
// area. So each area grows 4 MiB at a time rather than a page (and a system call) at a time,
// and keeps that much when it shrinks, for the next tree to reuse; only the pages used are
// memory. (Huge pages behind the areas were tried: faulting in fewer pages did not pay for the
// collapse's cost and the doubled peak.) Nothing under a limit of the address space. Call
// before other threads.
void prepare_heap_for_trees();

// Backs the whole pages of [start, start + bytes) with memory now, as writing to them would,
// without writing: a fresh block that several threads fill is then faulted in by them all at
// once rather than a page at a time by the thread that first touches it. Only a hint: nothing
// happens where the system cannot do it.
void populate_memory(void* start, std::size_t bytes);

} // namespace twk::platform
