// Archiving a live version into "{dir}.zip" beside the version folders (written, read back and
// checked before the folder goes to the Trash) and extracting an archived one back into its
// folder. Project jobs: job threads only, except the spawners, which start them.
#pragma once

#include "archive/zip_reader.hpp"
#include "archive/zip_writer.hpp"
#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "platform/fs.hpp"
#include "projects/project_types.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

namespace twk {

// An entry of the project folder that a job moves to the Trash: the held project folder, the
// entry's name in it, the entry the job checked, and its path for messages.
struct TrashTarget {
    const platform::OpenFolder& folder;
    const std::string& name;
    platform::FileIdentity expected;
    std::filesystem::path path;
    // Asked once the entry lies in the Trash, where no path into the project reaches it: false
    // puts it back and fails the move with `changed`.
    std::function<bool()> still_stored = {};
    std::string changed = {};
};

// Moves an entry to the Trash, or says why not.
using TrashFunction = std::function<Result<void>(const TrashTarget&)>;

// The program's Trash: refused for the file system root, the home folder and mount points
// (trash_refusal), else platform::trash_entry_in through the held folder, only while the entry
// is still the one expected.
Result<void> trash_checked(const TrashTarget& target);

// What the jobs take from the world besides the project; tests replace parts of it.
struct VersionArchiveSetup {
    TrashFunction trash = trash_checked;
    std::function<Result<void>(const std::filesystem::path&, const Project&)> write_project;
    ZipLimits limits;
    unsigned workers = 0; // compressing threads; 0 for the shared pool's size
    // Called before each folder entry is looked at (after the cancel check), with its entry
    // name; tests stop a job at a chosen entry with it.
    std::function<void(std::string_view)> before_entry;
};

// The steps the archive and patch jobs share.

// Saves the project file through `setup.write_project` when set (with the project folder's
// path), else as project.json of the held project folder.
Result<void> write_project_with(const VersionArchiveSetup& setup,
                                const platform::OpenFolder& project_folder,
                                const std::filesystem::path& folder, const Project& project);

// The project folder a job works in, opened once as the user named it: every entry the job
// reads, makes, renames or trashes is reached from it. "open project folder: {}" when it
// cannot be opened.
Result<platform::OpenFolder> open_project_folder(const std::filesystem::path& folder);

// The system's text for the error number `err`; an error number of 0 (a failure the system
// did not explain) reads as an I/O error.
std::string errno_text(int err);

// A job's partial file `part` in `folder`, made afresh (one an earlier attempt left is removed
// first), and the status it was made with: only this file is later read back or renamed, never
// another entry put at its name meanwhile. A failure is "{step}: {error}", leaving no file.
struct PartFile {
    platform::WriteFile file;
    platform::EntryStatus made;
};
Result<PartFile> create_part_file(const platform::OpenFolder& folder, const std::string& part,
                                  std::string_view step);

// A job's own temporary file or folder was replaced by another entry before it took its final
// name (another process renamed something over it).
inline constexpr const char* replaced_while_written_text =
    "what this job was writing was replaced by another entry: the version is left as it was";

// Whether the held version folder holds what was stored; asked before the folder goes and
// again once it lies in the Trash.
using StoredCheck = std::function<bool(const platform::OpenFolder& version_folder)>;

// The last step of storing a version, once the record that says so is saved: the version
// folder `dir` of the held project folder (open as `vfolder`, closed here) goes to the Trash if
// it is still that folder and `same_as_stored` holds of it, from the project folder's
// descriptor; a folder that no longer holds what was stored once it is in the Trash comes back.
// If not (`changed` says so) or if the Trash refuses, `previous` is saved again so the version is
// live again, and the failure reads "could not recycle the original folder: {}".
Result<void> trash_stored_folder(const VersionArchiveSetup& setup,
                                 const platform::OpenFolder& project_folder,
                                 const std::filesystem::path& folder, const Project& previous,
                                 const std::string& dir,
                                 std::optional<platform::OpenFolder>& vfolder,
                                 std::string_view changed, const StoredCheck& same_as_stored);

// The files a scanned tree holds, by their "/"-separated paths below it, with their sizes, in
// path order: what an archive of the folder must hold.
std::vector<std::pair<std::string, u64>> files_of_tree(const Node& tree);

// The job body that changes version `index` of the project in `folder`.
using VersionJobBody = Result<Project> (*)(const std::filesystem::path& folder, Project project,
                                           std::size_t index, JobProgress& progress,
                                           const VersionArchiveSetup& setup);

// `body` in the project-job frame under `label`, the version's recorded size as the bytes
// expected. UI thread (it only starts the thread).
ProjectJob spawn_version_job(std::string_view label, std::filesystem::path folder,
                             Project project, std::size_t index, VersionJobBody body);

// Adds every file below the open folder `folder` (at `path`, for messages) to `writer`, depth
// first in the order of the strict listing, named "{prefix}/{name}" (the bare name at the top);
// links, FIFOs, sockets, devices and mounted folders are skipped, never opened. `count` grows
// by one per file. Messages: "cancelled", "read {}: {}", "open {}: {}" and the writer's.
Result<void> zip_folder(ZipWriter& writer, const platform::OpenFolder& folder,
                        const std::filesystem::path& path, const std::string& prefix,
                        JobProgress& progress, u64& count, const VersionArchiveSetup& setup = {});

// Reads the archive `name` of the held folder back: its directory and each entry's local
// header, not the data. Fails with "verify open: {}", "verify read: {}", "verify entry: {}", or
// with "archive verification failed ({} of {} files)" when the entries that extraction takes as
// files, each target once and each under the very name written, are not `files` in number.
// When `expected` is given, the file at the name must be that one ("verify open: the archive
// was replaced while it was written").
// `stored`, when given, receives the file entries' names and sizes in name order.
Result<void> verify_archive(const platform::OpenFolder& folder, const std::string& name, u64 files,
                            const std::optional<platform::FileIdentity>& expected = std::nullopt,
                            std::vector<std::pair<std::string, u64>>* stored = nullptr);

// Every entry of `reader` in index order into the new open folder `root` (at `path`, for
// messages): folder entries made, files created and written, everything below
// `root` and no link ever followed. Entries with unsafe names are left out and counted in
// `skipped`. Messages: "cancelled", "read entry: {}", "create {}: {}", "extract: {}". What was
// written stays.
Result<void> extract_entries(const ZipReader& reader, const platform::OpenFolder& root,
                             const std::filesystem::path& path, JobProgress& progress,
                             u64& skipped, const VersionArchiveSetup& setup = {});

// Archives version `index` of the project in `folder`: the changed project, or the message of
// the step that failed.
Result<Project> archive_version(const std::filesystem::path& folder, Project project,
                                std::size_t index, JobProgress& progress,
                                const VersionArchiveSetup& setup = {});

// Extracts archived version `index` back into its folder: into ".{dir}.extract.tmp" beside it
// first, renamed to the version's name (never over an entry) once every entry is written. The
// changed project, or the message of the step that failed (the temporary folder removed again).
Result<Project> extract_version(const std::filesystem::path& folder, Project project,
                                std::size_t index, JobProgress& progress,
                                const VersionArchiveSetup& setup = {});

// The jobs in the project-job frame, "Archiving" and "Extracting", the version's recorded size
// as the bytes expected. UI thread (they only start the thread).
ProjectJob spawn_archive_version(std::filesystem::path folder, Project project, std::size_t index);
ProjectJob spawn_extract_version(std::filesystem::path folder, Project project, std::size_t index);

} // namespace twk
