// The progress screens of a running scan and a running project job, and the endless progress
// bar they and other progress views use. UI thread only.
#pragma once

#include "app/action.hpp"
#include "app/theme.hpp"
#include "base/types.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace twk {

// The endless bar, `width` points wide and 8 high, taken from the layout; `time` is the
// toolkit's time of this frame.
void busy_bar(float width, double time, const Palette& pal);

// The scanning page, each item centred in the panel: title, scanned folder, the bar against the
// drive's used space (or the endless bar), counters, elapsed time and Cancel, which posts
// act::CancelScan.
void scan_progress(const std::filesystem::path& path, std::optional<u64> expected_bytes, u64 files,
                   u64 bytes, float elapsed, const Palette& pal, PendingAction& out);

// A project job's screen in the same layout: "{label}...", the project's name, the bar against
// the job's known total (or the endless bar), counters, elapsed time and Cancel, which posts
// act::CancelProjectJob; once asked (`cancelling`), a disabled "Cancelling..." in its place.
void project_job_progress(std::string_view label, std::optional<u64> total,
                          std::string_view project_name, u64 files, u64 bytes, float elapsed,
                          bool cancelling, const Palette& pal, PendingAction& out);

} // namespace twk
