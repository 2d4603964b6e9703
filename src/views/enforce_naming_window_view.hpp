// The "Enforce naming convention" window: the folders the naming pattern would rename, the
// versions it leaves alone, and the buttons that cancel or carry out the renames.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "projects/project_types.hpp"

#include <cstddef>

namespace twk {

// One grid row per preview row, laid out only when in view: the old name (blue, or muted when
// unchanged), "->", then the new name (green), "(unchanged)", or for a clash the new name in red
// with "(keeps its name: taken)" and the clash as its hover text; names shortened at the front
// to 34 characters.
void rename_preview_rows(const EnforceNamingState& state);

// "Rename folders": enabled only when `changes` is not 0 and no project job runs; posts
// act::ApplyNamingConvention.
void rename_folders_button(std::size_t changes, bool job_running, PendingAction& out);

// The preview rows whose rename is refused for a clash.
std::size_t clash_count(const EnforceNamingState& state);

// The window body: the header with the number of folders that change, the rows in a scroll
// area, a line on the clashes when there are any, the notes on folders left untouched, and
// "Cancel" (act::CancelEnforceNaming) beside "Rename folders".
void enforce_naming_window(const EnforceNamingState& state, std::size_t changes, bool job_running,
                           PendingAction& out);

// Window 8 of the frame, while App::enforce_naming is set.
void draw_enforce_naming_window(App& app, PendingAction& pending);

} // namespace twk
