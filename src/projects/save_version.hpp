// Saving and branching a version: the two project jobs that copy a whole version folder into
// a new sibling folder and add it to the project. Job threads.
#pragma once

#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace twk {

// Keeps a saved copy of version `index` while the user goes on working in it: the copy (named
// from the version's label, or "{name} (saved)" without one) takes over the version's label and
// its parent, made explicit; the version becomes its child with the next label and the current
// version of its lineage, with the figures of its own folder scanned afresh (the copy lacks the
// engine's build and cache folders). The copy counts into `progress`, the scans of the two
// folders into records of their own. project.json is written last; on a failure before that it
// stays as it was. Errors: "version not found", "the current
// folder is missing: {}", "a folder named \"{}\" already exists", copy_folder's texts,
// write_project_json's.
Result<Project> save_current_version(const std::filesystem::path& folder, Project project,
                                     std::size_t index, JobProgress& progress);

// The steps of save_current_version around the copy, each linear in the number of versions
// (apart from one sort). What is decided before the copy: the saved copy's label, its parent
// and its folder name (index a valid one).
struct SavePlan {
    std::string label;
    std::string old_parent;
    std::string dir_name;
};
SavePlan plan_save(const std::filesystem::path& folder, const Project& project, std::size_t index);
// And after it: the records changed with `saved` (the new folder's scan) and `working_now` (the
// working folder's), the versions sorted, project.json written.
Result<Project> saved_copy_record(const std::filesystem::path& folder, Project project,
                                  std::size_t index, Version saved, const SavePlan& plan,
                                  const Version& working_now);

// Starts a new line of versions from version `index`: a copy labelled "{label}.1" (or "branch"
// for a blank label), counted up while any version carries that label, whose parent is the
// source; the source is left as it is. Errors as save_current_version, with "the version folder
// is missing: {}".
Result<Project> branch_version(const std::filesystem::path& folder, Project project,
                               std::size_t index, JobProgress& progress);

} // namespace twk
