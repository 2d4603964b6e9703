// Child processes started from an argv, never through a shell, with their standard output
// captured. Plain functions; any thread.
#pragma once

#include "base/result.hpp"

#include <string>
#include <utility>
#include <vector>

namespace twk::platform {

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
