// The What changed panel: the summary, the ignore filter, the baseline list and the changed
// items; and the Manage snapshots window with the two snapshot notices.
#pragma once

#include "base/color.hpp"
#include "scan/changes.hpp"
#include "scan/snapshot_files.hpp"
#include "shell/action.hpp"
#include "shell/snapshot_rows.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace twk {

// "new", "grew", "shrank", "modified", "deleted", or empty.
std::string_view change_kind_word(ChangeKind kind);
// The kind's swatch; `fallback` (the palette's strong border) for any other value.
Rgba change_kind_colour(ChangeKind kind, Rgba fallback);

// One baseline row: newest snapshot first.
struct BaselineRow {
    u64 scanned_at = 0;
    std::string label; // "{} ago", plus "  (this scan)" for the newest
    bool latest = false;
    bool baseline = false;
    bool locked = false;
    u64 file_size = 0;
};
std::vector<BaselineRow> baseline_rows(const SnapIndex& index, const ChangeList& list, u64 now);

// Whether the entry's index path still names the item its path text names in `tree` (it may
// not after an item was moved to the Trash): only then may its row act on it.
bool entry_still_names_item(const Node& tree, const ChangeEntry& entry);

// `tree` is the page's tree, against which each row's index path is checked before it acts.
void what_changed_panel(const ChangeList& list, bool use_ignore_files, const SnapIndex& snapshots,
                        const Node& tree, PendingAction& out);

struct ManageSnapshotsInputs {
    bool track_changes = true;
    double quota_gb = 2;
    u64 total = 0;
    std::vector<SnapshotRow> rows;
    u64 now = 0;
};

void manage_snapshots_window(ManageSnapshotsInputs& in, PendingAction& out);

void saving_snapshot_notice();
void loading_snapshot_notice();

} // namespace twk
