// Linux session folders after the XDG base-directory rules.
#include "platform/dirs.hpp"

#include <cstdlib>

namespace twk::platform {

namespace {
const char* non_empty_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}
} // namespace

std::optional<std::filesystem::path> user_data_home() {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = non_empty_env("HOME"))
        return std::filesystem::path(home) / ".local/share";
    return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = non_empty_env("HOME")) return home;
    return std::nullopt;
}

std::filesystem::path temp_dir() {
    if (const char* tmp = non_empty_env("TMPDIR")) return tmp;
    return "/tmp";
}

} // namespace twk::platform
