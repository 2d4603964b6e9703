// The central panel: whatever the current page is about, between the bars and the side panels.
// UI thread only.
#pragma once

#include "git/git_types.hpp"
#include "scan/sunburst_chart.hpp"
#include "scan/sunburst_view.hpp"
#include "shell/action.hpp"
#include "shell/app.hpp"
#include "shell/page.hpp"
#include "shell/recent.hpp"

#include <optional>
#include <vector>

namespace twk {

// The body of the frame's central panel. Hands the page, the few App fields it reads and the
// zoom transition to the view of the page, which may fill `hover_slot` and post into `out`.
// `app` is read for the project job and the cached drive usage; `chart` holds the chart's
// reused buffers.
void central_panel(const Page& page, bool show_activity, const GitState& git, bool show_git,
                   u64 git_size_limit, const std::vector<RecentEntry>& recent,
                   const std::vector<bool>& recent_exists, bool show_duplicates, const App& app,
                   bool project_view, const std::optional<ChartTransition>& zoom,
                   ChartViewState& chart, std::optional<HoveredItem>& hover_slot,
                   PendingAction& out);

} // namespace twk
