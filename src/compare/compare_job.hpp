// The scan job of a two-folder comparison: folder A, then folder B, each with the parallel
// scan, sent as one message. The comparison itself is made by the frame when both arrive.
#pragma once

#include "base/channel.hpp"
#include "compare/compare_types.hpp"
#include "core/job_progress.hpp"

#include <filesystem>
#include <memory>

namespace twk {

// What the App keeps of a running comparison scan (UI thread). The progress records are shared
// with the job, which writes their counters and done flags; the UI sets their cancel flags.
struct CompareScanJob {
    Receiver<CompareScanMsg> rx;
    std::shared_ptr<JobProgress> progress_a;
    std::shared_ptr<JobProgress> progress_b;
};

// The job's body: scans `a` into `msg.a`, then `b` into `msg.b`, each root named by its path
// as text, setting each side's done flag as it finishes. A path that cannot be read scans as
// an empty folder; a cancelled scan leaves a partial tree.
void run_compare_scan(const std::filesystem::path& a, const std::filesystem::path& b,
                      JobProgress& progress_a, JobProgress& progress_b, CompareScanMsg& msg);

// Starts the job on its own thread. It sends exactly one message, also when its body fails
// (then with what it had scanned, a side not reached as an empty folder); a message for a
// receiver that is gone is dropped.
CompareScanJob spawn_compare_scan(std::filesystem::path a, std::filesystem::path b);

} // namespace twk
