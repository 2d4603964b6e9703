// Bench subcommand and frame benchmarks of the Git changes view.
#include "bench_git.hpp"

#include "app/app.hpp"
#include "app/theme.hpp"
#include "base/worker_pool.hpp"
#include "core/paths.hpp"
#include "git/git_job.hpp"
#include "git/git_status.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "scan/scan.hpp"
#include "ui/fonts.hpp"
#include "views/frame.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace twk::bench {

namespace {

// Times the Git analysis against the Git processes it depends on, and times whole UI frames that
// show its result. The subcommand scans a real folder once, then in each round runs the full
// analysis, each Git command by itself, and the steps that follow Git's answer: parse, mark,
// collect and sort. The benchmarks need no repository: they mark a synthetic tree of a million
// nodes with a made-up status map and drive an App whose Git job is replaced by a stub. Both
// halves treat the scanned tree as read-only, so each round starts from the same unmarked nodes.
struct Stats {
    std::vector<double> ms;
    void add(double seconds) { ms.push_back(seconds * 1000.0); }
    // An empty list gives 0 instead of a division by zero, which matters for steps that were
    // skipped in some or all rounds.
    double mean() const {
        double s = 0;
        for (double v : ms) s += v;
        return ms.empty() ? 0 : s / static_cast<double>(ms.size());
    }
    // Sample standard deviation, dividing by n - 1, so it needs two values: 10 and 14 ms have mean
    // 12 and give sqrt((4 + 4) / 1), about 2.83.
    double sd() const {
        if (ms.size() < 2) return 0;
        const double m = mean();
        double s = 0;
        for (double v : ms) s += (v - m) * (v - m);
        return std::sqrt(s / static_cast<double>(ms.size() - 1));
    }
};

// All kinds but Added and Removed print as "modified". They are listed without a default label, so
// that a compiler with switch warnings on can point here when a kind is added.
const char* kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "added";
    case ChangeKind::Removed:
        return "removed";
    case ChangeKind::Same:
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        break;
    }
    return "modified";
}

// Wall time of one Git process, in seconds. A failed run is reported on standard error but its
// time is still returned and so enters the mean. The default environment is built while the call's
// arguments are evaluated, before the clock starts.
double time_git(const std::vector<std::string>& argv,
                const platform::EnvChanges& env = git_environment()) {
    const double t = platform::monotonic_seconds();
    Result<platform::ProcessOutput> r = run_git(argv, env);
    const double seconds = platform::monotonic_seconds() - t;
    // Exit code 1 is accepted because git config uses it to say that no key matched, as in a
    // repository without remotes or filters. The message names argv[3], so the command lines
    // passed here need at least four elements.
    if (!r.ok() || r.value().exit_code > 1)
        fmt::print(stderr, "{}: {}\n", argv[3], r.ok() ? "failed" : r.error().text);
    return seconds;
}

} // namespace

