// Processes: the running executable as the system reports it, starting a program from an argv
// with posix_spawn, and running a child, never through a shell, with its standard output
// captured. Plain functions; any thread.
#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace twk::platform {

// The path of the running executable as the system reports it now (/proc/self/exe); the error
// text is the system's.
Result<std::filesystem::path> current_executable();

// Starts `exe` with `args` after its own path, in the current environment and folder, with the
// standard streams 0-2 and no other descriptor; the new process is not waited for. The error
// text is the system's.
Result<void> start_program(const std::filesystem::path& exe, const std::vector<std::string>& args);

// What a child's environment changes from the program's own.
struct EnvChanges {
    std::vector<std::pair<std::string, std::string>> set; // added, or replacing the inherited
    std::vector<std::string> remove;                      // inherited variables left out
};

struct ProcessOutput {
    int exit_code = -1; // -1 when a signal ended the child
    std::string out;    // every byte it wrote to standard output
    bool operator==(const ProcessOutput&) const = default;
};

// Starts argv[0] (looked up on the program's PATH unless it holds a "/") with `argv`, reading
// from /dev/null and writing its errors to /dev/null; reads its standard output to the end
// while it runs, so a child with much to say never stalls on a full pipe, then waits for it.
// No time limit. Fails only when the child could not be started: "start {argv[0]}: {reason}";
// a child that ran and failed is an output with its exit code.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv,
                                   const EnvChanges& env = {});

} // namespace twk::platform
