// Path texts and the few paths the program builds. The text functions take a PathStyle: the
// program uses the host's rule; the Windows rule is kept as pure text functions (backslash and
// slash separators, drive and UNC prefixes, ASCII case folding where the rule folds case).
// Pure functions; any thread.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

enum class PathStyle { Posix, Windows };
inline constexpr PathStyle host_path_style = PathStyle::Posix;

// The program's data folder ("Tarnwick" in the user's data folder), or nothing when the session
// has none. Not created here: writers create it before writing.
std::optional<std::filesystem::path> app_data_dir();

// Text of an operating-system string; invalid sequences become U+FFFD.
std::string os_string_to_string(std::string_view os);
std::string path_text(const std::filesystem::path& p);

// The last normal component as text; the whole path when there is none ("/", "C:\", "a/..").
std::string file_name_or_path(const std::filesystem::path& p);

// Drops trailing separators, then takes the part after the last separator; the whole text when
// that part is empty ("C:\" gives "C:", "\\" stays "\\").
std::string last_path_segment(std::string_view s, PathStyle style = host_path_style);

// Shortens a path in the middle ("C:\Users\user\...\report.txt") to about `limit` characters.
std::string shorten_path(std::string_view s, std::size_t limit, PathStyle style = host_path_style);

// base joined with every non-empty "/"-separated piece of rel.
std::filesystem::path join_slash_path(const std::filesystem::path& base, std::string_view rel);

// True when `path` is `root` or lies below it, component by component, with no ".." after
// the part they share. File operations refuse anything else.
bool path_lies_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// The components of a path text: a prefix ("C:", "\\server\share", a verbatim prefix), the
// root (as a single separator), then names; repeated separators and "." components after the
// first vanish.
std::vector<std::string> path_components(std::string_view s, PathStyle style = host_path_style);

// Equal component by component; names compare case-sensitively.
bool paths_equal(std::string_view a, std::string_view b, PathStyle style = host_path_style);
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// Component-wise prefix test. The Windows rule folds ASCII case ("C:\Data" is a prefix of
// "c:\data\Photos" but not of "C:\Database"); the host rule compares exactly.
bool path_starts_with_ci(std::string_view path, std::string_view prefix,
                         PathStyle style = host_path_style);

} // namespace twk
