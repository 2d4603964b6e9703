// The central panel while two folders are scanned for a comparison.
#pragma once

#include "app/action.hpp"
#include "app/theme.hpp"
#include "base/types.hpp"

#include <filesystem>

namespace twk {

// "Comparing...", both paths in their sides' colours, the endless bar, the summed counters of
// both scans with their rate, and "Cancel", which posts act::CancelScan.
void compare_progress(const std::filesystem::path& a, const std::filesystem::path& b, u64 files,
                      u64 bytes, float seconds, const Palette& pal, PendingAction& out);

} // namespace twk
