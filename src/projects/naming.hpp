// The naming convention: which version folders the project's naming pattern would rename, and
// renaming those whose new name is free on disk with project.json brought up to date. The
// preview: UI thread (it lists the project folder once) or any thread; the renames: a project
// job's thread, under the project's lock.
#pragma once

#include "base/result.hpp"
#include "projects/project_types.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace twk {

struct RenamePlan {
    std::vector<RenamePlanRow> rows; // in time order, oldest first
    // "{} (current)" for the head of a lineage and "{} (no version number)" for a version
    // without a label, with its dir_name: folders the pattern leaves alone.
    std::vector<std::string> kept;
    bool operator==(const RenamePlan&) const = default;
};

// The plan from the record alone: every version in time order gives a row with the name the
// pattern gives it under its lineage's name, except a lineage head or a version without a
// label, which give notes. Archived and patched versions have no folder to rename and are left
// out. Rows whose new name another record holds are marked (mark_rename_clashes). Pure; linear
// in the number of versions apart from sorts.
RenamePlan naming_preview(const Project& project);

// The same with the entries of the project folder counted too: a folder, file or link of a
// name that no record holds takes that name as much as a record does.
RenamePlan naming_preview(const Project& project, const std::filesystem::path& folder);

// The names of every entry of the folder (nothing when it cannot be listed).
std::vector<std::string> folder_entry_names(const std::filesystem::path& folder);

// Marks the rows (renamed != current) that cannot take their new name: two rows after one name
// ("two versions would both be named \"{}\"; give them different version numbers"), or a name
// held by a record or an entry of `entries` that does not move away in the plan ("\"{}\" already
// exists; rename or remove it first"). A name held only by rows that are renamed themselves, in
// a chain or a swap, is free. Names compare with ASCII letters ignoring case, as name_taken
// compares records.
void mark_rename_clashes(std::vector<RenamePlanRow>& rows, const Project& project,
                         const std::vector<std::string>& entries);

// The rows whose new name differs from the old one, byte for byte, and that no clash holds back.
std::size_t renamed_count(const std::vector<RenamePlanRow>& rows);

// The name a folder waits under between the two phases of a rename: ".twk_rename_tmp_{i}".
std::string rename_temp_name(std::size_t i);

// Renames the folders of the preview's changing rows that no clash holds back (each first to
// its temporary name, then to its new one, so that shifts and swaps pass), maps dir_name,
// parent, parent_inferred and patch_base from old names to new ones, sorts the versions and
// writes project.json; the rows held back are named in `notes`. Nothing is touched when no
// name changes. When every changing row clashes, nothing is touched either and the first
// clash is the error. A failed rename ("could not rename \"{}\": {}", "could not rename to
// \"{}\": {}") or write puts every folder back under its old name; a folder that could not be
// put back is named in the text ("; \"{}\" is left at \"{}\""). `project` is changed only on
// success.
Result<void> apply_naming_convention(const std::filesystem::path& folder, Project& project,
                                     std::vector<std::string>* notes = nullptr);

} // namespace twk
