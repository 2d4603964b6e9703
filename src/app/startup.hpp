// Start-up steps before the window: the data folder's move from its earlier name, and the
// window title from the embedded metadata.
#pragma once

#include <filesystem>
#include <string>

namespace twk {

// Moves `data_home`/Brenlow to `data_home`/Tarnwick when only the old folder exists; every
// error is ignored.
void move_legacy_data_folder(const std::filesystem::path& data_home);

// "{name} {version}, {tagline}" from the embedded metadata.
std::string window_title();

} // namespace twk
