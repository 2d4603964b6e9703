// The session's light / dark setting, read in the background so a slow or absent settings
// service never holds up a frame.
#pragma once

namespace twk::platform {

// True when the session asks for a light look. UI thread. Never waits: it returns the last
// answer a background reader got (dark before the first answer and whenever a read fails) and
// asks the reader to read again, so a change shows at the next call. Call at most once a second.
bool system_prefers_light();

// Starts the background reader and its first read; start-up calls it before it opens the
// window, so that the read runs while the window is made. Later calls do nothing.
void start_system_theme_reader();

// Waits at most `timeout_ms` for the first read to end; true when it has. Start-up calls it
// just before the App reads the theme, so the first frame shows the session's look; a portal
// slower than that leaves the first frames dark until the next re-check.
bool await_system_theme(int timeout_ms);

// False when the session has no settings service to ask (no session bus): the answer can then
// never change, and nothing needs to ask again.
bool system_theme_can_change();

} // namespace twk::platform
