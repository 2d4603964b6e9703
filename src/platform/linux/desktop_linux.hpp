// What the Linux desktop functions build and run, split out so tests can check the exact
// D-Bus request and argv, and replace the bus and the process starter.
#pragma once

#include "base/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk::platform {

// A call of the org.freedesktop.FileManager1 interface: "ShowItems" or "ShowFolders" with URIs.
struct FileManagerCall {
    std::string method;
    std::vector<std::string> uris;
    bool operator==(const FileManagerCall&) const = default;
};

using FileManagerBus = std::function<Result<void>(const FileManagerCall&)>;
using ProcessRunner = std::function<Result<void>(const std::vector<std::string>& argv)>;

// "file://" and the absolute path with every byte outside the unreserved set and "/"
// percent-encoded, so names that are not UTF-8 survive the bus.
std::string file_uri(const std::filesystem::path& path);

// ShowFolders of the folder when `open`, ShowItems of the item otherwise.
FileManagerCall reveal_call(const std::filesystem::path& path, bool open);

// Without a file manager on the bus: xdg-open of the folder itself when `open`, otherwise of
// the item's parent folder.
std::vector<std::string> reveal_fallback_argv(const std::filesystem::path& path, bool open);

// The reveal itself, synchronous: the bus call, and the fallback when it fails. `path` must be
// absolute (it then starts with "/", so no program can read it as an option).
void run_reveal(const std::filesystem::path& path, bool open, const FileManagerBus& bus,
                const ProcessRunner& runner);

// {"xdg-open", address} for an acceptable http or https address.
std::optional<std::vector<std::string>> browser_argv(std::string_view address);

// The file manager over the session bus; fails without a bus or without a file manager on it.
Result<void> call_file_manager(const FileManagerCall& call);

// Starts argv[0] (searched on PATH) with the argv as given, no shell in between, standard input
// from /dev/null, a clear signal mask; the child is not reaped.
Result<pid_t> start_process(const std::vector<std::string>& argv);

// start_process, and a background thread reaps the child, so no zombie stays behind.
Result<void> spawn_detached(const std::vector<std::string>& argv);

} // namespace twk::platform
