// settings.bin: each older layout is a prefix of the current one.
#include "app/settings.hpp"

#include "core/binrec.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"

#include <algorithm>
#include <cmath>

namespace twk {

namespace {

// Byte counts of the layouts, longest first; each holds the fields up to that offset.
constexpr std::size_t layouts[] = {26, 25, 24, 23, 22, 21, 13, 9, 1};

// Decodes the first `layout` bytes, or nothing when a bool byte in them is not 0 or 1.
std::optional<Settings> decode_layout(std::span<const u8> bytes, std::size_t layout) {
    if (bytes.size() < layout) return std::nullopt;
    binrec::Reader r(bytes.first(layout));
    Settings s;
    const Settings defaults;
    s.track_changes = r.get_bool();
    if (layout >= 9) s.min_dup_bytes = r.get_u64();
    if (layout >= 13) s.min_near = r.get_f32();
    if (layout >= 21) s.snap_max_bytes = r.get_u64();
    if (layout >= 22) s.quick_dup = r.get_bool();
    if (layout >= 23) s.approx_dup = r.get_bool();
    if (layout >= 24) s.enable_projects = r.get_bool();
    if (layout >= 25) s.theme_pref = r.get_u8();
    if (layout >= 26) s.check_updates = r.get_bool();
    if (!r.ok()) return std::nullopt;
    s.snap_max_bytes = std::max(s.snap_max_bytes, min_snap_max_bytes);
    // NaN or infinity could never be changed back by a picker: such a value is the default.
    if (!std::isfinite(s.min_near)) s.min_near = defaults.min_near;
    return s;
}

} // namespace

std::optional<std::filesystem::path> settings_file_path() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "settings.bin";
}

std::vector<u8> Settings::encode(const Settings& s) {
    return binrec::encode_record([&](auto& w) {
        w.put_bool(s.track_changes);
        w.put_u64(s.min_dup_bytes);
        w.put_f32(s.min_near);
        w.put_u64(s.snap_max_bytes);
        w.put_bool(s.quick_dup);
        w.put_bool(s.approx_dup);
        w.put_bool(s.enable_projects);
        w.put_u8(s.theme_pref);
        w.put_bool(s.check_updates);
    });
}

Settings Settings::decode(std::span<const u8> bytes) {
    for (std::size_t layout : layouts)
        if (std::optional<Settings> s = decode_layout(bytes, layout)) return *s;
    return Settings{};
}

Settings Settings::load() {
    std::optional<std::filesystem::path> path = settings_file_path();
    if (!path) return Settings{};
    Result<std::vector<u8>> bytes = platform::read_file(*path, settings_file_limit);
    if (!bytes.ok()) return Settings{};
    return decode(bytes.value());
}

void Settings::save(const Settings& s) {
    std::optional<std::filesystem::path> path = settings_file_path();
    if (!path) return;
    std::vector<u8> bytes = encode(s);
    // Replaced whole, so a post-scan job reading the quota never sees half a file.
    (void)platform::replace_file(*path, bytes.data(), bytes.size());
}

ThemePref theme_pref_of(u8 stored) {
    if (stored == 1) return ThemePref::Light;
    if (stored == 2) return ThemePref::Dark;
    return ThemePref::System;
}

} // namespace twk
