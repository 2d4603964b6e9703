// Bench program (not part of the product): whole-scan measurements and micro-benchmarks.
//   tarnwick_bench scan PATH             scan PATH on the shared pool, print one summary line
//   tarnwick_bench post-scan PATH        scan PATH, then time the post-scan work (What changed
//                                        against a previous snapshot, encode, write, collapse,
//                                        prune) in a private data folder
//   tarnwick_bench app-road PATH         the same scan through the App, action to chart on screen
//   tarnwick_bench make-tree DIR FILES   build a synthetic tree of about FILES files under DIR
//   tarnwick_bench make-tree DIR FILES --copies PERCENT [--projects COUNT]   distinct files,
//                                        PERCENT of them copies, and COUNT copied project folders
//   tarnwick_bench dups [--quick] [--min BYTES] [--keep-cache] [--files-only] PATH...   the
//                                        duplicate finder, or its files stage alone
//   tarnwick_bench make-tree DIR --copy-of SRC PERCENT [--in-place]   a copy of SRC with
//                                        PERCENT of its files removed, grown by a byte or joined
//                                        by a new one (with --in-place half of them edited at
//                                        the same size instead)
//   tarnwick_bench dup-views [GROUPS] [NODES]   Duplicates panel and search-start frame times
//   tarnwick_bench compare A B [--entries]   a two-folder comparison, step by step
//   tarnwick_bench versions A B          a version folder against its reference, file by file
//   tarnwick_bench micro [FLAGS]         content hash, binrec, sunburst and chart-view benchmarks
//   tarnwick_bench linediff OLD NEW [--ignore-whitespace]   the rows of a text diff, and a summary
//   tarnwick_bench make-texts DIR        the text pairs the line diff is measured on, each side
//                                        within the text view's 2 MiB, and its hard pairs
//   tarnwick_bench fuzz-decoders SECONDS [SEED]
//                                        mutated stored files through every decoder
//   tarnwick_bench git FOLDER [--list] [--runs N] [--analysis-only]
//                                        the Git analysis beside Git alone
//   tarnwick_bench projects-json FILE [OUT]   project.json read and written back
//   tarnwick_bench hunks OLD NEW [OUT]   a patch's line hunks made and applied; OUT gets their
//                                        JSON
//   tarnwick_bench make-hunk-texts DIR   the text pairs the line hunks are measured on
//   tarnwick_bench marked-projects PATH  the search for marked projects against its scan
//   tarnwick_bench scan-versions PROJECT the versions scan of a project folder, project.json
//                                        written
//   tarnwick_bench project-page FILE     the project page's per-frame logic on a project.json
//   tarnwick_bench make-project-json FILE VERSIONS BRANCHES   a project.json of that shape
//   tarnwick_bench lineage FILE          the naming preview, an edit's save and a save's record
//                                        steps on a project.json
//   tarnwick_bench copy SRC DST          a version folder copied as saving it copies it
//   tarnwick_bench save|branch PROJECT DIR_NAME   that job on a version of a project
//   tarnwick_bench naming PROJECT        a project's folders renamed to its naming convention
//   tarnwick_bench verify files|folders A B [--repeat N]
//                                        the byte-for-byte check of a verified deletion
//   tarnwick_bench archive DIR ZIP [--workers N]
//                                        a folder archived as a version is (written, read back)
//   tarnwick_bench extract ZIP DIR       an archive extracted as a version is
//   tarnwick_bench patch REF VER ZIP     a version stored as a patch against REF is (no Trash)
//   tarnwick_bench restore ZIP REF DIR   a patched version rebuilt from REF is (no Trash)
//   tarnwick_bench make-patch-pair DIR FILES MIB TEXT_PERCENT BINARY_PERCENT
//                                        a reference and an edited version to patch
#include "bench_archive.hpp"
#include "bench_compare.hpp"
#include "bench_dup_views.hpp"
#include "bench_dups.hpp"
#include "bench_file_ops.hpp"
#include "bench_fuzz.hpp"
#include "bench_git.hpp"
#include "bench_handover.hpp"
#include "bench_hunks.hpp"
#include "bench_lineage.hpp"
#include "bench_project_page.hpp"
#include "bench_projects.hpp"
#include "bench_text.hpp"
#include "bench_update.hpp"
#include "bench_verify.hpp"
#include "bench_version_copies.hpp"
#include "bench_version_jobs.hpp"
#include "bench_versions.hpp"

