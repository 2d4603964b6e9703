// What the Git changes panel shows, as pure functions of the App's Git state and the size
// limit: the folder line, the elapsed time, the counts, the presets and each row's texts and
// target. Any thread.
#pragma once

#include "base/types.hpp"
#include "git/git_types.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace twk {

// The list shows the largest entries only.
inline constexpr std::size_t git_list_cap = 500;

// The size limits offered, smallest first.
inline constexpr std::array<u64, 9> git_size_limit_presets_bytes = {
    1'048'576,     10'485'760,    52'428'800,    104'857'600,  524'288'000,
    1'073'741'824, 2'147'483'648, 4'294'967'296, 5'368'709'120};

// The folder of a running or finished analysis; nothing when none is held.
const std::filesystem::path* git_folder(const GitState& git);

// "in  {folder}", the folder's text cut at the front to 50 characters.
std::string git_folder_line(const std::filesystem::path& folder);

// Whole seconds of an elapsed time: taken as a 32-bit float, negative as 0, cut down, at most
// the largest u64.
u64 git_elapsed_seconds(double seconds);
// "elapsed {} · Tarnwick stays usable while Git works", the time as "59s" or "1m 05s".
std::string git_running_note(double seconds);

// Entries at or over the limit.
u64 git_over_limit(const GitAnalysis& analysis, u64 limit);
// "{} uncommitted file(s) · {} at/over the limit", digits grouped with ",".
std::string git_counts_text(u64 uncommitted, u64 over_limit);

// True while a finished analysis (also a failed status step) found an Azure DevOps remote.
bool git_shows_azure_note(const GitState& git);

// The kind mark of a row: "?" untracked, "−" removed, "M" any other change.
const char* git_change_mark(ChangeKind kind);
// The row's path as drawn (control characters visible), cut at the front to 42 characters.
std::string git_row_path(const GitChange& change);
// The folder a row's click zooms to: the file's index path without its own position (the
// root for a file directly in the viewed folder).
IndexPath git_row_folder(const GitChange& change);

// The rows the list shows: the first git_list_cap entries.
std::span<const GitChange> git_listed_changes(const GitAnalysis& analysis);

} // namespace twk
