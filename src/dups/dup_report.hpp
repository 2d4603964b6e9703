// Texts of the duplicate finder for the command line and the windows: the minimum-size label,
// the display forms of locations, the arguments of the headless report and the report itself.
// Pure functions; any thread.
#pragma once

#include "base/types.hpp"
#include "dups/dup_types.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr u64 default_min_dup_bytes = 1048576;
// The groups the report lists at most; every near-duplicate pair is listed.
inline constexpr std::size_t report_folder_groups_cap = 40;
inline constexpr std::size_t report_file_groups_cap = 60;

// "all files" for 0, "0.5 MB", "1 MB", "5 MB", "10 MB" and "50 MB" for those sizes, else
// size_text.
std::string min_size_label(u64 bytes);

// Each path's text, invalid sequences replaced.
std::vector<std::string> paths_to_display_strings(const std::vector<std::filesystem::path>& paths);

// The arguments after "--dups": the folders and the minimum size in bytes. A last argument of
// digits (an optional "+" first) that fits in 64 bits is the minimum in MB; a minimum that does
// not fit in bytes is the largest one. "-5" is a folder.
struct DupsArguments {
    std::vector<std::string> folders;
    u64 min_bytes = default_min_dup_bytes;
    bool operator==(const DupsArguments&) const = default;
};
DupsArguments parse_dups_arguments(const std::vector<std::string>& args);

// The folders the file system returns metadata for (a file counts too), in order, each
// without a trailing separator ("/" stays).
std::vector<std::filesystem::path> existing_locations(const std::vector<std::string>& folders);

// The progress line's text for the finder's phase: "grouping by size", "quick hash 3/10",
// "verify 1/4 (2 MB read)", "checking folders 0/6".
std::string dup_phase_text(const DupProgress& progress);

// A path as the report writes it: its text (invalid sequences replaced) with each backslash
// written "\\" and each control character as an escape: "\n", "\t", "\r", "\xHH" for the other
// C0 characters and DEL, "\u00HH" for the C1 ones. A name holding a line break so stays on its
// line and cannot pass for two entries; the path itself, for every file operation, keeps its
// bytes.
std::string report_path_text(const std::filesystem::path& path);

// The whole report: the summary, the near-duplicate pairs, the first 40 folder groups and the
// first 60 file groups, each line ending in "\n", every path written by report_path_text.
// `locations` is the location list text; `quick` tells which matching found the groups, which
// the heading says.
std::string dup_report_text(const DupReport& report, std::size_t location_count,
                            std::string_view locations, float elapsed_seconds, bool quick);

// The heading's line on the matching: "Matching: full (contents compared)" or "Matching: quick
// (names, sizes and sampled contents)".
std::string dup_matching_text(bool quick);

} // namespace twk
