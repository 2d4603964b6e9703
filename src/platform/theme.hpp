// The session's light / dark setting, read in the background so a slow or absent settings
// service never holds up a frame.
#pragma once

namespace twk::platform {

// True when the session asks for a light look. UI thread. Never waits: it returns the last
// answer a background reader got (dark before the first answer and whenever a read fails) and
// asks the reader to read again, so a change shows at the next call. Call at most once a second.
bool system_prefers_light();

// Starts the background reader and its first read; start-up calls it before opening the window
// so that the first frame already has the session's answer. Later calls do nothing.
void start_system_theme_reader();

} // namespace twk::platform
