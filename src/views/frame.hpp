// The frame: what the window loop (and the headless harness) runs once per frame on the UI
// thread. It draws every panel and window from the App, runs the App's job polls and hands the
// frame's one pending Action to App::handle_action.
#pragma once

#include "app/app.hpp"

namespace twk {

void update_frame(App& app);

// The window loop's timed wake while no event arrived and nothing asked for a frame: true when
// a frame is due all the same, because the session's theme changed or relative times ("2
// minutes ago") on screen are a minute old. Draws nothing.
bool timed_wake_wants_frame(App& app);

} // namespace twk