#include "app/app.hpp"
#include "app/theme.hpp"
#include "base/worker_pool.hpp"
#include "compare/change_view.hpp"
#include "core/content_hash.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot_files.hpp"
#include "scan/snapshot_job.hpp"
#include "scan/sunburst.hpp"
#include "scan/sunburst_chart.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"
#include "views/frame.hpp"
#include "views/sunburst_view.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace twk;

namespace {

double peak_rss_mib() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

int run_scan(const char* path) {
    init_worker_pool(worker_pool_size(logical_processor_count()));
    JobProgress progress;
    double start = platform::monotonic_seconds();
    Node tree = scan_folder(path, path, progress);
    double seconds = platform::monotonic_seconds() - start;
    u64 files = 0, folders = 0;
    for_each_node(tree, [&](const Node& n, u32) { ++(n.is_dir ? folders : files); });
    fmt::print("files={} folders={} bytes={} seconds={:.6f} peak_rss_mib={:.1f}\n", files, folders,
               tree.size, seconds, peak_rss_mib());
    if (u64 unopened = progress.out_of_descriptors.load()) {
        fmt::print(stderr, "the scan ran out of open files: {} folders could not be opened\n",
                   unopened);
        return 1;
    }
    return 0;
}

std::atomic<u64> g_bench_now{1'700'000'000};
u64 bench_now() {
    return g_bench_now.load();
}

// The previous scan as it might have been: every hundredth file a little smaller.
Node previous_version(const Node& tree) {
    Node old = tree;
    u64 i = 0;
    std::vector<Node*> stack{&old};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (Node& c : n->children) {
            if (c.is_dir) {
                stack.push_back(&c);
            } else if (++i % 100 == 0 && c.size > 0) {
                --c.size;
            }
        }
    }
    return old;
}

int run_post_scan(const char* path) {
    // Never the user's data: XDG_DATA_HOME points at a fresh folder for this run only.
    std::string tmpl = (platform::temp_dir() / "twk-bench-data-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        fmt::print(stderr, "cannot create a temporary data folder\n");
        return 1;
    }
    const std::filesystem::path data_home = tmpl;
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    platform::set_unix_clock(&bench_now);
    init_worker_pool(worker_pool_size(logical_processor_count()));

    JobProgress progress;
    double t0 = platform::monotonic_seconds();
    Node tree = scan_folder(path, path, progress);
    double scan_seconds = platform::monotonic_seconds() - t0;

    // The baseline snapshot, stored the same way, untimed.
    (void)run_post_scan_job(post_scan_input(path, previous_version(tree), true));
    g_bench_now += 60;

    double t1 = platform::monotonic_seconds();
    PostScanMsg msg = run_post_scan_job(post_scan_input(path, std::move(tree), true));
    double post_seconds = platform::monotonic_seconds() - t1;

    std::error_code ec;
    u64 snap_bytes = std::filesystem::file_size(*snap_file_path(path, g_bench_now.load()), ec);
    fmt::print("files={} scan_seconds={:.3f} post_scan_seconds={:.3f} changed={} "
               "snapshot_bytes={} peak_rss_mib={:.1f}\n",
               progress.files.load(), scan_seconds, post_seconds,
               msg.changes ? msg.changes->changed : 0, ec ? 0 : snap_bytes, peak_rss_mib());
    std::filesystem::remove_all(data_home, ec);
    return msg.changes ? 0 : 1;
}

// About `files` small files, 30 to a folder, folders nested three levels by 20.
int make_tree(const char* dir, long files) {
    long made = 0;
    std::vector<char> data(4096, 'x');
    for (long a = 0; made < files; ++a)
        for (long b = 0; b < 20 && made < files; ++b)
            for (long c = 0; c < 20 && made < files; ++c) {
                std::filesystem::path folder = std::filesystem::path(dir) / fmt::format("a{}", a) /
                                               fmt::format("b{}", b) / fmt::format("c{}", c);
                std::filesystem::create_directories(folder);
                for (int f = 0; f < 30 && made < files; ++f, ++made) {
                    std::size_t size = static_cast<std::size_t>((made * 7919) % data.size());
                    auto r = platform::write_file(folder / fmt::format("file{}.dat", f),
                                                  data.data(), size);
                    if (!r.ok()) {
                        fmt::print(stderr, "{}\n", r.error().text);
                        return 1;
                    }
                }
            }
    fmt::print("made {} files under {}\n", made, dir);
    return 0;
}

// A synthetic tree of about `count` nodes: folders of 10 files and 3 sub-folders.
Node synthetic_tree(std::size_t count) {
    std::size_t made = 1;
    Node root("/synthetic/root", 0, true, 0);
    std::vector<Node*> frontier{&root};
    while (made < count && !frontier.empty()) {
        std::vector<Node*> next;
        for (Node* f : frontier) {
            f->children.reserve(13);
            for (int i = 0; i < 10 && made < count; ++i, ++made)
                f->children.emplace_back(fmt::format("file_{:04}.dat", made), made * 37 % 100000,
                                         false, 1'600'000'000 + made);
            for (int i = 0; i < 3 && made < count; ++i, ++made)
                f->children.emplace_back(fmt::format("folder_{}", made), 0, true, 0);
            for (Node& c : f->children)
                if (c.is_dir) next.push_back(&c);
        }
        frontier = std::move(next);
    }
    return root;
}

// Gives every folder the sum of its children's sizes and orders children largest first, as
// the scanner leaves a tree. Parents are finished after all their descendants, without recursion.
void finish_like_scan(Node& root) {
    std::vector<Node*> order{&root};
    for (std::size_t i = 0; i < order.size(); ++i)
        for (Node& c : order[i]->children) order.push_back(&c);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node& n = **it;
        if (!n.is_dir) continue;
        n.size = 0;
        for (const Node& c : n.children) n.size += c.size;
        std::stable_sort(n.children.begin(), n.children.end(),
                         [](const Node& a, const Node& b) { return a.size > b.size; });
    }
}

// `folders` folders of `files` files each under the root; the sizes at every level fall off as
// 1 / rank, so a few entries are large and a long tail is too small to be drawn.
Node zipf_tree(std::size_t folders, std::size_t files) {
    Node root("/synthetic/wide", 0, true, 0);
    root.children.reserve(folders);
    for (std::size_t f = 0; f < folders; ++f) {
        Node& folder = root.children.emplace_back(fmt::format("folder_{}", f), 0, true, 0);
        folder.children.reserve(files);
        for (std::size_t i = 0; i < files; ++i)
            folder.children.emplace_back(fmt::format("file_{:06}.dat", i),
                                         1'000'000'000 / ((f + 1) * (i + 1)), false, 0);
    }
    finish_like_scan(root);
    return root;
}

// As many sectors as the chart can show: 500 equal top folders (each just wide enough), each a
// chain of seven nested folders, every level holding 285 one-byte files besides the chain.
Node dense_tree() {
    Node root("/synthetic/dense", 0, true, 0);
    for (int f = 0; f < 500; ++f) {
        Node level(fmt::format("leaf_{}", f), 1'000'000, false, 0);
        for (int d = 7; d >= 1; --d) {
            Node folder(fmt::format("level{}_{}", d, f), 0, true, 0);
            folder.children.reserve(286);
            folder.children.push_back(std::move(level));
            for (int i = 0; i < 285; ++i)
                folder.children.emplace_back(fmt::format("small_{:03}", i), 1, false, 0);
            level = std::move(folder);
        }
        root.children.push_back(std::move(level));
    }
    finish_like_scan(root);
    return root;
}

enum class ChartTree { Synthetic, Wide, Flat, Dense };

// Built on first use and kept, so the other commands and benchmarks never pay for them.
const Node& chart_tree(ChartTree kind) {
    static const Node synthetic = [] {
        Node t = synthetic_tree(1'000'000); // folders of 10 files and 3 sub-folders
        finish_like_scan(t);
        return t;
    }();
    static const Node wide = zipf_tree(1000, 1000);
    static const Node flat = zipf_tree(1, 1'000'000); // the worst case for a sibling list
    static const Node dense = dense_tree();
    switch (kind) {
    case ChartTree::Synthetic:
        return synthetic;
    case ChartTree::Wide:
        return wide;
    case ChartTree::Flat:
        return flat;
    case ChartTree::Dense:
        return dense;
    }
    return synthetic;
}

// The comparison of the tree with a copy in which every 100th file grew by a byte: the chart
// tree a comparison view draws (largest first at every level, as the diff sorts it).
const Node& compare_tree(ChartTree kind) {
    static std::map<ChartTree, Node> built;
    auto it = built.find(kind);
    if (it != built.end()) return it->second;
    const Node& a = chart_tree(kind);
    Node b = a;
    std::size_t n = 0;
    std::vector<Node*> stack{&b};
    while (!stack.empty()) {
        Node* x = stack.back();
        stack.pop_back();
        if (!x->is_dir && n++ % 100 == 0) x->size += 1;
        for (Node& c : x->children) stack.push_back(&c);
    }
    return built.emplace(kind, diff_into_change_view(&a, &b, "A vs B").tree).first->second;
}

const Node& tree_for(ChartTree kind, ChartMode mode) {
    return mode == ChartMode::Compare ? compare_tree(kind) : chart_tree(kind);
}

// One painted frame of the chart over the tree's root: the layout and the sector mesh, with
// fresh buffers as the chart makes them every frame.
void BM_SunburstFrame(benchmark::State& state, ChartTree kind, ChartMode mode) {
    const Node& tree = tree_for(kind, mode);
    const ChartGeometry geo = chart_geometry({0, 0}, {1200, 900});
    const ChartColors colors{.bg = {24, 25, 29, 255}, .border_strong = {82, 88, 100, 255}};
    std::size_t segments = 0, vertices = 0;
    for (auto _ : state) {
        std::vector<SunburstSegment> layout;
        IndexPath path;
        layout_sunburst(tree, path, sunburst_start_angle, sunburst_full_end_angle, 1, false, 0,
                        geo.hole_radius, geo.ring_width, false, chart_sibling_order(mode), layout);
        ChartMesh mesh;
        sector_mesh(mesh, layout, geo.center, mode, colors, std::nullopt, 0);
        segments = layout.size();
        vertices = mesh.vertices.size();
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    u64 nodes = 0;
    for_each_node(tree, [&](const Node&, u32) { ++nodes; });
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["vertices"] = static_cast<double>(vertices);
}
// Plain colouring draws scan trees; Compare colouring draws the diff of each against a copy.
BENCHMARK_CAPTURE(BM_SunburstFrame, synthetic_1m, ChartTree::Synthetic, ChartMode::Plain)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, wide_1000x1000, ChartTree::Wide, ChartMode::Plain)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, flat_1m, ChartTree::Flat, ChartMode::Plain)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, dense_1m, ChartTree::Dense, ChartMode::Plain)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, synthetic_1m_compare, ChartTree::Synthetic, ChartMode::Compare)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, wide_1000x1000_compare, ChartTree::Wide, ChartMode::Compare)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, flat_1m_compare, ChartTree::Flat, ChartMode::Compare)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SunburstFrame, dense_1m_compare, ChartTree::Dense, ChartMode::Compare)
    ->Unit(benchmark::kMicrosecond);

