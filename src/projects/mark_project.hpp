// The proposals of the "Mark as a versioned project" window for a folder, and what marking a
// folder again keeps of its existing project.json. prepare_mark_project: UI thread (it lists the
// folder and looks into its sub-folders' engine files, reading only bounded prefixes of regular
// files); remark_previous: any thread.
#pragma once

#include "platform/fs.hpp"
#include "projects/project_types.hpp"

#include <filesystem>
#include <optional>

namespace twk {

// The form for `folder`: its version sub-folders (none when it cannot be listed), the engine of
// the first sub-folder that has one, the name and naming pattern of a readable project.json
// that has them (else the folder's name and "{name}.{version}"), whether a project.json is
// there at all, whether ".twk" is a link or no folder (nothing is then read through it), and
// what confirming would keep of a readable project.json and what it would reset. Never fails.
MarkProjectForm prepare_mark_project(const std::filesystem::path& folder);

// Whether marking the held project folder again keeps the record `v` of its project.json: a
// version whose folder is there (its user's fields carry over to its new record), or an
// archived or patched version whose archive or patch file is there (kept as it is). The record
// of any other version is dropped.
enum class RemarkKeeps : u8 { Folder, Stored, Nothing };
RemarkKeeps remark_keeps(const platform::OpenFolder& folder, const Version& v);

// The project a versions scan of a folder marked again starts from: the form's `fields` (name,
// engine, naming; no versions), with the records of `existing` that remark_keeps keeps.
Project remark_previous(Project fields, std::optional<Project> existing,
                        const platform::OpenFolder& folder);

} // namespace twk
