// Bench: the project page's per-frame logic.
#include "bench_project_page.hpp"

#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "projects/project_json.hpp"
#include "projects/project_page.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace twk::bench {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::size_t>& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(v[i]);
    }
    return out;
}

} // namespace

int run_project_page(int argc, char** args) {
    if (argc != 1) {
        fmt::print(stderr, "usage: tarnwick_bench project-page FILE\n");
        return 2;
    }
    Result<std::vector<u8>> bytes = platform::read_file(args[0]);
    if (!bytes) {
        fmt::print(stderr, "{}\n", bytes.error().text);
        return 1;
    }
    const std::vector<u8>& b = bytes.value();
    std::optional<Project> parsed =
        parse_project_json(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    if (!parsed) {
        fmt::print(stderr, "not a project.json: {}\n", args[0]);
        return 1;
    }
    const Project& project = *parsed;
    const fs::path folder = fs::path(args[0]).parent_path().parent_path();
    constexpr int frames = 1000;
    // A frame draws the rows in view only: 30 rows of 30 points fill a 900-point panel.
    constexpr std::size_t rows_in_view = 30;
    std::size_t sink = 0;
    ProjectPageModel m;
    auto rows = [&](std::size_t count) {
        for (std::size_t r = 0; r < count && r < m.order.size(); ++r) {
            const std::size_t i = m.order[r];
            sink += version_chips(project, i, m.rel, m.patch_bases).size();
            sink += version_buttons(project, folder, i, m.links[i], m.rel.is_head[i],
                                    ButtonPlace::Graph)
                        .size();
        }
    };
    // The page works its model out once, when it is set (a job's result, opening the
    // project); a frame draws from it.
    double model_seconds = 0, all_rows_seconds = 0;
    constexpr int models = 20;
    for (int k = 0; k < models; ++k) {
        const double m0 = platform::monotonic_seconds();
        m = project_page_model(project);
        model_seconds += platform::monotonic_seconds() - m0;
    }
    const double t0 = platform::monotonic_seconds();
    for (int f = 0; f < frames; ++f) rows(rows_in_view);
    const double seconds = platform::monotonic_seconds() - t0;
    std::vector<std::size_t> lanes;
    for (const GraphRow& r : m.graph.rows) lanes.push_back(r.lane);
    fmt::print("order={}\nlanes={}\nheads={}\n", joined(m.order), joined(lanes), joined(m.rel.heads));
    // Every row, as if all of them were on screen, for scale.
    for (int f = 0; f < 100; ++f) {
        const double a0 = platform::monotonic_seconds();
        rows(m.order.size());
        all_rows_seconds += platform::monotonic_seconds() - a0;
    }
    volatile std::size_t keep = sink; // the rows' work stays in the loops
    (void)keep;
    fmt::print(stderr, "model_us={:.1f} all_rows_us={:.1f}\n", model_seconds * 1e6 / models,
               all_rows_seconds * 1e6 / 100);
    fmt::print("versions={} frame_us={:.1f}\n", project.versions.size(), seconds * 1e6 / frames);
    return 0;
}

int make_project_json(int argc, char** args) {
    if (argc != 3) {
        fmt::print(stderr, "usage: tarnwick_bench make-project-json FILE VERSIONS BRANCHES\n");
        return 2;
    }
    const long versions = std::atol(args[1]);
    const long branches = std::atol(args[2]);
    if (versions < 1 || branches < 1) {
        fmt::print(stderr, "VERSIONS and BRANCHES must be at least 1\n");
        return 2;
    }
    Project p{.schema = 1, .name = "Bench", .engine = "Godot", .naming = "{name}.{version}"};
    auto name = [](long i) { return fmt::format("Bench.{:05}", i); };
    for (long i = 0; i < versions; ++i) {
        Version v{.dir_name = name(i), .version = fmt::format("{:05}", i)};
        v.created = v.scanned = v.mtime = 1'700'000'000 + static_cast<u64>(i) * 60;
        v.size = 1'000'000 + static_cast<u64>(i) * 1000;
        v.files = 100 + static_cast<u64>(i);
        // Version i is in line i % branches; its parent is the line's previous version, and the
        // first version of every line but line 0 forks from version 0.
        if (i >= branches)
            v.parent = name(i - branches);
        else if (i > 0)
            v.parent = name(0);
        v.tag = i % 7 == 0 ? "beta" : "";
        p.versions.push_back(std::move(v));
    }
    Result<std::string> text = project_json_text(p);
    if (!text) return 1;
    Result<void> w = platform::replace_file(args[0], text.value().data(), text.value().size());
    if (!w) {
        fmt::print(stderr, "{}\n", w.error().text);
        return 1;
    }
    return 0;
}

} // namespace twk::bench
