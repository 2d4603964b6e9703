// The progress record a job shares with the UI: counters, the done flag and the cancel flag.
// Any thread.
#pragma once

#include "base/types.hpp"

#include <atomic>

namespace twk {

// Progress a worker shares with the UI; held by shared_ptr by the job, its tasks and the UI.
// Never reused for a second job.
inline constexpr u64 total_pending = ~u64{0};

struct JobProgress {
    std::atomic<u64> files{0}; // files measured (folders and skipped entries not counted)
    std::atomic<u64> bytes{0}; // their sizes
    // What `bytes` is to reach, when the job tells it itself once it knows what its steps will
    // count; 0 leaves the figure the job was started with, and total_pending says that figure
    // is wrong while the right one is not yet known.
    std::atomic<u64> total{0};
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false}; // set once by the UI, never cleared
    // Folders a scan could not open because the process had no descriptor left (its limit of
    // open files): the tree lacks what they hold, which is then said where the tree is shown.
    std::atomic<u64> out_of_descriptors{0};
};

} // namespace twk
