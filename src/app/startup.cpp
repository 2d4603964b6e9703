// Start-up steps before the window.
#include "app/startup.hpp"

#include "app/appinfo.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/snapshot_store.hpp"

#include <algorithm>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace twk {

void move_legacy_data_folder(const std::filesystem::path& data_home) {
    std::error_code ec;
    std::filesystem::path old_dir = data_home / "Brenlow", new_dir = data_home / "Tarnwick";
    if (!std::filesystem::is_directory(old_dir, ec)) return;
    // symlink_status does not follow links, so even a dangling link under the new name counts as
    // taken and stops the move.
    if (std::filesystem::exists(std::filesystem::symlink_status(new_dir, ec))) return;
    // A failed rename only sets ec, and the old folder stays where it was.
    std::filesystem::rename(old_dir, new_dir, ec);
}

void clean_data_folder() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return;
    // Tests the name a temporary file was meant to replace, not the temporary file's own name.
    // Leftovers of files outside this set are kept.
    auto ours = [](std::string_view name) {
        return name == "settings.bin" || name == "recent.txt" ||
               ((name.starts_with("idx_") || name.starts_with("snap_")) && name.ends_with(".bin"));
    };
    std::error_code ec;
    std::vector<std::filesystem::path> abandoned;
    for (std::filesystem::directory_iterator it(*dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::optional<std::string> target =
            platform::abandoned_replace_target(it->path().filename().native());
        // is_regular_file follows links, so the separate is_symlink test is what keeps a link to a
        // regular file from being removed.
        if (target && ours(*target) && it->is_regular_file(ec) && !it->is_symlink(ec))
            abandoned.push_back(it->path());
    }
    // Removal waits until the walk is over, since it is unspecified whether a directory iterator
    // notices entries deleted while it runs.
    for (const std::filesystem::path& p : abandoned) std::filesystem::remove(p, ec);
    remove_snapshot_fragments();
}

// Each part has its own fallback, so one missing value does not affect the other two.
std::string window_title() {
    return fmt::format("{} {}, {}", appinfo::value_or("name", appinfo::fallback_name),
                       appinfo::value_or("version", appinfo::fallback_version),
                       appinfo::value_or("tagline", appinfo::fallback_tagline));
}

// Each side is limited by itself: a work area of 1366 x 700 gives 1100 x 700, and one of 1024 x 0
// gives 1024 x 740. A negative side counts as unknown, like 0.
WindowSize opening_window_size(WindowSize work_area) {
    WindowSize size = default_window_size;
    if (work_area.width > 0) size.width = std::min(size.width, work_area.width);
    if (work_area.height > 0) size.height = std::min(size.height, work_area.height);
    return size;
}

} // namespace twk
