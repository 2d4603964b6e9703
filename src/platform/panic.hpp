// The fatal-error handler: on an uncaught exception or a fatal signal on any thread, writes
// "panic.log" in the data folder with the error's description, an empty line and a backtrace.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace twk::platform {

// Installs the handler for std::terminate and SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL. The
// file goes into `folder` (created when needed); nothing is installed without a folder.
void install_panic_handler(std::optional<std::filesystem::path> folder);

// Writes the report now (the handler's body), for a description of what failed.
void write_panic_log(std::string_view description);

} // namespace twk::platform
