// The Top items side panel of the scan view and the frame it opens in. UI thread.
#pragma once

#include "app/action.hpp"
#include "scan/node.hpp"
#include "scan/sunburst_chart.hpp"
#include "scan/top_items.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace twk {

inline ui::PanelSpec top_items_panel_spec() {
    return {.id = "##top_items",
            .side = ui::Side::Left,
            .default_size = 250,
            .min_size = 180,
            .max_size = 560,
            .resizable = true};
}

// The biggest children of the folder at `viewed` (the chart's folder), largest first. A click
// enters a folder, Ctrl+click reveals the item, a right click selects it for the item menu; the
// hovered row's item goes into `hover`. `generation` keys the cached rows: it must change
// whenever `root` changes in place or another tree takes its address.
void top_items_panel(const Node& root, const IndexPath& viewed, u64 generation,
                     TopItemsState& state, std::optional<HoveredItem>& hover, PendingAction& out);

} // namespace twk
