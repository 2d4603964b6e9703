// Processes: the running executable as the system reports it, and starting a program from an
// argv with posix_spawn. Any thread.
#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace twk::platform {

// The path of the running executable as the system reports it now (/proc/self/exe); the error
// text is the system's.
Result<std::filesystem::path> current_executable();

// Starts `exe` with `args` after its own path, in the current environment and folder, with the
// standard streams 0-2 and no other descriptor; the new process is not waited for. The error
// text is the system's.
Result<void> start_program(const std::filesystem::path& exe, const std::vector<std::string>& args);

} // namespace twk::platform
