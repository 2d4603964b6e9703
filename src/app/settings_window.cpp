// Settings window inputs and field conversions.
#include "app/settings_window.hpp"

#include <cmath>
#include <limits>

namespace twk {

std::string_view settings_tab_label(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::General:
        return "General";
    case SettingsTab::ChangeTracking:
        return "Change tracking";
    case SettingsTab::DuplicateScan:
        return "Duplicate scan";
    case SettingsTab::Diagnostics:
        return "Diagnostics";
    case SettingsTab::Experimental:
        return "Experimental";
    }
    // Reached only by a value that none of the cases names.
    return "General";
}

// The stored byte counts become field units: 2147483648 bytes show as 2 GB. The percentage is
// multiplied as a float on purpose: 0.7f x 100 rounds to exactly 70 there, while in double it
// would show as 69.9999988. checks_at_startup is not set here and keeps its default; the overload
// taking an App fills it in.
SettingsWindowInputs settings_window_inputs(const Settings& s, SettingsTab tab, bool perf_overlay,
                                            std::string renderer) {
    return SettingsWindowInputs{
        .tab = tab,
        .theme = theme_pref_of(s.theme_pref),
        .check_updates = s.check_updates,
        .track_changes = s.track_changes,
        .snapshot_gb = static_cast<double>(s.snap_max_bytes) / bytes_per_gb,
        .quick_dup = s.quick_dup,
        .approx_dup = s.approx_dup,
        .min_dup_mb = static_cast<double>(s.min_dup_bytes) / bytes_per_mb,
        .near_percent = static_cast<double>(s.min_near * 100.0f),
        .perf_overlay = perf_overlay,
        .enable_projects = s.enable_projects,
        .renderer = std::move(renderer),
    };
}

u64 field_bytes(double value, double unit) {
    double bytes = value * unit;
    // Written as a negated >= because every comparison with NaN is false, so a plain `bytes < 0`
    // would let NaN through to the cast.
    if (!(bytes >= 0)) return 0; // negative or not a number
    // 2^64 is the first double beyond the u64 range; converting it or more is undefined.
    if (bytes >= 18446744073709551616.0) return std::numeric_limits<u64>::max();
    // The cast drops the fraction: 0.3 MB is 314572.8 and becomes 314572 bytes.
    return static_cast<u64>(bytes);
}

// The division is done in double and narrowed once, so 70 gives the same float as the default
// 0.7f.
float near_dup_fraction(double percent) {
    return static_cast<float>(percent / 100.0);
}

} // namespace twk
