// Start-up steps before the window: the data folder's move from its earlier name, the clean-up
// of saves cut off by an earlier run, and the window title from the embedded metadata.
#pragma once

#include <filesystem>
#include <string>

namespace twk {

// Moves `data_home`/Brenlow to `data_home`/Tarnwick when only the old folder exists; every
// error is ignored.
void move_legacy_data_folder(const std::filesystem::path& data_home);

// Removes from the data folder what saves cut off by an earlier run left: the temporary files
// of settings.bin, recent.txt, indexes and snapshots whose writing process is gone, and
// snapshot fragments (remove_snapshot_fragments). Nothing else is touched; errors are ignored.
void clean_data_folder();

// "{name} {version}, {tagline}" from the embedded metadata.
std::string window_title();

// The size the window opens at: 1100 x 740 where the screen's work area (the monitor without
// its task bars) holds it, else as much of that as the work area has. A work area of 0 (none
// known) leaves the size as it is.
struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
inline constexpr WindowSize default_window_size{1100, 740};
WindowSize opening_window_size(WindowSize work_area);

} // namespace twk
