// The requests for a version's changes: the label that stands for a version in a title, and
// the two sides and title of a folder, archive or patch comparison. Pure; any thread.
#pragma once

#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace twk {

// "v{version}" with the version trimmed; else the display name as stored when it is not blank;
// else the dir_name.
std::string version_label(const Version& version);

// "{reference}  →  {version}".
std::string changes_title(const std::string& reference_label, const std::string& version_label);

// The sides join the project folder with one name from the project's records, only through
// version_child_path: a name it refuses gives an empty path, which is no folder and no file,
// so the side counts as missing (a folder side then compares as an empty folder).

// Reference: the folder of version `parent`; version side: the folder of version `index`.
VersionChangesRequest folder_changes_request(const std::filesystem::path& root,
                                             const Project& project, std::size_t index,
                                             std::size_t parent);
// Reference: the folder of version `reference`; version side: the archive of version `index`
// ("{dir_name}.zip" when its `archive` is empty, as extracting it does).
VersionChangesRequest archive_changes_request(const std::filesystem::path& root,
                                              const Project& project, std::size_t index,
                                              std::size_t reference);
// Reference: the folder named by the version's `patch_base`, whatever its parent is now;
// version side: its `patch` file ("{dir_name}.patch.zip" when `patch` is empty, as restoring
// it does). The reference label is that of the first version of that
// dir_name, else the `patch_base` text itself.
VersionChangesRequest patch_changes_request(const std::vector<Version>& versions,
                                            const std::filesystem::path& root,
                                            const Version& version);

} // namespace twk
