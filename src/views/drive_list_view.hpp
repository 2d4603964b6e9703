// The home page's drive list: one card per drive with its usage bar and free space.
#pragma once

#include "app/action.hpp"
#include "base/color.hpp"
#include "scan/drives.hpp"

#include <filesystem>
#include <span>

namespace twk {

// The colour of a drive's usage bar for the used fraction (0 to 1).
Rgba usage_bar_colour(float fraction);
// used / total as a 32-bit float, at most 1; 0 when the total is unknown.
float used_fraction(u64 total, u64 free);

void drive_list_panel(std::span<const std::filesystem::path> drives, const DriveInfoMap& info,
                      PendingAction& out);
bool drive_card(const std::filesystem::path& root, const DriveInfo& info);

} // namespace twk
