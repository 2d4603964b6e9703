// The names of version folders: a folder name from the naming pattern, a name and a label; the
// label after a label; and a name not yet taken in the project folder. Pure, except name_taken
// and unique_folder_name, which also ask the file system. Any thread.
#pragma once

#include "projects/project_types.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace twk {

// The pattern when a project names none.
inline constexpr std::string_view default_naming_pattern = "{name}.{version}";

// The project's `naming` trimmed, or the default pattern when that is empty.
std::string naming_pattern(const Project& project);

// The folder name of a version: "{name}" and "{version}" of the pattern replaced by the name
// (as it is) and the trimmed label; a pattern without "{version}" is not used, the name and
// label then joined by "." as the default pattern would. Characters no file name may hold are
// replaced, the result trimmed, its trailing dots removed and trimmed again; "version" when
// nothing is left.
std::string version_folder_name(std::string_view pattern, std::string_view name,
                                std::string_view label);

// The text with each of \ / : * ? " < > | and NUL written as "-": the nine characters Windows
// refuses in a file name, and NUL, where a path would stop. Nothing else is touched.
std::string replace_forbidden_chars(std::string_view text);

// The label after `label` (trimmed): its last run of ASCII digits counted up by one with its
// width kept ("009" -> "010", "1.9" -> "1.10"; a run too long for 64 bits starts again at 1);
// "{label}.1" without a digit; "1" for a blank label.
std::string next_version_label(std::string_view label);

// True when the project folder holds an entry of that name (a file, a folder or a link, dangling
// or not; one that cannot be looked at counts too) or a version of the project has that
// dir_name, ASCII letters compared without regard to case.
bool name_taken(const std::filesystem::path& project_folder, const Project& project,
                std::string_view name);

// `base` when it is not taken, else the first "{base} ({n})" for n = 2, 3, ... that is not.
std::string unique_folder_name(const std::filesystem::path& project_folder, const Project& project,
                               std::string_view base);

} // namespace twk
