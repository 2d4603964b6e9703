// The headless duplicate report (`--dups FOLDER... [MIN_MB]`): the location scans and the
// duplicate finder without a window, progress on standard error, the report on standard output
// and in "tarnwick_dups_report.txt" in the temporary folder. Main thread only.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace twk {

inline constexpr const char* dups_report_file_name = "tarnwick_dups_report.txt";

// The report file: in the temporary folder.
std::filesystem::path dups_report_path();

// The report matches files in full (by content alone), never by name.
inline constexpr bool dups_command_quick = false;

// `args` are the arguments after "--dups". Writes progress and messages to `err` and the report
// to `out`; a failed write only drops its text. Returns the process's exit status: 0 with a
// report, 1 when no location could be read (none exists, or none opens as a folder) or the
// finder failed.
int run_dups_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// run_dups_command on the standard streams, with SIGPIPE ignored so a closed pipe does not end
// the process.
int dups_command(const std::vector<std::string>& args);

} // namespace twk
