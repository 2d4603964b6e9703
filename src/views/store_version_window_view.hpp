// The window that asks before a version is archived or patched when its stored form would not
// bring everything back: what would be dropped, counted, with the first paths of each kind,
// and "Cancel" (focused) beside "Archive anyway" or "Patch anyway". While the count runs past
// a moment, the same window says so with Cancel alone. UI thread.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"

namespace twk {

// How long a count runs before its window shows: most are done before anyone could read it.
inline constexpr double store_ask_shown_after = 0.3; // seconds

// The window's body. `files` is what the count has looked at so far.
void store_version_window(const StoreVersionAsk& ask, u64 files, PendingAction& out);

// The window of the frame, while App::store_version_ask holds a question: at once when the
// count found something, else once it has run store_ask_shown_after. Escape cancels.
void draw_store_version_window(App& app, PendingAction& pending);

} // namespace twk
