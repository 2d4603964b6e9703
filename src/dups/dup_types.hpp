// The duplicate finder's records as the shell holds them: shared progress, the report, the
// search state and the deletion confirmation. Plain values; DupProgress is shared by any thread.
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twk {

struct DupProgress {
    std::atomic<u64> phase{0}; // 0 grouping by size, 1 hashing, 2 comparing, 3+ later stages
    std::atomic<u64> checked{0};
    std::atomic<u64> total{0};
    std::atomic<u64> bytes_read{0};
    std::atomic<bool> stop{false};
};

struct DupMember {
    std::filesystem::path path;
    u64 size = 0;
    u64 mtime = 0;
    bool keep = false;
};

struct DupFileGroup {
    std::vector<DupMember> members;
    u64 size = 0;
    u64 reclaimable = 0;
};

struct DupFolderGroup {
    std::vector<DupMember> members;
    u64 size = 0;
    u64 reclaimable = 0;
    u64 files = 0;
};

struct NearDupPair {
    std::filesystem::path path_a;
    std::filesystem::path path_b;
    u64 size_a = 0;
    u64 size_b = 0;
    u64 shared = 0;
    float similarity = 0;
    u64 same = 0;
    u64 changed = 0;
    u64 only_a = 0;
    u64 only_b = 0;
};

struct DupReport {
    std::vector<DupFileGroup> file_groups;
    std::vector<DupFolderGroup> folder_groups;
    std::vector<NearDupPair> near_pairs;
    u64 files_reclaimable = 0;
    u64 folders_reclaimable = 0;
    u64 files_scanned = 0;
    u64 groups_inside_folders = 0;
};

struct DupsRunning {
    Receiver<DupReport> rx;
    std::filesystem::path label;
    double started = 0; // monotonic seconds
    std::shared_ptr<DupProgress> progress;
};

struct DupsDone {
    std::filesystem::path label;
    DupReport report;
};

// None, a running search, or its results.
using DupState = std::variant<std::monostate, DupsRunning, DupsDone>;

// A pending deletion of one duplicate copy.
struct DeleteConfirm {
    std::filesystem::path path;
    std::string name;
    u64 size = 0;
    bool keep = false; // folder copies: the copy's keep mark
    std::size_t group = 0;
    bool is_folder = false;
    std::optional<std::string> message;
};

// Nothing on success, else why nothing was deleted.
using DeleteCopyMsg = std::optional<std::string>;

struct DeleteCopyJob {
    Receiver<DeleteCopyMsg> rx;
    DeleteConfirm confirm;
};

} // namespace twk

namespace twk {

// One location row of the "Find duplicates across drives" window.
struct LocationChoice {
    std::filesystem::path path;
    bool selected = false;
    bool cloud = false;
};

struct FindDuplicatesState {
    std::vector<LocationChoice> drives;
    std::vector<LocationChoice> added;
};

} // namespace twk
