// The rows of the Manage snapshots window: every snapshot file in the data folder, found through
// the indexes, plus files no index lists. Rebuilt every frame while the window is open.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace twk {

struct SnapshotRow {
    std::filesystem::path file;
    std::string root; // "(old snapshot)" for a file no index lists
    u64 scanned_at = 0;
    bool locked = false;
    u64 size = 0; // 0 when the file cannot be read
    bool operator==(const SnapshotRow&) const = default;
};

// Sorted by root text, then newest first.
std::vector<SnapshotRow> snapshot_rows();

// The quota in bytes for a field showing gigabytes.
u64 quota_bytes(double gb);

} // namespace twk
