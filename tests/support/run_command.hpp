// Runs a program with an argv (never through a shell) and collects what it writes to stdout.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace twk::test {

struct CommandOutput {
    int exit_code = -1;
    std::string out;
};

// `argv[0]` is looked up on PATH. `env` entries ("NAME=value") are added to the environment
// the program gets, replacing variables of the same name. Nothing when it cannot be started.
std::optional<CommandOutput> run_command(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& env = {},
                                         const std::string& input = {});

// The real program, built beside the test program.
std::string program_path();

// The processes whose parent is this one and that still run (zombies left out).
std::vector<int> running_children();

// Makes this process the parent of every orphan among its descendants for its own length, so
// running_children also sees what a child started before it ended.
struct AdoptOrphans {
    AdoptOrphans();
    ~AdoptOrphans();
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

// Waits (polling) until `holds` is true; false when it still is not after a minute, a bound
// against hanging only.
bool eventually(const std::function<bool()>& holds);

} // namespace twk::test
