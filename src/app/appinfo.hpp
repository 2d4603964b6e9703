// The embedded application metadata ("key = value" lines compiled in from assets/) and the
// lookup that also reads "version.ini" files. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace twk::appinfo {

// The embedded metadata text.
std::string_view metadata();

// The value of the first line carrying `key` (trimmed, surrounding double quotes stripped;
// possibly empty), or nothing. "#" lines, blank lines and lines without "=" are skipped.
std::optional<std::string_view> lookup(std::string_view text, std::string_view key);

inline constexpr std::string_view fallback_name = "Tarnwick";
inline constexpr std::string_view fallback_version = "0.0";
inline constexpr std::string_view fallback_tagline = "See where your disk space goes";
inline constexpr std::string_view fallback_docs = "https://tarnwick.app/docs";

// The metadata value of `key`, or `fallback` when the key is missing.
std::string_view value_or(std::string_view key, std::string_view fallback);

} // namespace twk::appinfo
