// The Manage snapshots window and the two snapshot notices the frame shows over a page.
#pragma once

#include "app/action.hpp"
#include "app/snapshot_rows.hpp"

#include <vector>

namespace twk {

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
