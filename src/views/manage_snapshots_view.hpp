// The Manage snapshots window and the two snapshot notices the frame shows over a page.
#pragma once

#include "app/action.hpp"
#include "app/snapshot_rows.hpp"
#include "app/theme.hpp"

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

// The colours of the window's marks, by palette role, so that they read in either look: the
// "locked" mark in the accent colour on the window, and "Delete all unlocked" in the text colour
// on its button.
inline Rgba locked_mark_color(const Palette& p) {
    return p.accent;
}
inline Rgba delete_all_text_color(const Palette& p) {
    return p.text;
}

void saving_snapshot_notice();
void loading_snapshot_notice();

} // namespace twk
