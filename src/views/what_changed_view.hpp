// The What changed panel: the summary, the ignore filter, the baseline list and the changed
// items.
#pragma once

#include "app/action.hpp"
#include "scan/changes.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_files.hpp"
#include "ui/ui.hpp"

namespace twk {

inline ui::PanelSpec what_changed_panel_spec() {
    return {.id = "##what_changed",
            .side = ui::Side::Right,
            .default_size = 380,
            .min_size = 280,
            .max_size = 640,
            .resizable = true};
}

// `tree` is the page's tree, against which each row's index path is checked before it acts.
void what_changed_panel(const ChangeList& list, bool use_ignore_files, const SnapIndex& snapshots,
                        const Node& tree, PendingAction& out);

} // namespace twk
