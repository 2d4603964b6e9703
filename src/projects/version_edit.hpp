// Editing a version by hand: the form the "Edit version" window opens with, its parent
// choices, what a save does to the Project, and the version line of a version folder's
// "version.ini". Pure functions apart from write_version_ini; any thread.
#pragma once

#include "base/result.hpp"
#include "platform/fs.hpp"
#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twk {

// One entry per version except `edited`, in project order: its dir_name and the text shown for
// it ("{name}  ·  v{label}  ·  {dir_name}", "{display_name}  ·  {dir_name}" or the dir_name).
std::vector<std::pair<std::string, std::string>>
parent_choices(const std::vector<Version>& versions, std::size_t edited);

// The form of version `index` of `project` (an index the caller has checked), opened on the
// project folder `root`; `has_version_ini` as the caller found it on disk.
EditVersionForm edit_version_form(const std::filesystem::path& root, const Project& project,
                                  std::size_t index, bool has_version_ini);

// Whether the version folder named `dir_name` inside `root` holds a file (not a folder, not a
// link) named "version.ini". False for a dir_name that names no plain folder of the project.
bool version_folder_has_ini(const std::filesystem::path& root, std::string_view dir_name);

// The project after a save of `form`: when `form.index` names a version, its texts trimmed,
// its flags, its parent (none while detached); marking it current clears the flag of every
// other version whose lineage, as it is after the change, is its own. An index naming no
// version changes nothing.
Project apply_version_edits(Project project, const EditVersionForm& form);

// Sets the "version" line of `version_folder`/version.ini to "version = {label}", keeping every
// other line, and the line ends "\n"; appends the line when there is none. The file must exist:
// "read {path}: {text}" when it cannot be read or is not UTF-8, and nothing is created;
// "write {path}: {text}" when it cannot be replaced (through a temporary file of its own, so a
// file "version.tmp" beside it is left alone).
// A symbolic link at version.ini is left alone and refused ("write {path}: it is a symbolic link,
// left as it is"), and so is a label holding a line break or NUL; the file keeps its mode.
Result<void> write_version_ini(const platform::OpenFolder& version_folder,
                               const std::filesystem::path& shown_folder, std::string_view label);
Result<void> write_version_ini(const std::filesystem::path& version_folder, std::string_view label);
// The same in the version folder `dir_name` of the project `root`, reached without following a
// link ("read {path}: not a folder of this project" when it is none).
Result<void> write_version_ini(const std::filesystem::path& root, std::string_view dir_name,
                               std::string_view label);

// Why an edited label or tag cannot be saved: a line break or NUL, which no single-line field
// types but a project.json may hold. Nothing when both may be saved.
std::optional<std::string> version_text_refusal(std::string_view label, std::string_view tag);

} // namespace twk
