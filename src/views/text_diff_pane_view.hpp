// The text-difference page of a version's changes: the selected file's header with its view
// toggles, both sizes, and its numbered diff rows beside an overview strip. UI thread only.
#pragma once

#include "app/action.hpp"
#include "app/page.hpp"
#include "app/theme.hpp"

namespace twk {

// Draws the page into the rest of the current window. Without a selection or a view it shows
// the hint; a selection that names no listed file draws nothing. Posts ToggleDiffContext and
// ToggleIgnoreWhitespace.
void text_diff_page(const page::VersionChanges& page, const Palette& pal, PendingAction& out);

} // namespace twk
