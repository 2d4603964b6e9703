// The Differences side panel of a comparison: the counts, "Use ignore files" and the
// differences below the chart's folder, with buttons that reveal an item on either side.
#pragma once

#include "app/action.hpp"
#include "app/page.hpp"
#include "scan/sunburst_chart.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace twk {

inline ui::PanelSpec differences_panel_spec() {
    return {.id = "##differences",
            .side = ui::Side::Left,
            .default_size = 300,
            .min_size = 220,
            .max_size = 620,
            .resizable = true};
}

// `use_ignore_files` is the frame's copy of the App's flag; a hovered row's item goes into
// `hover`.
void differences_panel(const page::CompareView& view, bool use_ignore_files, PendingAction& out,
                       std::optional<HoveredItem>& hover);

} // namespace twk
