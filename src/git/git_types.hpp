// The Git analysis of a viewed folder as the shell holds it. Plain values.
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "scan/node.hpp"
#include "scan/sunburst.hpp" // default_git_size_limit

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace twk {

struct GitAnalysis {
    Node tree; // the scanned shape: changed files marked, unchanged files at size 0
    std::optional<std::string> error;
    u64 changes = 0;
};

struct GitRunning {
    Receiver<GitAnalysis> rx;
    std::filesystem::path folder;
};

struct GitDone {
    std::filesystem::path folder;
    GitAnalysis analysis;
};

// None, running, or finished.
using GitState = std::variant<std::monostate, GitRunning, GitDone>;

} // namespace twk
