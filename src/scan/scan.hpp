// The scan engine: a folder walked in parallel on the shared pool into a Node tree, the
// single-folder ScanJob and the several-locations LocationScanJob.
// Jobs own their inputs and report only through their channel and JobProgress.
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "core/job_progress.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// The one message of a scan: the finished root of one location. There is no error variant: an
// unreadable location is an empty folder.
struct ScanMsg {
    Node root;
};

// Scans the folder at `path` into a folder Node named `name`. Never fails: a folder that cannot
// be listed is an empty folder (size 0, mtime 0). Watches progress.cancel once per entry, so a
// cancelled scan still lists the folder it is in and then stops descending. Any thread.
//
// Each folder is opened from its parent's descriptor without following a link, so a folder
// swapped for a link while it is scanned is not followed, and no path length limits the depth:
// folders deeper than a snapshot can hold (max_node_depth) are kept as empty folders. Symbolic
// links, other devices and the mount points of the process's mount table inside the folder
// (bind mounts of the same device too) are skipped: each place is counted once. The walk
// recurses once per level on the calling thread and the pool's: call it where a job thread's
// stack is (job threads and pool threads have one), as a tree max_node_depth deep needs more
// than a main thread's.
Node scan_folder(const std::filesystem::path& path, std::string name, JobProgress& progress);

// scan_folder of a folder already held open (reached from the folder the user chose).
Node scan_held_folder(const platform::OpenFolder& folder, std::string name, JobProgress& progress);

struct ScanJob {
    std::shared_ptr<JobProgress> progress;
    Receiver<ScanMsg> rx;
};

// Scans `path` on a new thread; the tree arrives as one ScanMsg with progress.done set, also
// when cancelled (then it holds what was scanned so far). A scan whose thread cannot start, or
// that fails, sets progress.done and closes the channel without a message.
ScanJob spawn_scan_job(std::filesystem::path path);

// The body of the scan thread.
void run_scan_job(const Sender<ScanMsg>& tx, const std::filesystem::path& path,
                  JobProgress& progress);

struct LocationScanHandle {
    Receiver<ScanMsg> rx;
    std::optional<Node> result; // filled by the App when the message arrives
    std::shared_ptr<JobProgress> progress;
};

// Scans several locations: one pool task per disk, so locations on one disk are scanned one
// after another and different disks at the same time. Handles come back in input order.
std::vector<LocationScanHandle> start_location_scan(std::vector<std::filesystem::path> locations);

struct LocationScanItem {
    std::filesystem::path path;
    std::shared_ptr<JobProgress> progress;
    Sender<ScanMsg> tx;
};

// The pool-task body for one group: each location in turn unless cancelled before its turn
// (then its channel closes without a message and done stays false).
void location_scan_job(std::vector<LocationScanItem> group);

// The group key of a location: the device it lives on (empty when it cannot be read).
std::string location_group_key(const std::filesystem::path& path);

// Groups of positions with equal keys, each group in input order, groups by first appearance.
std::vector<std::vector<std::size_t>> group_by_key(const std::vector<std::string>& keys);

// Windows drive key of a path text: its prefix ("C:", "\\server\share", a verbatim prefix),
// "\" for a rooted path without one, the first component of a relative path, "" when empty.
std::string windows_drive_key(std::string_view path);

// Sorts by component count (fewest first, stable) and drops every location inside an earlier
// kept one (path_starts_with_ci), duplicates included.
void normalize_roots(std::vector<std::filesystem::path>& locations,
                     PathStyle style = host_path_style);

// Test hook: called with each entry's name (its bytes on disk) once the entry has been looked
// at, before it is opened or counted, from pool threads (several at once in a large folder).
using ScanEntryHook = void (*)(std::string_view name);
void set_scan_entry_hook(ScanEntryHook hook);

} // namespace twk
