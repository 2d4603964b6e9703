// Saving and branching a version: the two project jobs that copy a whole version folder into
// a new sibling folder and add it to the project. Job threads.
#pragma once

#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>

namespace twk {

// Keeps a saved copy of version `index` while the user goes on working in it: the copy (named
// from the version's label, or "{name} (saved)" without one) takes over the version's label and
// its parent, made explicit; the version becomes its child with the next label and the current
// version of its lineage, and takes the copy's measured figures. The copy counts into
// `progress`, the scan of the new folder into a record of its own. project.json is written
// last; on a failure before that it stays as it was. Errors: "version not found", "the current
// folder is missing: {}", "a folder named \"{}\" already exists", copy_folder's texts,
// write_project_json's.
Result<Project> save_current_version(const std::filesystem::path& folder, Project project,
                                     std::size_t index, JobProgress& progress);

// Starts a new line of versions from version `index`: a copy labelled "{label}.1" (or "branch"
// for a blank label), counted up while any version carries that label, whose parent is the
// source; the source is left as it is. Errors as save_current_version, with "the version folder
// is missing: {}".
Result<Project> branch_version(const std::filesystem::path& folder, Project project,
                               std::size_t index, JobProgress& progress);

} // namespace twk