// A headless toolkit context with the program's fonts, the size of a large window.
struct HeadlessUi {
    ImGuiContext* ctx = ImGui::CreateContext();
    HeadlessUi() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 1000);
        io.DeltaTime = 1.0f / 60.0f;
        build_fonts(1.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    ~HeadlessUi() { ImGui::DestroyContext(ctx); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;
};

enum class ChartFrame { Still, Hovered, Zooming, DriveRoot };

// One whole frame of the chart view over the tree's root, as the window builds it: new frame,
// the central panel with the chart (layout, hit test, mesh, texts into the draw list), render.
void BM_ChartViewFrame(benchmark::State& state, ChartTree kind, ChartMode mode, ChartFrame frame) {
    const Node& tree = tree_for(kind, mode);
    HeadlessUi ui;
    set_palette(dark_palette());
    ChartViewState chart;
    const IndexPath root_path;
    std::optional<ChartTransition> zoom;
    if (frame == ChartFrame::Zooming) zoom = ChartTransition{{0}, 0.5f};
    // As much free as used: the used arc is half the circle, the rest the free wedge.
    std::optional<u64> free;
    if (frame == ChartFrame::DriveRoot) free = tree.size;
    // Over a ring right of the centre, or off the window.
    ImGui::GetIO().MousePos = frame == ChartFrame::Hovered ? ImVec2(1050, 500) : ImVec2(-1, -1);
    std::size_t vertices = 0;
    for (auto _ : state) {
        std::optional<HoveredItem> hover;
        PendingAction out;
        ImGui::NewFrame();
        ui::begin_layout();
        ui::begin_central_panel("##central");
        sunburst_chart(tree, root_path, 1.0f, zoom, mode, std::nullopt, free, std::nullopt, false,
                       palette(), chart, hover, out);
        ui::end_central_panel();
        ImGui::Render();
        vertices = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
        benchmark::DoNotOptimize(hover);
    }
    state.counters["segments"] = static_cast<double>(chart.layout.size());
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK_CAPTURE(BM_ChartViewFrame, synthetic_1m, ChartTree::Synthetic, ChartMode::Plain,
                  ChartFrame::Still)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartViewFrame, synthetic_1m_hovered, ChartTree::Synthetic, ChartMode::Plain,
                  ChartFrame::Hovered)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartViewFrame, synthetic_1m_drive_root, ChartTree::Synthetic,
                  ChartMode::Plain, ChartFrame::DriveRoot)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartViewFrame, synthetic_1m_zooming, ChartTree::Synthetic, ChartMode::Plain,
                  ChartFrame::Zooming)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartViewFrame, dense_1m_hovered, ChartTree::Dense, ChartMode::Plain,
                  ChartFrame::Hovered)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartViewFrame, dense_1m_zooming, ChartTree::Dense, ChartMode::Plain,
                  ChartFrame::Zooming)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChartViewFrame, flat_1m_compare_hovered, ChartTree::Flat, ChartMode::Compare,
                  ChartFrame::Hovered)
    ->Unit(benchmark::kMillisecond);

