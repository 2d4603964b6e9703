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
// ".{name}.restore.tmp" and ".{name}.extract.tmp" (a version being rebuilt). `mounted`, when
// given, gets the names of the sub-folders left out because something is mounted on them.
Result<std::vector<std::string>> list_subfolders(const std::filesystem::path& folder,
                                                 std::vector<std::string>* mounted = nullptr);

// Removes from the held project folder what interrupted jobs leave, and nothing else: the
// regular files ".{dir}.zip.part" and ".{dir}.patch.zip.part" (an archive or patch being
// written) and the folders ".{name}.part" (a copy being made), ".{dir}.restore.tmp" and
// ".{dir}.extract.tmp" (a version being rebuilt), never through a link. The names removed, in
// byte order. The versions scan calls it while it holds the project's lock, so no other job of
// the project runs.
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
// nothing earlier is alike enough. An earlier version that descends from it (through recorded
// parents or the parents inferred so far) is never taken: inference closes no cycle. The first
// version in time, versions with an explicit parent and archived or patched versions (whose
// files are not there to compare) keep what they have. The comparisons spread over the shared
// pool; the choices are made in order afterwards, so the result never depends on it.
void infer_parents(std::vector<Version>& versions, const std::vector<Fingerprint>& fingerprints);

// Where the time of a versions scan went, for the bench program.
struct VersionScanTimes {
    double infer_seconds = 0;
};

class ProjectLock;

struct VersionScanOptions {
    VersionScanTimes* times = nullptr;
    // The project's lock, when the caller holds it: only then is what interrupted jobs left
    // removed (remove_job_leftovers).
    const ProjectLock* lock = nullptr;
    // Gets what the user is told besides the project: version folders left out.
    std::vector<std::string>* notes = nullptr;
};

// The project of `folder` scanned afresh from its sub-folders: each version's record rebuilt
// by scan_version_folder with the user's fields of `previous`; archived and patched versions
// whose folders are gone kept (an archive that reads gives its size and file count); parents
// inferred; one version marked current per lineage at most (its head; the others lose the
// mark); name, engine and naming filled where `previous` leaves them blank; the result written
// to .twk/project.json and returned. A sub-folder that is a mount point is left out and named
// in the notes. A few version folders are walked at once on the shared pool. "cancelled" when
// the cancel flag is seen before the walks or after the last of them: nothing is written then.
Result<Project> scan_versions(const std::filesystem::path& folder, Project previous,
                              JobProgress& progress, const VersionScanOptions& options = {});

} // namespace twk
