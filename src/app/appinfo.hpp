// The embedded application metadata ("key = value" lines compiled in from assets/), read with
// appinfo::lookup. Pure; any thread.
#pragma once

#include "core/key_value.hpp"

#include <optional>
#include <string_view>

namespace twk::appinfo {

// The embedded metadata text.
std::string_view metadata();

inline constexpr std::string_view fallback_name = "Tarnwick";
inline constexpr std::string_view fallback_version = "0.0";
inline constexpr std::string_view fallback_tagline = "See where your disk space goes";
inline constexpr std::string_view fallback_docs = "https://tarnwick.app/docs";

// The metadata value of `key`, or `fallback` when the key is missing.
std::string_view value_or(std::string_view key, std::string_view fallback);

} // namespace twk::appinfo
