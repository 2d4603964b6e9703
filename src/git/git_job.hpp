// The Git status job: runs of the Git program on the viewed folder (its repository's top, the
// remote URLs, the configured content filters, the porcelain status) turned into the marked tree
// and the list of uncommitted files. Runs on its own thread.
#pragma once

#include "base/channel.hpp"
#include "base/result.hpp"
#include "git/git_types.hpp"
#include "platform/process.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr const char* git_not_found = "Git was not found on this computer.";
inline constexpr const char* git_not_a_repository = "This folder is not inside a Git repository.";
inline constexpr const char* git_status_failed = "Git could not read the repository status.";

// The environment Git runs in. A repository's own configuration may name programs for Git to
// run (core.fsmonitor, and the clean and process commands of content filters), and `git status`
// refreshes the index file when it may; an analysis only reads, so none of that happens. Each of
// `filter_drivers` (the drivers the repository's configuration names) has its commands blanked
// and stops being required, so Git hashes the files as they are rather than failing. The
// caller's GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE would point Git at another repository than
// the viewed folder's, so they are not passed on.
platform::EnvChanges git_environment(const std::vector<std::string>& filter_drivers = {});

// Runs one Git command line (argv[0] is "git") in `env`, as the job does.
using GitRunner = std::function<Result<platform::ProcessOutput>(
    const std::vector<std::string>& argv, const platform::EnvChanges& env)>;
Result<platform::ProcessOutput> run_git(const std::vector<std::string>& argv,
                                        const platform::EnvChanges& env = git_environment());

// The command lines; a folder goes to Git as its raw bytes. The status never opens a
// submodule's work tree (Git would run that repository's own filters there): a submodule counts
// as changed only when its checked-out commit differs from the recorded one.
std::vector<std::string> git_toplevel_argv(const std::filesystem::path& folder);
std::vector<std::string> git_remotes_argv(const std::filesystem::path& top);
std::vector<std::string> git_filters_argv(const std::filesystem::path& top);
std::vector<std::string> git_status_argv(const std::filesystem::path& top);

// The driver names in the NUL-separated key list of `git config -z --name-only` for filter
// keys ("filter.<driver>.<name>"; a driver name may hold dots), each once, in first-seen order.
std::vector<std::string> filter_drivers(std::string_view config_keys);

// The whole analysis of `folder`, whose scan tree is `tree`. Never fails as a call: a failure
// is an analysis with `error` set and the cleared tree. `run` replaces the Git program in
// tests.
GitAnalysis git_status_job(const std::filesystem::path& folder, const Node& tree,
                           const GitRunner& run = run_git);

// The thread body: the analysis, sent on `tx` (dropped when the App no longer listens), with
// every Git process run under `stop`. The tree is shared with the scan view that handed it over
// and only read.
void run_git_job(const Sender<GitAnalysis>& tx, const std::filesystem::path& folder,
                 std::shared_ptr<const Node> tree, platform::ProcessStop& stop);

// Starts the job on its own detached thread; the running state holds its receiver, the folder,
// the monotonic instant it started and the stopper that ends its Git processes once the state
// is dropped. A body that fails sends nothing: the channel closes.
GitRunning spawn_git_job(std::filesystem::path folder, std::shared_ptr<const Node> tree);

} // namespace twk
