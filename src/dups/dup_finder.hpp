// The duplicate finder job: the hash cache loaded, the files, folders and near-duplicate stages
// over the scanned locations, the cache saved, and exactly one DupReport sent. Runs on a
// detached thread of its own; the caller keeps the progress and the receiver (UI thread or the
// command line).
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "dups/dup_files.hpp"
#include "dups/dup_folders.hpp"
#include "dups/dup_types.hpp"
#include "dups/hash_cache.hpp"
#include "dups/near_dups.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace twk {

struct DupFinderSettings {
    u64 min_bytes = 0;        // smaller files and folders are left out
    float near_threshold = 0; // the least similarity of a near-duplicate pair
    bool quick = false;       // match files by name key and size
};

// Test hooks, called on the job thread.
struct DupFinderHooks {
    // Before each step: "files", "folders", "near", then "save" before the cache is written.
    std::function<void(std::string_view step, DupProgress& progress)> before;
    // Last of all, after the report was sent (or dropped, its receiver gone).
    std::function<void()> finished;
    DupFilesHooks files;
    DupFoldersHooks folders;
    NearDupHooks near;
};

// What a run holds that its failure handler still needs.
struct DupFinderRun {
    SharedHashCache cache;
    bool cache_loaded = false; // an empty cache is never saved over one that was not loaded
    DupReport report;          // complete after each stage
    bool sent = false;
    // The thread ran: a job whose thread never started has no report to send, not an empty one.
    bool started = false;
};

struct DupFinderJob {
    std::shared_ptr<DupProgress> progress;
    Receiver<DupReport> rx;
};

// The locations to search: each root's real path is resolved, and a root whose real path
// equals or lies inside another root's is left out (the earlier of two equal ones stays), so a
// folder reached through a link or given twice is searched once. The given paths stay, for
// display.
std::vector<DupRoot> searchable_roots(std::vector<DupRoot> roots);

// The thread body: everything the job does, in order, ending with the one send.
void run_duplicate_finder(const Sender<DupReport>& tx, std::vector<DupRoot> roots,
                          const DupFinderSettings& settings, DupProgress& progress,
                          DupFinderRun& run, const DupFinderHooks& hooks = {});

// What a run that failed (out of memory) still does: saves a cache it had loaded and sends the
// report as the last finished stage left it, unless it was sent.
void finish_failed_duplicate_finder(const Sender<DupReport>& tx, DupFinderRun& run);

// Starts the job on a new detached thread (no thread name) and returns at once. Setting
// progress->stop ends it early with what is confirmed; dropping the receiver after that is a
// cancel: the job winds down the same way, saves the cache, and its report is dropped.
DupFinderJob spawn_duplicate_finder(std::vector<DupRoot> roots, u64 min_bytes, float near_threshold,
                                    bool quick, DupFinderHooks hooks = {});

} // namespace twk
