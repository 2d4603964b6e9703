// The nine user settings and "settings.bin", read in every layout it ever had and written in
// the current one. UI thread for App::settings; any thread may load a copy.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace twk {

enum class ThemePref : u8 { System = 0, Light = 1, Dark = 2 };

struct Settings {
    bool track_changes = true;
    u64 min_dup_bytes = 1'048'576;
    float min_near = 0.7f;
    u64 snap_max_bytes = 2'147'483'648ull;
    bool quick_dup = true;
    bool approx_dup = false;
    bool enable_projects = false;
    u8 theme_pref = 0; // any value other than 1 and 2 follows the system
    bool check_updates = true;

    bool operator==(const Settings&) const = default;

    // Reads "settings.bin" from the data folder; defaults for anything that cannot be read.
    static Settings load();
    // Writes the current layout; errors are dropped.
    static void save(const Settings& s);
    static std::vector<u8> encode(const Settings& s);
    // The longest layout the bytes hold, missing fields at their defaults; the quota is at least
    // min_snap_max_bytes.
    static Settings decode(std::span<const u8> bytes);
};

inline constexpr std::size_t settings_bytes = 26;
// A larger settings.bin is damaged: it is not read and the defaults hold.
inline constexpr std::size_t settings_file_limit = 4u << 20;
// The smallest snapshot quota (0.25 GiB): a stored quota below it, as a damaged file can hold,
// reads as this, so it can never make pruning delete every unlocked snapshot.
inline constexpr u64 min_snap_max_bytes = 268'435'456;

std::optional<std::filesystem::path> settings_file_path();

// The preference a stored value stands for.
ThemePref theme_pref_of(u8 stored);

} // namespace twk
