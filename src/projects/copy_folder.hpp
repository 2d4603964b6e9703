// Copying a version folder: the whole tree, with the folders of the version's game engine left
// out, counted into the job's progress and stopped by its cancel flag; and the copy that makes
// a new version folder, which appears under its name only once complete. Job threads.
#pragma once

#include "base/result.hpp"
#include "core/job_progress.hpp"
#include "platform/fs.hpp"
#include "projects/engine.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace twk {

// The build and cache folders a copy of a version of that engine leaves out, at every depth;
// none for the Construct engines and for a folder without an engine.
std::span<const std::string_view> engine_skip_folders(EngineKind kind);

// Copies the folder `source` with everything below it into `destination`, which must not exist
// yet ("destination already exists: {}") and is created with its missing parents ("create {}:
// {}"). Folders named in `skip` (ASCII letters compared without regard to case) are left out;
// links, FIFOs, sockets, devices and whatever is mounted inside are passed over, never opened.
// Each folder's listing is complete or the copy fails ("read {}: {}"), so a copy that succeeds
// lacks no file of the source. Files keep their mode and times, folders too once their entries
// are in ("copy {}: {}" with the target when a file fails). Every copied file adds 1 and its
// bytes to the counters of `progress`; its cancel flag is read before every entry
// ("cancelled"). What was made stays when the copy fails.
Result<void> copy_folder(const std::filesystem::path& source,
                         const std::filesystem::path& destination,
                         std::span<const std::string_view> skip, JobProgress& progress);

// copy_folder between held folders: everything below `from` (at `from_path`, for messages) into
// the empty folder `to` (at `to_path`), which then gets `from`'s mode and times.
Result<void> copy_folder_contents(const platform::OpenFolder& from,
                                  const std::filesystem::path& from_path,
                                  const platform::OpenFolder& to,
                                  const std::filesystem::path& to_path,
                                  std::span<const std::string_view> skip, JobProgress& progress);

// copy_folder into the new folder `name` of the project folder, made under partial_copy_name
// beside it (one an earlier attempt left is removed first) and renamed to its name, never over
// an entry, once complete: a failed or cancelled copy is removed and never shows as a version.
// "a folder named \"{}\" already exists" when the name was taken meanwhile. One job of a project
// runs at a time (its lock), so one temporary name serves every copy.
Result<void> copy_into_new_folder(const std::filesystem::path& source,
                                  const std::filesystem::path& project_folder,
                                  const std::string& name, std::span<const std::string_view> skip,
                                  JobProgress& progress);

// The name a copy into a new version folder is made under: short, so that a version folder name
// as long as the file system allows still has a temporary name; a dot name ending in ".part",
// which the versions scan leaves out and removes.
inline constexpr std::string_view partial_copy_name = ".twk-copy.part";

// Gives the files below the held folder the newest modification time `mtime` (Unix seconds), as
// the versions scan measures a version folder's: every file newer than it, and the newest file,
// take it; older ones keep theirs. For a version rebuilt from its archive or patch, whose files
// would otherwise carry the time they were written and make it the newest version. Nothing for
// `mtime` 0 or a folder without files. 0, or the errno of the first step that failed.
int keep_version_time(const platform::OpenFolder& folder, u64 mtime);

// Test hook: called with each entry's name (its bytes) just before the cancel flag is read
// for it, on the copying thread. Null for none.
using CopyEntryHook = void (*)(std::string_view name);
void set_copy_entry_hook(CopyEntryHook hook);

} // namespace twk
