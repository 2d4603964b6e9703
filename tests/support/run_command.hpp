// Runs a program with an argv (never through a shell) and collects what it writes to stdout.
#pragma once

#include <filesystem>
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

} // namespace twk::test