void BM_ContentHash(benchmark::State& state) {
    std::vector<u8> data(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 131);
    for (auto _ : state) benchmark::DoNotOptimize(content_hash(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ContentHash)->Arg(64)->Arg(16 << 10)->Arg(1 << 20);

void BM_EncodeTree(benchmark::State& state) {
    Node tree = synthetic_tree(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<u8> out = encode_node(tree);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_EncodeTree)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_DecodeTree(benchmark::State& state) {
    std::vector<u8> bytes = encode_node(synthetic_tree(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto tree = decode_node(bytes);
        benchmark::DoNotOptimize(tree.ok());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DecodeTree)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

int usage() {
    std::fputs(
        "usage: tarnwick_bench scan PATH | post-scan PATH | app-road PATH | make-tree DIR FILES "
        "[--copies PERCENT [--projects COUNT]] | dups [--quick] [--min BYTES] [--keep-cache] "
        "[--files-only] PATH... | micro "
        "[FLAGS] | linediff OLD NEW [--ignore-whitespace] | make-texts DIR | fuzz-decoders "
        "SECONDS [SEED] | make-tree DIR --copy-of SRC PERCENT [--in-place] | compare A B "
        "[--entries] | versions A B | changes REF VERSION | verify files|folders A B [--repeat N] | trash ROOT PATH | delete-copy ROOT COPY KEPT | update-serve DIR "
        "MIB | update-check BASE CA KEY EXE | handover [NODES] [RUNS] | dup-views [GROUPS] "
        "[NODES] | git FOLDER [--list] [--runs N] [--analysis-only] | projects-json FILE [OUT] | "
        "marked-projects PATH | scan-versions PROJECT | hunks OLD NEW [OUT] | make-hunk-texts "
        "DIR | project-page FILE | make-project-json FILE VERSIONS BRANCHES | lineage FILE | "
        "copy SRC DST | "
        "save PROJECT DIR_NAME | branch PROJECT DIR_NAME | naming PROJECT | archive DIR ZIP "
        "[--workers N] | extract ZIP DIR | patch REF VER ZIP | restore ZIP REF DIR | "
        "make-patch-pair DIR FILES MIB TEXT_PERCENT BINARY_PERCENT | "
        "archive-version|extract-version|patch-version|restore-version PROJECT DIR_NAME "
        "[--cancel-after SECONDS]\n",
        stderr);
    return 2;
}

} // namespace

// The scan through the App's own road, headless: the action, the scan job, the frame's polls,
// the post-scan job and the chart drawn on the scan-view page; timed from the action to the
// first frame that draws the scan view.
double app_road(const char* path, bool track_changes) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 740);
    io.DeltaTime = 1.0f / 60.0f;
    build_fonts(1.0f);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
    AppServices services = default_services();
    services.system_prefers_light = [] { return false; };
    services.spawn_update_check = [](std::shared_ptr<SharedUpdateState>, bool) {}; // no network
    std::unique_ptr<App> app = App::create(ctx, {}, std::move(services));
    app->settings.track_changes = track_changes;
    double start = platform::monotonic_seconds();
    app->handle_action(act::ScanFolder{path});
    for (;;) {
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
        if (std::holds_alternative<page::ScanView>(app->page)) break;
    }
    double seconds = platform::monotonic_seconds() - start;
    app.reset();
    ImGui::DestroyContext(ctx);
    return seconds;
}

int run_app_road(const char* path) {
    std::string tmpl = (platform::temp_dir() / "twk-bench-data-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
    init_worker_pool(worker_pool_size(logical_processor_count()));
    JobProgress progress;
    double t0 = platform::monotonic_seconds();
    Node tree = scan_folder(path, path, progress);
    double scan = platform::monotonic_seconds() - t0;
    double untracked = app_road(path, false);
    double first = app_road(path, true);  // first snapshot of the folder
    double second = app_road(path, true); // with a baseline to compare against
    fmt::print("files={} scan_seconds={:.3f} app_road_untracked={:.3f} app_road_first={:.3f} "
               "app_road_with_baseline={:.3f}\n",
               progress.files.load(), scan, untracked, first, second);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // The heap as the program prepares it for its trees.
    platform::prepare_heap_for_trees();
    // As the program does: a scan holds a descriptor for each folder it is inside on every pool
    // thread, more than a shell's usual limit allows.
    platform::raise_open_file_limit();
    std::string cmd = argv[1];
    if (cmd == "scan" && argc == 3) return run_scan(argv[2]);
    if (cmd == "post-scan" && argc == 3) return run_post_scan(argv[2]);
    if (cmd == "app-road" && argc == 3) return run_app_road(argv[2]);
    if (cmd == "make-tree" && argc == 4) return make_tree(argv[2], std::atol(argv[3]));
    if (cmd == "linediff") return bench::run_linediff(argc - 2, argv + 2);
    if (cmd == "make-texts" && argc == 3) return bench::make_texts(argv[2]);
    if (cmd == "make-tree" &&
        (argc == 6 || (argc == 8 && std::strcmp(argv[6], "--projects") == 0)) &&
        std::strcmp(argv[4], "--copies") == 0)
        return make_copies_tree(argv[2], std::atol(argv[3]), std::atol(argv[5]),
                                argc == 8 ? std::atol(argv[7]) : 0);
    if (cmd == "dups") return run_dups_bench(argc - 2, argv + 2);
    if (cmd == "dup-views") return run_dup_views_bench(argc - 2, argv + 2);
    if (cmd == "fuzz-decoders" && (argc == 3 || argc == 4))
        return run_fuzz_decoders(std::atof(argv[2]),
                                 argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
    if (cmd == "compare") return bench::run_compare(argc - 2, argv + 2);
    if (cmd == "git") return bench::run_git_bench(argc - 2, argv + 2);
    if (cmd == "update-serve") return bench::run_update_serve(argc - 2, argv + 2);
    if (cmd == "update-check") return bench::run_update_check(argc - 2, argv + 2);
    if (cmd == "verify") return bench::run_verify(argc - 2, argv + 2);
    if (cmd == "trash") return bench::run_trash(argc - 2, argv + 2);
    if (cmd == "delete-copy") return bench::run_delete_copy(argc - 2, argv + 2);
    if (cmd == "archive") return bench::run_archive(argc - 2, argv + 2);
    if (cmd == "extract") return bench::run_extract(argc - 2, argv + 2);
    if (cmd == "patch") return bench::run_patch(argc - 2, argv + 2);
    if (cmd == "restore") return bench::run_restore(argc - 2, argv + 2);
    if (cmd == "make-patch-pair") return bench::make_patch_pair(argc - 2, argv + 2);
    if (cmd == "archive-version" || cmd == "extract-version" || cmd == "patch-version" ||
        cmd == "restore-version")
        return bench::run_version_job(argv[1], argc - 2, argv + 2);
    if (cmd == "handover") return bench::run_handover(argc - 2, argv + 2);
    if (cmd == "make-tree" && argc == 6 && std::strcmp(argv[3], "--copy-of") == 0)
        return bench::make_changed_copy(argv[2], argv[4], std::atof(argv[5]));
    if (cmd == "make-tree" && argc == 7 && std::strcmp(argv[3], "--copy-of") == 0 &&
        std::strcmp(argv[6], "--in-place") == 0)
        return bench::make_changed_copy(argv[2], argv[4], std::atof(argv[5]), true);
    if (cmd == "versions") return bench::run_versions(argc - 2, argv + 2);
    if (cmd == "changes") return bench::run_changes(argc - 2, argv + 2);
    if (cmd == "copy") return bench::run_copy(argc - 2, argv + 2);
    if (cmd == "save") return bench::run_save(argc - 2, argv + 2);
    if (cmd == "branch") return bench::run_branch(argc - 2, argv + 2);
    if (cmd == "naming") return bench::run_naming(argc - 2, argv + 2);
    if (cmd == "hunks") return bench::run_hunks(argc - 2, argv + 2);
    if (cmd == "make-hunk-texts" && argc == 3) return bench::make_hunk_texts(argv[2]);
    if (cmd == "projects-json") return bench::run_projects_json(argc - 2, argv + 2);
    if (cmd == "marked-projects") return bench::run_marked_projects(argc - 2, argv + 2);
    if (cmd == "scan-versions") return bench::run_scan_versions(argc - 2, argv + 2);
    if (cmd == "project-page") return bench::run_project_page(argc - 2, argv + 2);
    if (cmd == "make-project-json") return bench::make_project_json(argc - 2, argv + 2);
    if (cmd == "lineage") return bench::run_lineage(argc - 2, argv + 2);
    if (cmd == "micro") {
        int bargc = argc - 1;
        benchmark::Initialize(&bargc, argv + 1);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    return usage();
}
