// The two snapshot jobs: PostScanJob (store the scan, What changed, marked projects) after
// every finished scan, and SnapshotLoadJob (one stored tree: the cached view of a rescan or a
// baseline the user picks). Each runs once on its own thread and sends one message.
#pragma once

#include "base/channel.hpp"
#include "scan/changes.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_files.hpp"
#include "scan/snapshot_store.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace twk {

// A versioned project found under a scanned folder.
struct MarkedProject {
    std::filesystem::path path;
    bool has_metadata = false; // the folder's project file reads back
    bool operator==(const MarkedProject&) const = default;
};

// Finds the versioned projects under `root` in its scanned tree. Runs on the job's thread.
using ProjectFinder =
    std::function<std::vector<MarkedProject>(const std::filesystem::path& root, const Node& tree)>;

struct PostScanMsg {
    Node tree;                         // the scanned tree handed back, now with change marks
    std::optional<ChangeList> changes; // present when a baseline was found
    SnapIndex index;                   // the folder's index as stored after the save
    std::vector<MarkedProject> projects;
    UnscannedFolders unscanned; // of the tree, counted on the job's thread
    // Why nothing was saved, when the job could not run (its thread did not start): the tree
    // comes back as scanned, without marks.
    std::optional<std::string> failure;
    bool operator==(const PostScanMsg&) const = default;
};

struct PostScanInput {
    std::filesystem::path root;
    Node tree;
    bool track_changes = true;
    QuotaReader read_quota{};      // empty: nothing is pruned
    ProjectFinder find_projects{}; // empty: no projects are looked for
    // The stored tree the cached view showed while the scan ran, used as the baseline instead
    // of reading its file again when it is the one.
    std::optional<KnownSnapshot> known_baseline{};
};

// The job body. Never fails: when storing the snapshot fails in any way, the message still
// carries the tree (unmarked) and then has no changes, so a scan is never lost.
PostScanMsg run_post_scan_job(PostScanInput in);

// What the App keeps of a running post-scan job (UI thread only).
struct PostScanJob {
    Receiver<PostScanMsg> rx;
    std::filesystem::path root;
    float scan_seconds = 0;     // how long the scan itself took, shown with the result
    u64 out_of_descriptors = 0; // folders the scan could not open (JobProgress), shown with it
};

// The tree moves into the job and comes back inside the message.
PostScanJob spawn_post_scan_job(PostScanInput in, float scan_seconds);

struct SnapshotLoadMsg {
    std::optional<Node> tree; // nothing when the snapshot could not be read
    bool operator==(const SnapshotLoadMsg&) const = default;
};

// Reads the stored tree; `stop`, asked between the blocks of the file, ends the read early (the
// message then has no tree).
SnapshotLoadMsg run_snapshot_load(const std::filesystem::path& root, u64 scanned_at,
                                  const StopReading& stop = {});

// The load stops reading once its receiver is dropped (the scan it was shown for was cancelled
// or replaced), so a dropped load holds no memory for long.
Receiver<SnapshotLoadMsg> spawn_snapshot_load(std::filesystem::path root, u64 scanned_at);

} // namespace twk
