// Putting a verified release in place of the program's executable file, starting it again, and
// the clean-up of what an update leaves beside the executable at the next start.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace twk {

namespace fs = std::filesystem;

// Beside the executable: the staged release ("tool" -> "tool.new.exe", "tool.exe" ->
// "tool.new.exe") and the previous executable ("tool.old.exe").
fs::path staged_file_path(const fs::path& exe);
fs::path previous_file_path(const fs::path& exe);

// The file operations staging goes through; unset members are the system's. `link` and `rename`
// return 0 or an errno value. `after_write` runs between writing the staged file and reading it
// back.
struct StageOps {
    std::function<int(const fs::path& from, const fs::path& to)> link;
    std::function<int(const fs::path& from, const fs::path& to)> rename;
    std::function<void(const fs::path& staged)> after_write;
};

// Writes the release beside `exe` as a new file (whatever lies at the staged name is removed,
// never opened or written through; a folder there fails the write), with the executable's
// permission bits, synced; reads it back, and swaps it in: on success `exe` holds the release and the previous file the program
// that was there. The executable path is never left empty: the running file is hard-linked to
// the previous name and the release renamed over it in one step; only where hard links fail are
// the two renames used. Failure texts: "cannot write {}: {}", "cannot re-read the staged exe:
// {}", "the staged exe did not read back identical", "a previous update is still finishing;
// restart the app and retry", "cannot move the running exe aside: {}", "cannot move the new exe
// into place: {}".
Result<void> stage_update(const fs::path& exe, std::span<const u8> bytes, const StageOps& ops = {});

// Start-up, main thread, before any other thread: keeps the executable's path for the whole
// process (once; nothing when the system cannot tell it).
void remember_current_exe();
// The remembered path, else the system's current answer; "cannot locate the running exe".
Result<fs::path> running_exe_path();

// How the previous file is removed: attempts, the pause between them, and the deletion (0 or
// an errno value; unset: unlink).
struct OldExeRemoval {
    int attempts = 20;
    std::chrono::milliseconds pause{250};
    std::function<int(const fs::path&)> remove;
};

// OldExeCleanupJob's body: deletes the previous file, trying again after a pause while it
// stays; logs "removed the previous version's leftover .old.exe" once it is gone, nothing when
// every attempt failed.
void remove_old_exe(const fs::path& previous, const std::optional<fs::path>& log_dir,
                    const OldExeRemoval& how = {});

// Deletes a staged file beside `exe` (errors ignored) and, when the previous file is there,
// starts OldExeCleanupJob on it and returns true without waiting.
bool clean_up_after_update(const fs::path& exe, const std::optional<fs::path>& log_dir,
                           OldExeRemoval how = {});
// At start-up: the same beside the executable the system reports, logging to the data folder.
void clean_up_after_update();

// Starts `exe` with `args`; "could not launch the new version: {}".
Result<void> relaunch_program(const fs::path& exe, const std::vector<std::string>& args);
// Starts the file at running_exe_path (the release, once staged) with `args`.
Result<void> relaunch_app(const std::vector<std::string>& args);

} // namespace twk
