// The sunburst chart view: paints the rings of the viewed folder with the toolkit's draw list and
// turns the pointer into hover details and click actions. UI thread only.
#pragma once

#include "app/action.hpp"
#include "app/theme.hpp"
#include "scan/node.hpp"
#include "scan/sunburst.hpp"
#include "scan/sunburst_chart.hpp"
#include "scan/sunburst_mesh.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace twk {

// Draws the chart into the rest of the current window: the sectors of the folder at `path`
// under `root`, the free-space wedge when `free_space` is given, the centre texts, the captions
// (`hint` bottom right) and the hover box. Writes the hovered sector into `hover_slot` and the
// action of a click into `out` (the last writer wins). While `transition` is given the chart
// morphs from the folder shown before and takes no hover or clicks. Paints, reports and posts
// nothing when the area is too small or `path` does not lead to a node of `root`.
void sunburst_chart(const Node& root, const IndexPath& path, float seconds,
                    const std::optional<ChartTransition>& transition, ChartMode mode,
                    std::optional<u64> git_limit, std::optional<u64> free_space,
                    std::optional<std::string_view> hint, bool cached, const Palette& pal,
                    ChartViewState& state, std::optional<HoveredItem>& hover_slot,
                    PendingAction& out, UnscannedFolders unscanned = {});

} // namespace twk
