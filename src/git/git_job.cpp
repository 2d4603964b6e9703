// The Git status job.
#include "git/git_job.hpp"

#include "base/thread.hpp"
#include "git/git_status.hpp"
#include "platform/clock.hpp"

#include <algorithm>

namespace twk {

// Settings given in the environment outrank every configuration file, included ones too. An
// empty filter command is one Git does not run; Git's refusal of a folder it does not trust
// (safe.directory) reads as "not a repository". Both are Git's own rules.
platform::EnvChanges git_environment(const std::vector<std::string>& filter_drivers) {
    std::vector<std::pair<std::string, std::string>> config = {{"core.fsmonitor", "false"}};
    for (const std::string& d : filter_drivers) {
        config.emplace_back("filter." + d + ".clean", "");
        config.emplace_back("filter." + d + ".process", "");
        config.emplace_back("filter." + d + ".required", "false");
    }
    platform::EnvChanges env{
        .set = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_CONFIG_COUNT", std::to_string(config.size())}},
        .remove = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"}};
    for (std::size_t i = 0; i < config.size(); ++i) {
        env.set.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), std::move(config[i].first));
        env.set.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), std::move(config[i].second));
    }
    return env;
}

Result<platform::ProcessOutput> run_git(const std::vector<std::string>& argv,
                                        const platform::EnvChanges& env) {
    return platform::run_captured(argv, env);
}

std::vector<std::string> git_toplevel_argv(const std::filesystem::path& folder) {
    return {"git", "-C", folder.native(), "rev-parse", "--show-toplevel"};
}

std::vector<std::string> git_remotes_argv(const std::filesystem::path& top) {
    return {"git", "-C", top.native(), "config", "--get-regexp", "^remote\\..*\\.url$"};
}

std::vector<std::string> git_filters_argv(const std::filesystem::path& top) {
    return {"git", "-C", top.native(), "config", "-z", "--name-only", "--get-regexp", "^filter\\."};
}

std::vector<std::string> git_status_argv(const std::filesystem::path& top) {
    return {"git",
            "-C",
            top.native(),
            "status",
            "--porcelain=v1",
            "-z",
            "--untracked-files=all",
            "--ignore-submodules=dirty"};
}

std::vector<std::string> filter_drivers(std::string_view config_keys) {
    constexpr std::string_view section = "filter.";
    std::vector<std::string> out;
    while (!config_keys.empty()) {
        const std::size_t nul = config_keys.find('\0');
        std::string_view key = config_keys.substr(0, nul);
        config_keys =
            nul == std::string_view::npos ? std::string_view() : config_keys.substr(nul + 1);
        // With a value the key ends at a line feed; --name-only writes none, but a key never
        // holds one.
        key = key.substr(0, key.find('\n'));
        const std::size_t last_dot = key.rfind('.');
        if (key.substr(0, section.size()) != section || last_dot == std::string_view::npos ||
            last_dot < section.size())
            continue; // "filter.name" has no driver
        std::string driver(key.substr(section.size(), last_dot - section.size()));
        if (std::find(out.begin(), out.end(), driver) == out.end())
            out.push_back(std::move(driver));
    }
    return out;
}

namespace {

GitAnalysis failed(const Node& tree, const char* message, bool is_azure) {
    return {.tree = clear_tree_kinds(tree), .error = message, .is_azure = is_azure};
}

} // namespace

GitAnalysis git_status_job(const std::filesystem::path& folder, const Node& tree,
                           const GitRunner& run) {
    const platform::EnvChanges plain = git_environment();
    Result<platform::ProcessOutput> top_run = run(git_toplevel_argv(folder), plain);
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
    if (Result<platform::ProcessOutput> remotes = run(git_remotes_argv(top), plain); remotes.ok())
        is_azure = remotes_name_azure(remotes.value().out);

    // Every driver the configuration names, whether or not an attributes file uses it: the
    // attributes Git reads (in the tree, in .git/info, in the user's files) are its business.
    // Exit code 1 means no filter is configured; any other failure leaves the drivers unknown,
    // and the status must not run without them.
    Result<platform::ProcessOutput> filters = run(git_filters_argv(top), plain);
    if (!filters.ok() || (filters.value().exit_code != 0 && filters.value().exit_code != 1))
        return failed(tree, git_status_failed, is_azure);
    const std::vector<std::string> drivers = filters.value().exit_code == 0
                                                 ? filter_drivers(filters.value().out)
                                                 : std::vector<std::string>();

    Result<platform::ProcessOutput> status = run(git_status_argv(top), git_environment(drivers));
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
                 std::shared_ptr<const Node> tree, platform::ProcessStop& stop) {
    const GitRunner run = [&stop](const std::vector<std::string>& argv,
                                  const platform::EnvChanges& env) {
        return platform::run_captured(argv, env, &stop);
    };
    GitAnalysis analysis = git_status_job(folder, *tree, run);
    tree.reset(); // the view may be waiting to edit its tree in place
    tx.send(std::move(analysis));
}

GitRunning spawn_git_job(std::filesystem::path folder, std::shared_ptr<const Node> tree) {
    auto [tx, rx] = make_channel<GitAnalysis>();
    auto stop = std::make_shared<platform::ProcessStop>();
    GitRunning running{.rx = std::move(rx),
                       .folder = folder,
                       .started = platform::monotonic_seconds(),
                       .stopper = platform::ProcessStopper(stop)};
    spawn_job_thread("twk-git", [tx = std::move(tx), folder = std::move(folder),
                                 tree = std::move(tree), stop = std::move(stop)]() mutable {
        run_git_job(tx, folder, std::move(tree), *stop);
    });
    return running;
}

} // namespace twk
