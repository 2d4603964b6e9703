// Texts the update check logs or shows that came from the update server or from a path: control
// characters written out, so a line break cannot forge a log line, and a text nothing has
// vouched for yet cut short. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace twk {

inline constexpr std::size_t unverified_text_chars = 40;

// Every control character (C0, DEL, C1) written as an escape: "\n", "\r", "\t", else "\x1b" or
// "\u0085"; every other byte as it is.
std::string escape_controls(std::string_view text);

// The escaped text cut to `unverified_text_chars` characters, "..." after when it was longer.
std::string unverified_text(std::string_view text);

} // namespace twk
