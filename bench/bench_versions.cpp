// Bench subcommand of the version comparison.
#include "bench_versions.hpp"

#include "app/app.hpp"
#include "base/worker_pool.hpp"
#include "compare/version_compare.hpp"
#include "platform/clock.hpp"
#include "projects/change_tree.hpp"
#include "ui/fonts.hpp"
#include "views/frame.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

namespace twk::bench {

namespace {

// Growing, shrinking and other edits all share M, since the sizes are printed beside the letter.
// With no default case, a compiler can warn when a new kind is left out.
char kind_letter(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return 'A';
    case ChangeKind::Removed:
        return 'R';
    case ChangeKind::Same:
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        break;
    }
    return 'M';
}

// Unlike kind_letter, gives the marker of the tree listing, where no sizes are shown.
const char* kind_sign(ChangeKind kind) {
    if (kind == ChangeKind::Added) return "+";
    if (kind == ChangeKind::Removed) return "-";
    return "~";
}

// Writes each folder before its children, so depth alone is enough to rebuild the nesting: an
// added a.txt inside a top folder docs gives "0 / docs" and then "1 + a.txt". Everything is
// appended to one string, which the caller prints in a single write.
void print_tree(const std::vector<ChangeTreeEntry>& level, int depth, std::string& out) {
    for (const ChangeTreeEntry& e : level) {
        if (const auto* f = std::get_if<ChangeTreeEntry::Folder>(&e.node)) {
            fmt::format_to(std::back_inserter(out), "{} / {}\n", depth, f->name);
            print_tree(f->children, depth + 1, out);
        } else {
            const auto& file = std::get<ChangeTreeEntry::File>(e.node);
            fmt::format_to(std::back_inserter(out), "{} {} {}\n", depth, kind_sign(file.kind),
                           file.name);
        }
    }
}

// A change list of `files` modified text files, 10 to a folder, in list order.
std::vector<FileDiffEntry> changed_files(std::size_t files) {
    std::vector<FileDiffEntry> rows;
    rows.reserve(files);
    // Every third file is Added, the others Modified: file 24 is an added d0002/sub/file00024.txt,
    // file 25 a modified one in the same folder. The zero padding keeps list order equal to path
    // order below 100,000 files.
    for (std::size_t i = 0; i < files; ++i)
        rows.push_back({.path = fmt::format("d{:04}/sub/file{:05}.txt", i / 10, i),
                        .size_a = 100,
                        .size_b = 120,
                        .kind = i % 3 == 0 ? ChangeKind::Added : ChangeKind::Modified});
    return rows;
}

// The rows are made before the loop, so only the building of the tree is timed; DoNotOptimize
// keeps the unused result from being optimized away.
void BM_ChangeTree(benchmark::State& state) {
    const std::vector<FileDiffEntry> rows = changed_files(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(build_change_tree(rows, false, false));
}
BENCHMARK(BM_ChangeTree)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// One whole frame of the App on the changes page of that many files, no file opened: the top
// bar, the panel with its kept tree (every folder open), the central panel.
void BM_VersionChangesFrame(benchmark::State& state) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null file names stop ImGui from reading or writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // No window backend is there to supply the size and frame time, which NewFrame needs.
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0f / 60.0f;
    build_fonts(1.0f);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas; without a renderer backend nothing else would
    // do so before the first NewFrame.
    io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
    AppServices s = default_services();
    // Fixed answers keep the desktop's theme and the machine's drives out of the measurement.
    s.system_prefers_light = [] { return false; };
    s.cached_disk_space = [](const std::filesystem::path&) { return std::optional<DiskSpace>(); };
    s.is_drive_root = [](const std::filesystem::path&) { return false; };
    std::unique_ptr<App> app = App::create(ctx, {}, std::move(s));
    page::VersionChanges page;
    page.request.title = "v1  \u2192  v2";
    page.rows = changed_files(static_cast<std::size_t>(state.range(0)));
    // The page is put in place directly instead of through an action, so the tree generation is
    // raised by hand with it.
    app->page = std::move(page);
    ++app->tree_generation;
    auto frame = [&] {
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
    };
    // Three untimed frames first, so that work done only when the page first appears stays out of
    // the figures.
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    // The App was created on this context, so it has to go before the context does.
    app.reset();
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_VersionChangesFrame)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace

int run_changes(int argc, char** args) {
    if (argc != 2) {
        fmt::print(stderr, "usage: tarnwick_bench changes REF VERSION\n");
        return 2;
    }
    const std::filesystem::path ref = args[0], version = args[1];
    init_worker_pool(worker_pool_size(logical_processor_count()));
    // The total runs from here until the listing has been written, so it includes the output as
    // well as the comparison and the tree.
    const double start = platform::monotonic_seconds();
    JobProgress pa, pb;
    CompareMsg msg;
    run_version_compare(ref, version, pa, pb, msg);
    // The whole list, filters off: every changed file of the comparison is a row of the tree.
    const double tree_start = platform::monotonic_seconds();
    // Timed on its own, because the tree is small work beside a comparison that reads two folders.
    const std::vector<ChangeTreeEntry> tree = build_change_tree(msg.entries, false, false);
    const double tree_ms = (platform::monotonic_seconds() - tree_start) * 1000.0;
    std::string out;
    print_tree(tree, 0, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    const double seconds = platform::monotonic_seconds() - start;
    fmt::print("files={} seconds={:.3f} tree_ms={:.2f}\n", msg.entries.size(), seconds, tree_ms);
    return 0;
}

int run_versions(int argc, char** args) {
    if (argc != 2) {
        fmt::print(stderr, "usage: tarnwick_bench versions A B\n");
        return 2;
    }
    const std::filesystem::path a = args[0], b = args[1];
    init_worker_pool(worker_pool_size(logical_processor_count()));
    const double start = platform::monotonic_seconds();
    JobProgress pa, pb;
    CompareMsg msg;
    run_version_compare(a, b, pa, pb, msg);
    // Taken before any line is formatted, so unlike the total of run_changes this covers the
    // comparison alone.
    const double seconds = platform::monotonic_seconds() - start;
    std::string out;
    // A text file grown from 100 to 120 bytes and not ignored gives M, 100, 120, 1, 0 and its
    // path. The path comes last, so a tab inside it cannot shift the other columns.
    for (const FileDiffEntry& e : msg.entries)
        fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\t{}\t{}\n", kind_letter(e.kind),
                       e.size_a, e.size_b, e.is_text ? 1 : 0, e.ignored ? 1 : 0, e.path);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The two file counts come from the progress counters handed to the comparison, one for each
    // side, while entries counts the rows listed above.
    fmt::print("files_a={} files_b={} entries={} seconds={:.3f}\n", pa.files.load(),
               pb.files.load(), msg.entries.size(), seconds);
    return 0;
}

} // namespace twk::bench
