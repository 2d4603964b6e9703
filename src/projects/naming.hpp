// The naming convention: which version folders the project's naming pattern would rename, and
// renaming them on disk with project.json brought up to date, all or none. UI thread (the
// renames are quick and the window waits for them), or any thread.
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
// out. Pure.
RenamePlan naming_preview(const Project& project);

// The rows whose new name differs from the old one, byte for byte.
std::size_t renamed_count(const std::vector<RenamePlanRow>& rows);

// The name a folder waits under between the two phases of a rename: ".twk_rename_tmp_{i}".
std::string rename_temp_name(std::size_t i);

// Renames the folders of the preview's changing rows (each first to its temporary name, then to
// its new one, so that shifts and swaps pass), maps dir_name, parent, parent_inferred and
// patch_base from old names to new ones, sorts the versions and writes project.json. Nothing is
// touched when no name changes. Refused before any rename: two rows with one new name ("two
// versions would both be named \"{}\"; give them different version numbers"), a new name that
// exists and is not being vacated ("\"{}\" already exists; rename or remove it first"). A failed
// rename ("could not rename \"{}\": {}", "could not rename to \"{}\": {}") or write puts every
// folder back under its old name; a folder that could not be put back is named in the text
// ("; \"{}\" is left at \"{}\""). `project` is changed only on success.
Result<void> apply_naming_convention(const std::filesystem::path& folder, Project& project);

} // namespace twk
