// The user's D-Bus session bus for the desktop services (file manager, settings portal).
// Any thread; GDBus connections are thread-safe.
#pragma once

#include <gio/gio.h>

namespace twk::platform {

// A new reference to the shared session-bus connection, or nullptr when the session has none.
// No bus daemon is ever started for us: without DBUS_SESSION_BUS_ADDRESS or the runtime
// folder's "bus" socket there is no bus. The connection never ends the process when the bus
// goes away (GDBus's default for the shared connection does).
GDBusConnection* session_bus();

// True when the session has a bus to connect to (session_bus would try it).
bool session_bus_exists();

} // namespace twk::platform
