// The duplicate finder's records: its locations and flat file list, the shared progress, the
// report, the search state and the deletion confirmation. Plain values, except DupProgress,
// which the job, its workers and the UI share (any thread).
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "scan/node.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twk {

// One location handed to the finder. The tree is shared read-only with the App, which keeps
// showing it while the search runs.
struct DupRoot {
    std::filesystem::path path; // file paths are built by joining child names onto it
    std::shared_ptr<const Node> tree;
};

// One file of the flattened trees. The path is kept as its text: the list holds every file of
// every location, and a std::filesystem::path also keeps each of its components apart, several
// times the text's size; a path is made only where a file is opened.
struct ScanFile {
    std::string path; // the location's path joined with every name below it
    u64 size = 0;
    u64 mtime = 0; // 0 when unknown
    bool operator==(const ScanFile&) const = default;
};

// One of the biggest finds shown while the search runs.
struct DupFind {
    std::string name; // the first copy's file or folder name
    u64 copies = 0;
    u64 bytes = 0; // size x (copies - 1)
    bool is_folder = false;
    bool operator==(const DupFind&) const = default;
};

inline constexpr std::size_t dup_finds_cap = 12;

// Progress of one search. The counters are read without locking and may be one step apart
// from each other and from phase; only the progress text depends on that.
struct DupProgress {
    std::atomic<u64> phase{0}; // DupPhase: 0 grouping, 1 hashing, 2 comparing, 3 files done, ...
    std::atomic<u64> checked{0};
    std::atomic<u64> total{0};
    std::atomic<u64> bytes_read{0};
    std::atomic<u64> groups_found{0};      // every confirmed group, files and folders
    std::atomic<u64> reclaimable_found{0}; // sum of size x (copies - 1) over them
    std::atomic<bool> stop{false};         // set by the UI: stop reading, report what is confirmed

    // Counts a confirmed group and keeps it among the biggest finds (at most 12, largest bytes
    // first; among equal bytes the earlier find stays ahead, so a tie with the twelfth is cut).
    void record_find(bool is_folder, u64 copies, u64 size, std::string name);
    // A copy of the biggest finds, for drawing.
    std::vector<DupFind> finds_now() const;

    mutable std::mutex finds_mutex; // held only for one update or one copy of `finds`
    std::vector<DupFind> finds;     // guarded by finds_mutex
};

// The name by which `child` is reached on disk. Every path the finder reads or reports below a
// location (files, folder copies, project folders) joins these names onto the location's path,
// by scan_child_path or, on path texts, scan_child_text.
inline std::string_view scan_child_name(const Node& child) {
    return on_disk_name(child);
}

inline std::filesystem::path scan_child_path(const std::filesystem::path& folder,
                                             const Node& child) {
    return folder / scan_child_name(child);
}

inline std::string scan_child_text(std::string_view folder, const Node& child) {
    std::string out;
    const std::string_view name = scan_child_name(child);
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

// The text of a member's path, whichever way the member keeps it.
inline const std::string& member_path_text(const std::string& path) {
    return path;
}
inline const std::string& member_path_text(const std::filesystem::path& path) {
    return path.native();
}

// The number of files below `node`, at any depth.
std::size_t count_scan_files(const Node& node);

// Appends every file below `node` in the tree's order (largest first), with its path built by
// joining the names below `folder` onto it. Folders add no record of their own.
void collect_scan_files(const std::filesystem::path& folder, const Node& node,
                        std::vector<ScanFile>& out);

// One copy in a file group. The path is kept as its text, as ScanFile's is: the report of a
// large tree holds tens of thousands of members for as long as its results are shown, and a
// std::filesystem::path keeps each of its components apart besides its text, several times
// the text's size.
struct DupMember {
    std::string path;
    u64 size = 0;
    u64 mtime = 0;
    bool keep = false;
    bool operator==(const DupMember&) const = default;
};

struct DupFileGroup {
    std::vector<DupMember> members;
    u64 size = 0;
    u64 reclaimable = 0;
    bool operator==(const DupFileGroup&) const = default;
};

// One copy in a folder group.
struct DupFolderMember {
    std::filesystem::path path;
    u64 size = 0;       // the copy's total bytes
    u64 mtime = 0;      // the newest time below it, 0 when unknown
    u32 file_count = 0; // files below it at any depth, empty ones included (wraps at 2^32)
    bool keep = false;
    bool operator==(const DupFolderMember&) const = default;
};

// Folders with the same names (ignoring case), arranged alike, holding files of the same
// contents.
struct DupFolderGroup {
    std::vector<DupFolderMember> members; // two or more; exactly one kept
    u64 size = 0;                         // bytes of one copy (the first member's)
    u64 reclaimable = 0;                  // size x (members - 1)
    u32 file_count = 0;                   // files in one copy (the first member's)
    bool operator==(const DupFolderGroup&) const = default;
};

// Two folders that mostly match by file names and sizes: copies of one project that drifted.
struct NearDupPair {
    std::filesystem::path path_a; // the one first in component order
    std::filesystem::path path_b;
    u64 size_a = 0;
    u64 size_b = 0;
    u64 shared_bytes = 0; // sizes of the file pairs that proposed the pair
    float similarity = 0; // same / the smaller side's file count, 0 to 1
    u32 same = 0;         // files on both sides with equal sizes
    u32 changed = 0;      // files on both sides with different sizes
    u32 only_a = 0;       // items only in A, a whole folder counting once
    u32 only_b = 0;
    bool operator==(const NearDupPair&) const = default;
};

struct DupReport {
    std::vector<DupFileGroup> file_groups;
    std::vector<DupFolderGroup> folder_groups;
    std::vector<NearDupPair> near_pairs;
    u64 files_reclaimable = 0;
    u64 folders_reclaimable = 0;
    u64 files_scanned = 0;
    u64 groups_inside_folders = 0;
    bool operator==(const DupReport&) const = default;
};

struct DupsRunning {
    Receiver<DupReport> rx;
    std::filesystem::path label;
    std::vector<std::filesystem::path> scanned_roots; // the folders its trees were scanned from
    double started = 0;                               // monotonic seconds
    std::shared_ptr<DupProgress> progress;
};

struct DupsDone {
    std::filesystem::path label;
    DupReport report;
    std::vector<std::filesystem::path> scanned_roots; // as DupsRunning's
};

// None, a running search, or its results.
using DupState = std::variant<std::monostate, DupsRunning, DupsDone>;

// A pending deletion of one duplicate copy, asked from a file group or a folder group.
struct DeleteConfirm {
    std::filesystem::path path; // the copy to move to the Trash
    std::string name;           // what the windows show of it
    u64 size = 0;
    u32 file_count = 0; // folder copies: the files in it
    std::size_t group = 0;
    bool is_folder = false;
    std::optional<std::string> message; // why the last attempt deleted nothing
    bool operator==(const DeleteConfirm&) const = default;
};

// Nothing on success, else why nothing was deleted.
using DeleteCopyMsg = std::optional<std::string>;

struct DeleteCopyJob {
    Receiver<DeleteCopyMsg> rx;
    DeleteConfirm confirm;
};

} // namespace twk
