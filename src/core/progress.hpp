// The figures of the progress screens: the endless bar's moving block, the bar fraction, the
// time estimate and the counter texts of a scan or a project job. Pure functions; any thread.
#pragma once

#include "base/types.hpp"
#include "core/job_progress.hpp"

#include <optional>
#include <string>

namespace twk {

// The endless bar's block crosses the whole track once in this many seconds.
inline constexpr double busy_bar_period = 1.3;
// Width of the exact and the endless bar on the progress screens, in points.
inline constexpr float progress_bar_width = 420;

// The visible part of the endless bar's block on a track from x0 to x1 at toolkit time `time`
// (seconds, also negative): a block 28 % of the track wide enters on the left and leaves on the
// right, cut to the track. Nothing while no part of it is on the track.
struct BarSpan {
    float left = 0;
    float right = 0;
    bool operator==(const BarSpan&) const = default;
};
std::optional<BarSpan> busy_bar_block(float x0, float x1, double time);

// Seconds for a text: negative (and NaN) give 0, fractions are cut off, values beyond the range
// saturate.
u64 whole_seconds(float seconds);

// What a progress screen shows besides its title and Cancel button.
struct ProgressFigures {
    std::optional<float> fraction{};       // the exact bar; nothing: the endless bar
    std::optional<std::string> estimate{}; // "about {} left"
    std::string counters{};
    std::string elapsed{}; // "elapsed {}"
    bool operator==(const ProgressFigures&) const = default;
};

// A scan: the bar counts the bytes against the used space of the drive when that is known,
// never reaching its end (0.999), since the scan may find less than the drive reports; past 3 %
// the rest is estimated at the rate so far. Once the bytes pass the expected ones the bar is the
// endless one, without an estimate. "{files} files · {size} · {rate} files/s".
ProgressFigures scan_progress_figures(std::optional<u64> expected_bytes, u64 files, u64 bytes,
                                      float elapsed);

// The total a project job's bar measures its bytes against: the one the job told
// (JobProgress::total), else the figure it was started with; none while the job says that
// figure is wrong (total_pending).
std::optional<u64> project_job_total(std::optional<u64> started_with, u64 told);

// A project job: an exact bar only when it knows a non-zero total, and no estimate.
// "{files, grouped by ,} files  ·  {size}  ·  {rate} files/s".
ProgressFigures project_progress_figures(std::optional<u64> total, u64 files, u64 bytes,
                                         float elapsed);

} // namespace twk
