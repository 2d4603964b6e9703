// Storing a live version as a patch against its reference version ("{dir}.patch.zip" beside
// the version folders: the files it changed, added and removed, then the folder goes to the
// Trash) and rebuilding it from the reference folder and the patch. Project jobs: job threads
// only, except the spawners, which start them. They take the archive jobs' setup: the Trash,
// the project file's writer, the zip limits and a test hook called with each file's path.
#pragma once

#include "archive/version_archive.hpp"
#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "projects/project_types.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

// The largest text stored as line hunks, on either side; larger files are stored whole.
inline constexpr u64 patch_text_limit = 4 * 1024 * 1024;

// The pieces of a patch entry's path that the restore accepts: "/" between plain names, empty
// pieces dropped; nothing when a piece is "..", holds "\", ":" or NUL. The one test both the
// patch's writer and its reader apply, so a patch that is written always comes back.
std::optional<std::vector<std::string>> patch_path_pieces(std::string_view rel);

// Writes the patch that turns the folder `reference` into the folder `version` to a new file
// at `out` (made here; an entry standing there fails it): both folders scanned (only the
// version's counting into `progress`), their files compared, and every change that the ignore
// files and the ".git" and ".twk" folders do not leave out stored, manifest last. A version the
// restore could not rebuild is refused before anything is written: a name the restore refuses,
// a folder that cannot be read on either side, a folder of the reference that is a file in the
// version or the other way round, a file too large for an entry. The cancel flag is read once
// per stored file (`setup.before_entry` just before, with its path). What was written stays.
Result<void> write_version_patch(const std::filesystem::path& reference,
                                 const std::filesystem::path& version,
                                 const std::string& reference_name,
                                 const std::filesystem::path& out, JobProgress& progress,
                                 const VersionArchiveSetup& setup = {});

// The two folders of a patch, held open, with their paths for messages and ignore rules.
struct PatchSides {
    const platform::OpenFolder& reference;
    const std::filesystem::path& reference_path;
    const platform::OpenFolder& version;
    const std::filesystem::path& version_path;
};

// write_version_patch on held folders: every file is read below them, never through a link,
// and the patch goes to `out`. `version_tree`, when given, receives the version's tree as the
// patch was made from it.
Result<void> write_version_patch(const PatchSides& sides, const std::string& reference_name,
                                 platform::WriteFile out, JobProgress& progress,
                                 const VersionArchiveSetup& setup = {},
                                 Node* version_tree = nullptr);

// Copies the folder `reference` into `target` (which must not exist) and applies the patch at
// `patch` to the copy, every rebuilt file checked against its recorded content hash. The copy
// counts into `progress`; the cancel flag is read by the copy and before each entry
// (`setup.before_entry` just before, with its path). On any failure `target` is removed again.
Result<void> rebuild_from_patch(const std::filesystem::path& patch,
                                const std::filesystem::path& reference,
                                const std::filesystem::path& target, JobProgress& progress,
                                const VersionArchiveSetup& setup = {});

// Stores version `index` of the project in `folder` as a patch against its parent: the changed
// project (saved), or the message of the step that failed.
Result<Project> create_patch(const std::filesystem::path& folder, Project project,
                             std::size_t index, JobProgress& progress,
                             const VersionArchiveSetup& setup = {});

// Rebuilds patched version `index` in its folder, then the patch file goes to the Trash: the
// changed project (saved), or the message of the step that failed (nothing left behind).
Result<Project> restore_patch(const std::filesystem::path& folder, Project project,
                              std::size_t index, JobProgress& progress,
                              const VersionArchiveSetup& setup = {});

// The jobs in the project-job frame, "Creating patch" and "Restoring patch", the version's
// recorded size as the bytes expected. UI thread (they only start the thread).
ProjectJob spawn_create_patch(std::filesystem::path folder, Project project, std::size_t index);
ProjectJob spawn_restore_patch(std::filesystem::path folder, Project project, std::size_t index);

} // namespace twk
