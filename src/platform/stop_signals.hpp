// SIGTERM and SIGINT as a request to stop the program, seen by the frame loop. Any thread.
#pragma once

namespace twk::platform {

// Installs the handlers. A handler only sets the request flag and writes a byte to a pipe, both
// safe inside a signal handler; a thread of its own reads the pipe and calls `wake` there, so
// `wake` may be anything callable from an ordinary thread (waking the frame loop). Call once.
void watch_stop_signals(void (*wake)());

// True once SIGTERM or SIGINT arrived after watch_stop_signals.
bool stop_requested();

} // namespace twk::platform
