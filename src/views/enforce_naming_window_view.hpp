// The "Enforce naming convention" window: the folders the naming pattern would rename, the
// versions it leaves alone, and the buttons that cancel or carry out the renames.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "projects/project_types.hpp"

#include <cstddef>

namespace twk {

// One grid row per preview row: the old name (blue, or muted when unchanged), "->", then the
// new name (green) or "(unchanged)"; names shortened at the front to 34 characters.
void rename_preview_rows(const EnforceNamingState& state);

// "Rename folders": enabled only when `changes` is not 0; posts act::ApplyNamingConvention.
void rename_folders_button(std::size_t changes, PendingAction& out);

// The window body: the header with the number of folders that change, the rows in a scroll
// area, the notes on folders left untouched, and "Cancel" (act::CancelEnforceNaming) beside
// "Rename folders".
void enforce_naming_window(const EnforceNamingState& state, std::size_t changes,
                           PendingAction& out);

// Window 8 of the frame, while App::enforce_naming is set.
void draw_enforce_naming_window(App& app, PendingAction& pending);

} // namespace twk
