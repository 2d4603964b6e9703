// The Git analysis of a viewed folder: the job's result and the App's state of the Git view.
// Plain values; a GitAnalysis belongs to the job's thread until it is sent, then to the UI thread.
#pragma once

#include "base/channel.hpp"
#include "base/types.hpp"
#include "platform/process.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twk {

// One uncommitted file that the scan tree holds.
struct GitChange {
    std::string path;     // relative to the viewed folder, "/"-separated, as text
    IndexPath index_path; // from the tree's root down to the file (its own position last)
    u64 size = 0;         // its size on disk, at least 1
    ChangeKind kind = ChangeKind::Same; // Added (untracked), Modified or Removed
    bool operator==(const GitChange&) const = default;
};

struct GitAnalysis {
    Node tree; // the scanned shape: changed files marked, unchanged files at size 0
    std::vector<GitChange> changes; // largest first; empty after a failure
    std::optional<std::string> error;
    u64 uncommitted = 0;   // distinct paths under the viewed folder that Git reported
    bool is_azure = false; // a remote names an Azure DevOps host
    bool operator==(const GitAnalysis&) const = default;
};

struct GitRunning {
    Receiver<GitAnalysis> rx;
    std::filesystem::path folder;
    double started = 0; // monotonic seconds
    // Ends the Git processes the job waits for when this state is dropped or replaced: a job
    // nobody listens to has no reason to keep Git working.
    platform::ProcessStopper stopper;
};

struct GitDone {
    std::filesystem::path folder;
    GitAnalysis analysis;
};

// None, running, or finished.
using GitState = std::variant<std::monostate, GitRunning, GitDone>;

} // namespace twk
