// The Settings window's inputs: its tabs, the copies of the values its controls edit (taken
// from the App in every frame the window is shown) and the conversions between its number
// fields and the stored settings. Pure; UI thread.
#pragma once

#include "app/app.hpp"
#include "app/settings.hpp"
#include "base/types.hpp"

#include <array>
#include <string>
#include <string_view>

namespace twk {

inline constexpr std::array<SettingsTab, 5> settings_tab_order = {
    SettingsTab::General, SettingsTab::ChangeTracking, SettingsTab::DuplicateScan,
    SettingsTab::Diagnostics, SettingsTab::Experimental};

std::string_view settings_tab_label(SettingsTab tab);

// The edit copies. The controls change these; only the Actions they post change the real
// values, and the copies are taken again in the next frame, so a change made elsewhere (F12, the
// duplicates panel's pickers) shows at once.
struct SettingsWindowInputs {
    SettingsTab tab = SettingsTab::General; // App::settings_tab takes it back after drawing
    ThemePref theme = ThemePref::System;
    bool check_updates = false;
    bool checks_at_startup = true; // false: this build never checks, the box shows why
    bool track_changes = false;
    double snapshot_gb = 0; // snap_max_bytes in units of 2^30 bytes
    bool quick_dup = false;
    bool approx_dup = false;
    double min_dup_mb = 0;   // min_dup_bytes in units of 2^20 bytes
    double near_percent = 0; // min_near x 100, computed in single precision
    bool perf_overlay = false;
    bool enable_projects = false;
    std::string renderer{}; // renderer_text of the renderer's adapter information
    bool operator==(const SettingsWindowInputs&) const = default;
};

SettingsWindowInputs settings_window_inputs(const Settings& settings, SettingsTab tab,
                                            bool perf_overlay, std::string renderer);

// What the frame hands the window: the copies of the App's values.
inline SettingsWindowInputs settings_window_inputs(const App& app) {
    SettingsWindowInputs in = settings_window_inputs(app.settings, app.settings_tab,
                                                     app.perf_overlay, renderer_text(app.renderer));
    in.checks_at_startup = app.services.checks_at_startup;
    return in;
}

// The number fields' ranges; a drag or a typed value stays inside them.
inline constexpr double snapshot_gb_min = 0.25;
inline constexpr double snapshot_gb_max = 200;
inline constexpr double min_dup_mb_min = 0;
inline constexpr double min_dup_mb_max = 10240;
inline constexpr double near_percent_min = 50;
inline constexpr double near_percent_max = 100;

inline constexpr double bytes_per_gb = 1073741824.0; // 2^30
inline constexpr double bytes_per_mb = 1048576.0;    // 2^20

// value x unit in double precision as whole bytes: 0 for a negative result or not a number,
// the largest u64 for anything beyond it, else the integer part.
u64 field_bytes(double value, double unit);

// The stored fraction of a percentage field, narrowed to single precision (70 gives 0.7).
float near_dup_fraction(double percent);

} // namespace twk
