// The proposals of the "Mark as a versioned project" window for a folder. UI thread: it lists
// the folder and looks into its sub-folders' engine files, reading only bounded prefixes of
// regular files.
#pragma once

#include "projects/project_types.hpp"

#include <filesystem>

namespace twk {

// The form for `folder`: its version sub-folders (none when it cannot be listed), the engine of
// the first sub-folder that has one, the name and naming pattern of a readable project.json
// that has them (else the folder's name and "{name}.{version}"), whether a project.json is
// there at all, and whether ".twk" is a link or no folder (nothing is then read through it).
// Never fails.
MarkProjectForm prepare_mark_project(const std::filesystem::path& folder);

} // namespace twk
