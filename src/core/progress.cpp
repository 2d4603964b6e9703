// Progress screen figures: bar fraction, estimate and counter texts.
#include "core/progress.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace twk {

namespace {

// Files per second so far; 0 in the first tenth of a second, when the rate means nothing.
double files_rate(u64 files, float elapsed) {
    return elapsed > 0.1f ? static_cast<double>(files) / static_cast<double>(elapsed) : 0.0;
}

std::string elapsed_caption(float elapsed) {
    return fmt::format("elapsed {}", elapsed_text(whole_seconds(elapsed)));
}

} // namespace

std::optional<BarSpan> busy_bar_block(float x0, float x1, double time) {
    const float width = x1 - x0;
    const float block = 0.28f * width;
    const double cycles = time / busy_bar_period;
    const auto phase = static_cast<float>(cycles - std::floor(cycles)); // in [0, 1) for any time
    const float left = x0 - block + phase * (width + block);
    const float l = std::max(left, x0);
    const float r = std::min(left + block, x1);
    if (!(r > l)) return std::nullopt;
    return BarSpan{l, r};
}

u64 whole_seconds(float seconds) {
    if (!(seconds > 0.0f)) return 0;
    // 2^64 is exactly representable; anything from there on does not fit.
    if (seconds >= 18446744073709551616.0f) return std::numeric_limits<u64>::max();
    return static_cast<u64>(seconds);
}

ProgressFigures scan_progress_figures(std::optional<u64> expected_bytes, u64 files, u64 bytes,
                                      float elapsed) {
    ProgressFigures f;
    // Past the expected bytes (sparse files count their apparent size, and the drive's used space
    // is only an estimate of what the scan finds) the total is unknown: the endless bar then.
    if (expected_bytes && bytes <= *expected_bytes) {
        const float p = std::min(static_cast<float>(bytes) /
                                     static_cast<float>(std::max<u64>(*expected_bytes, 1)),
                                 0.999f);
        f.fraction = p;
        if (p > 0.03f) {
            const float rest = (1.0f - p) * elapsed / p;
            f.estimate = fmt::format("about {} left", elapsed_text(whole_seconds(rest)));
        }
    }
    f.counters = fmt::format("{} files · {} · {:.0f} files/s", files, size_text(bytes),
                             files_rate(files, elapsed));
    f.elapsed = elapsed_caption(elapsed);
    return f;
}

std::optional<u64> project_job_total(std::optional<u64> started_with, u64 told) {
    if (told == total_pending) return std::nullopt;
    if (told != 0) return told;
    return started_with;
}

ProgressFigures project_progress_figures(std::optional<u64> total, u64 files, u64 bytes,
                                         float elapsed) {
    ProgressFigures f;
    if (total && *total > 0)
        f.fraction = std::min(static_cast<float>(bytes) / static_cast<float>(*total), 1.0f);
    f.counters = fmt::format("{} files  ·  {}  ·  {:.0f} files/s", format_thousands(files),
                             size_text(bytes), files_rate(files, elapsed));
    f.elapsed = elapsed_caption(elapsed);
    return f;
}

} // namespace twk
