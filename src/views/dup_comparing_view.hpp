// Step 2 of a duplicate search across locations: what the finder is doing, and where its
// progress and results are shown. UI thread only.
#pragma once

#include "app/action.hpp"
#include "app/theme.hpp"

#include <cstddef>

namespace twk {

// Draws the page into the central panel's column. "Show duplicates panel" (only while the panel
// is hidden) posts act::ToggleDuplicatesPanel, "Back to disks" act::GoHome.
void dup_comparing_page(std::size_t locations, float index_seconds, bool panel_shown, bool finished,
                        const Palette& pal, PendingAction& out);

} // namespace twk
