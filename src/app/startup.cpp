// Start-up steps before the window.
#include "app/startup.hpp"

#include "app/appinfo.hpp"

#include <fmt/format.h>

namespace twk {

void move_legacy_data_folder(const std::filesystem::path& data_home) {
    std::error_code ec;
    std::filesystem::path old_dir = data_home / "Brenlow", new_dir = data_home / "Tarnwick";
    if (!std::filesystem::is_directory(old_dir, ec)) return;
    if (std::filesystem::exists(std::filesystem::symlink_status(new_dir, ec))) return;
    std::filesystem::rename(old_dir, new_dir, ec);
}

std::string window_title() {
    return fmt::format("{} {}, {}", appinfo::value_or("name", appinfo::fallback_name),
                       appinfo::value_or("version", appinfo::fallback_version),
                       appinfo::value_or("tagline", appinfo::fallback_tagline));
}

} // namespace twk