int run_git_bench(int argc, char** args) {
    const char* folder = nullptr;
    bool list = false, once = false;
    int runs = 10;
    // Options may stand before or after the folder; if several folders are given, the last one
    // counts.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(args[i], "--list") == 0)
            list = true;
        else if (std::strcmp(args[i], "--analysis-only") == 0)
            once = true;
        else if (std::strcmp(args[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(args[++i]));
        else
            folder = args[i];
    }
    if (!folder) {
        fmt::print(stderr,
                   "usage: tarnwick_bench git FOLDER [--list] [--runs N] [--analysis-only]\n");
        return 2;
    }
    init_worker_pool(worker_pool_size(logical_processor_count()));
    const std::filesystem::path root = folder;
    JobProgress progress;
    double t0 = platform::monotonic_seconds();
    const Node tree = scan_folder(root, path_text(root), progress);
    const double scan_seconds = platform::monotonic_seconds() - t0;

    if (once) { // for timing whole processes: the scan and one analysis, nothing else
        const GitAnalysis a = git_status_job(root, tree);
        fmt::print("files={} scan_seconds={:.3f} uncommitted={} listed={}\n", progress.files.load(),
                   scan_seconds, a.uncommitted, a.changes.size());
        return a.error ? 1 : 0;
    }
    Result<platform::ProcessOutput> top_run = run_git(git_toplevel_argv(root));
    // A Git that could not be started and one that answered with a non-zero code end the same way,
    // since the steps below need the top folder's path.
    if (!top_run.ok() || top_run.value().exit_code != 0) {
        fmt::print(stderr, "not a Git working copy: {}\n", folder);
        return 1;
    }
    std::string top_text = top_run.value().out;
    // Git ends the path with a line feed. Just that one byte is dropped, so other characters of a
    // folder's name survive.
    if (!top_text.empty() && top_text.back() == '\n') top_text.pop_back();
    const std::filesystem::path top = top_text;

    // The filter drivers are looked up once, before the rounds, so that their cost stays out of
    // the "git status" figure. If the lookup cannot run, the environment is built for an empty
    // driver list.
    Result<platform::ProcessOutput> filter_keys = run_git(git_filters_argv(top));
    const platform::EnvChanges status_env = git_environment(
        filter_keys.ok() ? filter_drivers(filter_keys.value().out) : std::vector<std::string>());

    Stats analysis, toplevel, remotes, filters, status, parse, mark, collect;
    GitAnalysis last;
    const std::string prefix = status_prefix(root, top);
    // Each round runs every measurement once, instead of all runs of one after another, so a slow
    // phase of the machine weighs on all the figures alike.
    for (int r = 0; r < runs; ++r) {
        double t = platform::monotonic_seconds();
        last = git_status_job(root, tree);
        analysis.add(platform::monotonic_seconds() - t);
        toplevel.add(time_git(git_toplevel_argv(root)));
        remotes.add(time_git(git_remotes_argv(top)));
        filters.add(time_git(git_filters_argv(top)));
        status.add(time_git(git_status_argv(top), status_env));
        // The analysis' own steps after Git has answered, on the same output.
        Result<platform::ProcessOutput> out = run_git(git_status_argv(top), status_env);
        // A failed status run skips the three steps below for this round. Their Stats then hold
        // fewer values than the others, which is fine because each one divides by its own count.
        if (!out.ok()) continue;
        t = platform::monotonic_seconds();
        GitStatusMap map = parse_git_status(out.value().out, prefix);
        parse.add(platform::monotonic_seconds() - t);
        t = platform::monotonic_seconds();
        std::string path;
        // Marking yields a new tree and the list is collected from that one; tree itself stays
        // unmarked for the next round.
        Node marked = mark_git_changes(tree, path, map);
        mark.add(platform::monotonic_seconds() - t);
        t = platform::monotonic_seconds();
        std::vector<GitChange> changes;
        IndexPath stack;
        collect_git_changes(marked, path, stack, changes);
        // The sort counts as part of the collecting. Being stable, it keeps changes of equal size
        // in the order they were collected.
        std::stable_sort(changes.begin(), changes.end(),
                         [](const GitChange& a, const GitChange& b) { return a.size > b.size; });
        collect.add(platform::monotonic_seconds() - t);
    }
    u64 nodes = 0;
    for_each_node(tree, [&](const Node&, u32) { ++nodes; });
    fmt::print("files={} nodes={} scan_seconds={:.3f} uncommitted={} listed={} runs={}\n",
               progress.files.load(), nodes, scan_seconds, last.uncommitted, last.changes.size(),
               runs);
    auto line = [](const char* what, const Stats& s) {
        fmt::print("{:<22} {:9.1f} ms ± {:6.1f}\n", what, s.mean(), s.sd());
    };
    line("analysis", analysis);
    line("git rev-parse", toplevel);
    line("git config", remotes);
    line("git config filters", filters);
    line("git status", status);
    line("  parse the status", parse);
    line("  mark the tree", mark);
    line("  collect and sort", collect);
    // There is at least one round, so the divisor holds a measured time. The next ratio compares
    // with the four processes run one after another: an analysis of 30 ms against 5 + 5 + 5 + 25
    // ms prints 0.750, and below 1 it beat running them in sequence.
    fmt::print("analysis / git status  {:.3f}\n", analysis.mean() / status.mean());
    fmt::print("analysis / four runs   {:.3f}\n",
               analysis.mean() /
                   (toplevel.mean() + remotes.mean() + filters.mean() + status.mean()));
    if (last.error) fmt::print("error: {}\n", *last.error);
    if (list) {
        fmt::print("uncommitted {}\n", last.uncommitted);
        for (const GitChange& c : last.changes)
            fmt::print("{} {} {}\n", kind_word(c.kind), c.size, c.path);
    }
    // The error, the list and the exit code all come from the last round's analysis; an error in
    // an earlier round does not show in them.
    return last.error ? 1 : 0;
}

namespace {

// About `count` nodes: folders of 10 files and 3 sub-folders, sizes summed and largest first.
Node big_tree(std::size_t count) {
    // The root counts as the first node. As made also goes into the names and sizes, each name is
    // unique and each call with the same count builds the same tree.
    std::size_t made = 1;
    Node root("/bench/repo", 0, true, 0);
    std::vector<Node*> frontier{&root};
    while (made < count && !frontier.empty()) {
        std::vector<Node*> next;
        for (Node* f : frontier) {
            // Room for the 10 files and 3 folders, so that filling a folder never moves the nodes
            // already in it.
            f->children.reserve(13);
            // Sizes spread over 0 to 99,999 without a random generator: node 1 gets 37 bytes, and
            // node 2703 gets 100,011 % 100,000 = 11.
            for (int i = 0; i < 10 && made < count; ++i, ++made)
                f->children.emplace_back(fmt::format("file_{:07}.dat", made), made * 37 % 100000,
                                         false, 0);
            for (int i = 0; i < 3 && made < count; ++i, ++made)
                f->children.emplace_back(fmt::format("folder_{}", made), 0, true, 0);
            // Pointers are taken only once this folder has all its children. Its vector does not
            // grow after that, so they stay valid while the next level is filled.
            for (Node& c : f->children)
                if (c.is_dir) next.push_back(&c);
        }
        frontier = std::move(next);
    }
    std::vector<Node*> order{&root};
    // Breadth-first list of all nodes. The loop goes by index because order grows while it is
    // walked, which would invalidate iterators.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (Node& c : order[i]->children) order.push_back(&c);
    // Backwards, so children come before their parent and a folder adds up finished sizes. It also
    // protects the pointers: sorting moves nodes within a vector, and by then each of those nodes
    // has had its own turn.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node& n = **it;
        if (!n.is_dir) continue;
        n.size = 0;
        for (const Node& c : n.children) n.size += c.size;
        std::stable_sort(n.children.begin(), n.children.end(),
                         [](const Node& a, const Node& b) { return a.size > b.size; });
    }
    return root;
}

const Node& million_tree() {
    // Built on the first call and shared by the benchmarks for the rest of the process. They call
    // this before their timed loops, so building it is not measured.
    static const Node tree = big_tree(1'000'000);
    return tree;
}

// Every 40th file of the tree changed: about 19,000 entries, many more than the list shows.
GitStatusMap every_40th(const Node& tree) {
    GitStatusMap map;
    // Counts files only; folders get no entry of their own.
    std::size_t n = 0;
    // The root starts with an empty path, so keys are relative to it and have no leading slash,
    // like "folder_11/file_0000014.dat".
    std::vector<std::pair<const Node*, std::string>> stack{{&tree, ""}};
    while (!stack.empty()) {
        // Copies the pair out, since pop_back destroys the element; a reference here would dangle.
        auto [node, path] = stack.back();
        stack.pop_back();
        for (const Node& c : node->children) {
            std::string name(on_disk_name(c));
            std::string p = path.empty() ? name : path + "/" + name;
            // The increment happens before the kind is chosen. Files 0, 40 and 80 are taken with n
            // at 1, 41 and 81, which gives Modified, Modified, Added, so one entry in three is
            // Added.
            if (c.is_dir)
                stack.emplace_back(&c, std::move(p));
            else if (n++ % 40 == 0)
                map.insert(std::move(p), n % 3 == 0 ? ChangeKind::Added : ChangeKind::Modified);
        }
    }
    return map;
}

// Builds by hand what a finished job would deliver, with the steps the subcommand times, but from
// the synthetic map in place of Git's output.
GitAnalysis analysis_of(const Node& tree) {
    GitAnalysis a;
    GitStatusMap map = every_40th(tree);
    std::string path;
    a.tree = mark_git_changes(tree, path, map);
    IndexPath stack;
    collect_git_changes(a.tree, path, stack, a.changes);
    std::stable_sort(a.changes.begin(), a.changes.end(),
                     [](const GitChange& x, const GitChange& y) { return x.size > y.size; });
    // Counts the map's entries, not the rows in changes, which can be fewer.
    a.uncommitted = map.entries.size();
    return a;
}

// A headless App on a scan view of the tree, in a large window.
struct HeadlessApp {
    // Created before the constructor body runs, because the body uses the current context. ImGui
    // makes a new context current only if there is none, so one HeadlessApp must be gone before
    // the next is made.
    ImGuiContext* ctx = ImGui::CreateContext();
    std::unique_ptr<App> app;
    std::shared_ptr<const Node> handed; // what the last analysis was given
    HeadlessApp() {
        ImGuiIO& io = ImGui::GetIO();
        // Null names keep ImGui from reading or writing its settings and log files in the working
        // folder.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        // No platform backend supplies these, and NewFrame needs a display size and a time step
        // above zero. The fixed step also makes the frames repeatable.
        io.DisplaySize = ImVec2(1600, 1000);
        io.DeltaTime = 1.0f / 60.0f;
        build_fonts(1.0f);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes ImGui build the font atlas, which a renderer backend would
        // otherwise take care of. The pixels themselves are not used.
        io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
        AppServices s = default_services();
        // Fixed answers for the theme, the disk space and the drive check keep the drawn frame
        // independent of the machine it runs on.
        s.system_prefers_light = [] { return false; };
        s.cached_disk_space = [](const std::filesystem::path&) {
            return std::optional<DiskSpace>();
        };
        s.is_drive_root = [](const std::filesystem::path&) { return false; };
        // The job is not run: the frame is measured, not Git.
        s.spawn_git = [this](std::filesystem::path root, std::shared_ptr<const Node> tree) {
            handed = std::move(tree);
            auto [tx, rx] = make_channel<GitAnalysis>();
            return GitRunning{.rx = std::move(rx), .folder = std::move(root), .started = 0};
        };
        app = App::create(ctx, {}, std::move(s));
        app->page = page::ScanView{.path = "/bench/repo", .tree = share_tree(million_tree())};
    }
    ~HeadlessApp() {
        // The App was created on this context and must go first; left to member destruction, it
        // would outlive the context.
        app.reset();
        ImGui::DestroyContext(ctx);
    }
    // A copy would destroy the same context twice, and its stub would still write into the
    // original.
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;
    void frame() {
        // Render ends the frame and builds the draw lists, but nothing is sent to a GPU, so the
        // figure is CPU work alone.
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
    }
};

// One whole frame of the App with the Git panel open on a finished analysis of a 1,000,000-node
// scan: the top bar, Top items of the Git tree, the panel with its list, the chart in Git colours.
void BM_GitPanelFrame(benchmark::State& state) {
    HeadlessApp h;
    h.app->git = GitDone{"/bench/repo", analysis_of(million_tree())};
    h.app->show_git = true;
    // Untimed frames first, because ImGui derives some window and content sizes from the frame
    // before.
    for (int i = 0; i < 3; ++i) h.frame();
    for (auto _ : state) h.frame();
    state.counters["listed"] =
        static_cast<double>(std::get<GitDone>(h.app->git).analysis.changes.size());
}
BENCHMARK(BM_GitPanelFrame)->Unit(benchmark::kMillisecond);

// The frame that opens the panel on a 1,000,000-node scan view: the handler hands the tree to
// the job, then the frame draws the running state.
void BM_GitPanelOpen(benchmark::State& state) {
    HeadlessApp h;
    h.frame();
    for (auto _ : state) {
        // Puts the panel back to closed with no analysis, so that each iteration measures an
        // opening. These resets lie inside the timed loop, as does letting go of the tree handed
        // over last time.
        h.app->show_git = false;
        h.app->git = std::monostate{};
        h.handed.reset();
        h.app->handle_action(act::ToggleGitPanel{});
        h.frame();
    }
}
BENCHMARK(BM_GitPanelOpen)->Unit(benchmark::kMillisecond);

// What the job does with the tree once Git has answered: mark a 1,000,000-node copy and collect
// its list (on the job's thread).
void BM_GitMarkTree(benchmark::State& state) {
    const Node& tree = million_tree();
    // Made once outside the loop; marking takes it as const, so each iteration sees the same
    // entries.
    const GitStatusMap map = every_40th(tree);
    for (auto _ : state) {
        std::string path;
        Node marked = mark_git_changes(tree, path, map);
        std::vector<GitChange> list;
        IndexPath stack;
        collect_git_changes(marked, path, stack, list);
        // Keeps the compiler from dropping the list as unused. The marked tree and the list are
        // destroyed at the end of each iteration, so freeing them is part of the time.
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["entries"] = static_cast<double>(map.entries.size());
}
BENCHMARK(BM_GitMarkTree)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace twk::bench
