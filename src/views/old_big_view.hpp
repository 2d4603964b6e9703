// The Old & big side panel of the scan view and the frame it opens in. UI thread.
#pragma once

#include "app/action.hpp"
#include "scan/node.hpp"
#include "scan/old_big.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace twk {

inline ui::PanelSpec old_and_big_panel_spec() {
    return {.id = "##old_and_big",
            .side = ui::Side::Right,
            .default_size = 380,
            .min_size = 280,
            .max_size = 640,
            .resizable = true};
}

// The old and big files of `list` (built from `root` in the same frame by old_and_big_list) with
// their ages at `now`; posts ToggleOldBigPanel, AskRecycle and RevealItem. A tree decoded from
// a snapshot (`names_from_snapshot`) offers neither for a file with a lossy name on its way.
void old_and_big_panel(const OldBigList& list, u64 now, const Node& root, PendingAction& out,
                       bool names_from_snapshot = false);

} // namespace twk
