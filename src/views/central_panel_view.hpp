// The central panel: whatever the current page is about, between the bars and the side panels.
// UI thread only.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "scan/sunburst_chart.hpp"

#include <optional>
#include <vector>

namespace twk {

// The body of the frame's central panel: the view of the App's page, with the zoom transition
// for the chart. The view may fill `hover_slot` and post into `out`; `chart` holds the chart's
// reused buffers (the App's, lent by the frame). A scan view's chart is coloured by its changes
// only while `what_changed_shown`: the frame drew the What changed panel beside it; it shows the
// Git analysis's tree only while `git_tree_shown`: the Git panel is beside it and the analysis
// succeeded.
void central_panel(const App& app, bool what_changed_shown, bool git_tree_shown,
                   const std::optional<ChartTransition>& zoom, ChartViewState& chart,
                   std::optional<HoveredItem>& hover_slot, PendingAction& out);

} // namespace twk
