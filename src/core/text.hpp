// The texts every view shows for byte counts, times and lists, and the current time.
// Pure functions (unix_now reads the clock); any thread.
#pragma once

#include "base/types.hpp"

#include <string>
#include <string_view>

namespace twk {

// "0 B", "1023 B", "1 kB", "1.50 kB", "117.74 MB": divided by 1024 while at least 1024, no
// decimals when whole, otherwise two (ties to even).
std::string size_text(u64 bytes);
// "+" or "-" and size_text of the magnitude; "+0 B" for no change.
std::string signed_size_text(i64 delta);
// Decimal digits grouped by ",": "1,234,567".
std::string format_thousands(u64 n);

// Cut to `limit` characters with "..." (the result can be limit + 2 characters long).
std::string ellipsize_end(std::string_view s, std::size_t limit);
std::string ellipsize_start(std::string_view s, std::size_t limit);

// Age of Unix time t at `now`: "{} d" under 60 days, "{} mo" under 365, else "{:.1} yr".
std::string age_text(u64 t, u64 now);
// "{}s" up to 59 seconds, else "{}m {:02}s" (minutes are not limited to 59).
std::string elapsed_text(u64 seconds);

// Current Unix seconds; 0 when the clock is before 1970.
u64 unix_now();

// `s` without the Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);

// Full Unicode upper case (root locale), for case-insensitive sort keys.
std::string upper_case(std::string_view s);
// Full Unicode lower case (root locale): one-to-many mappings ("İ" becomes "i̇"), final sigma,
// no language rules. For name keys, sort orders and word searches that ignore case.
std::string lower_case(std::string_view s);

// A file name as a list draws it: every control character (C0, DEL, C1) shown as one U+FFFD,
// the replacement glyph the fonts have, so a name holding a line break stays on one line and
// cannot pass for a shorter name. For display only: file operations keep the name's bytes.
std::string visible_name(std::string_view name);

// Sort order of folder/file tree rows: folders first, then names by upper_case compared byte
// by byte (a prefix first). A strict weak order, for stable sorts.
bool folders_first_order(bool a_is_folder, std::string_view a_name, bool b_is_folder,
                         std::string_view b_name);

} // namespace twk
