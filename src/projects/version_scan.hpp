// The versions of a project read from its folder: which sub-folders are versions, one version
// folder scanned into a fresh record that keeps what the user entered, and the scan of every
// version with parent inference that ends in a written project.json. Job threads only (they
// walk whole folders), except list_subfolders, which the Mark form also calls.
#pragma once

#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "projects/engine.hpp"
#include "projects/fingerprint.hpp"
#include "platform/fs.hpp"
#include "projects/project_types.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace twk {

// The sub-folders of `folder` that are versions, sorted by the bytes of their names (a prefix
// first, upper case before lower case); "read folder: {}" when it cannot be listed. Left out:
// links and mount points, ".twk" (exactly), names that are not UTF-8 (project.json holds a
// name as text, and the text of such a name leads to no folder), and the program's own
// unfinished folders that a crash may leave: ".{name}.part" (a copy being made),
// ".{name}.restore.tmp" and ".{name}.extract.tmp" (a version being rebuilt).
Result<std::vector<std::string>> list_subfolders(const std::filesystem::path& folder);

// Removes from the held project folder what interrupted jobs leave, and nothing else: the
// regular files ".{dir}.zip.part" and ".{dir}.patch.zip.part" (an archive or patch being
// written) and the folders ".{name}.part" (a copy being made), ".{dir}.restore.tmp" and
// ".{dir}.extract.tmp" (a version being rebuilt), never through a link. The names removed, in
// byte order. The versions scan calls it while no job of the project runs.
std::vector<std::string> remove_job_leftovers(const platform::OpenFolder& project);

struct ScannedVersion {
    Version version;
    EngineKind engine = EngineKind::None;
    Fingerprint fingerprint;
};

// Walks `folder`/`name` on the shared pool, counting into `progress` (the walk stops
// descending once its cancel flag is set; the caller checks it afterwards), and builds the
// folder's fresh record: measured fields from the disk, engine fields from detect_engine with
// a "version.ini" fallback for the project version, the user's fields, the first-seen creation
// time and the patch base from `previous`; stored state (archive, patch) cleared. Never fails:
// an unreadable folder gives size, files and mtime 0.
ScannedVersion scan_version_folder(const std::filesystem::path& folder, const std::string& name,
                                   const Version* previous, JobProgress& progress);

// Fills parent_inferred and inferred_detached of every version without an explicit parent,
// from the fingerprints (same positions as `versions`): in time order, a version's inferred
// parent is the version before it, unless an earlier one is clearly more like it; none when
// nothing earlier is alike enough. The first version in time and versions with an explicit
// parent keep what they have. The comparisons spread over the shared pool; the choices are
// made in order afterwards, so the result never depends on it.
void infer_parents(std::vector<Version>& versions, const std::vector<Fingerprint>& fingerprints);

// Where the time of a versions scan went, for the bench program.
struct VersionScanTimes {
    double infer_seconds = 0;
};

// The project of `folder` scanned afresh from its sub-folders: each version's record rebuilt
// by scan_version_folder with the user's fields of `previous`; archived and patched versions
// whose folders are gone kept (an archive that reads gives its size and file count); parents
// inferred; name, engine and naming filled where `previous` leaves them blank; the result
// written to .twk/project.json and returned. A few version folders are walked at once on the
// shared pool. "cancelled" when the cancel flag is seen before the walks or after the last of
// them: nothing is written then.
Result<Project> scan_versions(const std::filesystem::path& folder, Project previous,
                              JobProgress& progress, VersionScanTimes* times = nullptr);

} // namespace twk
