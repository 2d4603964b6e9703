// Session-bus connection without auto-launching a bus and without exit-on-close.
#include "platform/linux/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace twk::platform {

bool session_bus_exists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GDBusConnection* session_bus() {
    // Without this check GDBus falls back to "autolaunch:", which spawns a bus daemon.
    if (!session_bus_exists()) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

} // namespace twk::platform
