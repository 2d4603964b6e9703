// The command line: which headless command runs, or what the window opens on.
#pragma once

#include "app/app.hpp"

#include <string>
#include <vector>

namespace twk {

struct CommandLine {
    enum class Kind { Window, CheckUpdate, Dups } kind = Kind::Window;
    StartupRequest request;        // for the window
    std::vector<std::string> rest; // the arguments after "--dups"
};

// The first argument decides; a path counts when the file system returns its metadata. Paths
// are made absolute (entry_path).
CommandLine parse_command_line(const std::vector<std::string>& args);

// A command-line path as it enters the program: made absolute against the working folder, "."
// and repeated separators dropped, ".." resolved on disk, trailing separators removed (except
// for "/" itself). "~" is not special.
std::filesystem::path entry_path(std::string_view text);

} // namespace twk
