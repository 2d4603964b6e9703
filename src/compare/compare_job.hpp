// The job of a two-folder comparison: folders A and B scanned at once, each with the parallel
// scan, then their comparison, sent as one message that the frame only stores.
#pragma once

#include "base/channel.hpp"
#include "base/worker_pool.hpp"
#include "compare/compare_types.hpp"
#include "core/job_progress.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace twk {

// What the App keeps of a running comparison scan (UI thread). The progress records are shared
// with the job, which writes their counters and done flags; the UI sets their cancel flags.
struct CompareScanJob {
    Receiver<CompareScanMsg> rx;
    std::shared_ptr<JobProgress> progress_a;
    std::shared_ptr<JobProgress> progress_b;
};

// Why `side` cannot be compared, or nothing: "This folder does not exist.", "This is a file,
// not a folder." (anything else that is no folder too), "This folder cannot be opened.".
// Links are followed: a link to a folder is that folder.
std::optional<std::string> compare_side_problem(const std::filesystem::path& side);

// The comparison of two scanned folders as the job sends it: `tree_a`, the scan of `a`, against
// `tree_b`, the root named by comparison_root_name, every entry marked by the ignore files of
// its side. The trees are used up: the chart tree is made of their nodes. Reads the ignore
// files; any thread (the work spreads over the shared pool).
CompareScanMsg compare_scanned(const std::filesystem::path& a, Node tree_a,
                               const std::filesystem::path& b, Node tree_b);

// Whether a comparison scans its two sides at once, given the processors the process may run
// on: not on one or two, where the two scans only contend (on two cores at once measured up to
// 17 % slower than one after the other, never faster); at once when more or when the count is
// unknown.
bool compare_sides_at_once(std::optional<unsigned> logical_processors);

// Scans `a` and `b`, at once or one after the other, each root named by its path as text, and
// sets each side's done flag as that side finishes. Any thread with a job's stack (the scans
// recurse).
std::pair<Node, Node> scan_compare_sides(const std::filesystem::path& a,
                                         const std::filesystem::path& b, JobProgress& progress_a,
                                         JobProgress& progress_b, bool at_once);

// The job's body: scans both sides (scan_compare_sides, at once when `at_once`), then compares them into `msg`; what is left of the trees is let go
// here too, so the frame that takes the message does nothing but store it. A path that cannot be
// read scans as a folder that could not be read; a cancelled comparison is not compared.
void run_compare_scan(const std::filesystem::path& a, const std::filesystem::path& b,
                      JobProgress& progress_a, JobProgress& progress_b, CompareScanMsg& msg,
                      bool at_once = compare_sides_at_once(logical_processor_count()));

// Starts the job on its own thread. It sends exactly one message, also when its body fails
// (then a comparison that counts both sides as not read); a message for a receiver that is
// gone is dropped.
CompareScanJob spawn_compare_scan(std::filesystem::path a, std::filesystem::path b);

} // namespace twk
