// The Git status job.
#include "git/git_job.hpp"

#include "base/thread.hpp"
#include "git/git_status.hpp"
#include "platform/clock.hpp"

#include <algorithm>

namespace twk {

// Clean filters the repository names still run when Git chooses to read a file's content
// through them; Git's refusal of a folder it does not trust (safe.directory) reads as "not a
// repository". Both are Git's own rules.
platform::EnvChanges git_environment() {
    return {.set = {{"GIT_OPTIONAL_LOCKS", "0"},
                    {"GIT_CONFIG_COUNT", "1"},
                    {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
                    {"GIT_CONFIG_VALUE_0", "false"}},
            .remove = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"}};
}

Result<platform::ProcessOutput> run_git(const std::vector<std::string>& argv) {
    static const platform::EnvChanges env = git_environment();
    return platform::run_captured(argv, env);
}

std::vector<std::string> git_toplevel_argv(const std::filesystem::path& folder) {
    return {"git", "-C", folder.native(), "rev-parse", "--show-toplevel"};
}

std::vector<std::string> git_remotes_argv(const std::filesystem::path& top) {
    return {"git", "-C", top.native(), "config", "--get-regexp", "^remote\\..*\\.url$"};
}

std::vector<std::string> git_status_argv(const std::filesystem::path& top) {
    return {"git", "-C", top.native(), "status", "--porcelain=v1", "-z", "--untracked-files=all"};
}

namespace {

GitAnalysis failed(const Node& tree, const char* message, bool is_azure) {
    return {.tree = clear_tree_kinds(tree), .error = message, .is_azure = is_azure};
}

} // namespace

GitAnalysis git_status_job(const std::filesystem::path& folder, const Node& tree,
                           const GitRunner& run) {
    Result<platform::ProcessOutput> top_run = run(git_toplevel_argv(folder));
    if (!top_run.ok()) return failed(tree, git_not_found, false);
    // The top as Git wrote it, less the line feed it ends with: a folder name may end in white
    // space or hold bytes that are no UTF-8.
    std::string top_bytes = std::move(top_run.value().out);
    if (!top_bytes.empty() && top_bytes.back() == '\n') top_bytes.pop_back();
    // An empty top would make "-C" a no-op and run Git in the program's own folder.
    if (top_run.value().exit_code != 0 || top_bytes.empty())
        return failed(tree, git_not_a_repository, false);
    const std::filesystem::path top(std::move(top_bytes));

    bool is_azure = false;
    if (Result<platform::ProcessOutput> remotes = run(git_remotes_argv(top)); remotes.ok())
        is_azure = remotes_name_azure(remotes.value().out);

    Result<platform::ProcessOutput> status = run(git_status_argv(top));
    if (!status.ok() || status.value().exit_code != 0)
        return failed(tree, git_status_failed, is_azure);

    const GitStatusMap map = parse_git_status(status.value().out, status_prefix(folder, top));
    GitAnalysis out;
    std::string path;
    out.tree = mark_git_changes(tree, path, map);
    IndexPath stack;
    collect_git_changes(out.tree, path, stack, out.changes);
    std::stable_sort(out.changes.begin(), out.changes.end(),
                     [](const GitChange& a, const GitChange& b) { return a.size > b.size; });
    out.uncommitted = map.entries.size();
    out.is_azure = is_azure;
    return out;
}

void run_git_job(const Sender<GitAnalysis>& tx, const std::filesystem::path& folder,
                 std::shared_ptr<const Node> tree) {
    GitAnalysis analysis = git_status_job(folder, *tree);
    tree.reset(); // the view may be waiting to edit its tree in place
    tx.send(std::move(analysis));
}

GitRunning spawn_git_job(std::filesystem::path folder, std::shared_ptr<const Node> tree) {
    auto [tx, rx] = make_channel<GitAnalysis>();
    GitRunning running{
        .rx = std::move(rx), .folder = folder, .started = platform::monotonic_seconds()};
    spawn_job_thread("twk-git", [tx = std::move(tx), folder = std::move(folder),
                                 tree = std::move(tree)]() mutable {
        run_git_job(tx, folder, std::move(tree));
    });
    return running;
}

} // namespace twk
