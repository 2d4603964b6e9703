// Bench subcommands of the folder comparison.
#include "bench_compare.hpp"

#include "base/worker_pool.hpp"
#include "compare/change_view.hpp"
#include "compare/compare_job.hpp"
#include "core/paths.hpp"
#include "platform/clock.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace twk::bench {

namespace {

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

} // namespace

int run_compare(int argc, char** args) {
    if (argc < 2) {
        fmt::print(stderr, "usage: tarnwick_bench compare A B [--entries]\n");
        return 2;
    }
    const std::filesystem::path a = args[0], b = args[1];
    const bool entries = argc > 2 && std::strcmp(args[2], "--entries") == 0;
    init_worker_pool(worker_pool_size(logical_processor_count()));
    auto now = [] { return platform::monotonic_seconds(); };

    double t0 = now();
    JobProgress pa, pb;
    CompareScanMsg trees;
    run_compare_scan(a, b, pa, pb, trees);
    double scanned = now();

    // The frame's work, step by step, as diff_into_change_view and the comparison poll do it.
    // It runs on this thread alone, so its processor time is shown too: on a loaded machine
    // that is the steadier figure.
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    auto faults = [] {
        rusage ru{};
        getrusage(RUSAGE_THREAD, &ru);
        return static_cast<long>(ru.ru_minflt);
    };
    double cpu0 = cpu();
    long faults0 = faults();
    DiffNode diff = diff_trees(&trees.a, &trees.b, comparison_root_name(a.native(), b.native()));
    double diffed = now();
    CompareChanges list;
    IndexPath index_path;
    collect_diff_changes(diff, "", index_path, list);
    auto key = [](const ChangeEntry& e) { return std::max(e.size, static_cast<u64>(e.delta)); };
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [&](const ChangeEntry& x, const ChangeEntry& y) { return key(x) > key(y); });
    if (list.entries.size() > change_list_cap) list.entries.resize(change_list_cap);
    double listed = now();
    flag_ignored_compare_entries(list.entries, a, trees.a, b, trees.b);
    double marked = now();
    Node chart(std::move(diff.name), diff.size, diff.is_dir, 0,
               chart_nodes_from_diff(std::move(diff.children)), diff.kind);
    double charted = now();
    double frame_cpu = cpu() - cpu0;
    long frame_faults = faults() - faults0;

    if (entries)
        for (const ChangeEntry& e : list.entries)
            fmt::print("{}\t{}\t{}\t{}\n", kind_letter(e.kind), e.size, e.delta, e.path);
    fmt::print("scan_a_files={} scan_b_files={} scan_seconds={:.3f}\n", pa.files.load(),
               pb.files.load(), scanned - t0);
    fmt::print("diff={:.3f} list={:.3f} ignore={:.3f} chart={:.3f} frame={:.3f} frame_cpu={:.3f} "
               "frame_page_faults={} total={:.3f}\n",
               diffed - scanned, listed - diffed, marked - listed, charted - marked,
               charted - scanned, frame_cpu, frame_faults, charted - t0);
    fmt::print("only_a={} only_b={} differ={} identical={} only_a_bytes={} only_b_bytes={} "
               "entries={} chart_size={}\n",
               list.only_a, list.only_b, list.differ, list.identical, list.only_a_bytes,
               list.only_b_bytes, list.entries.size(), chart.size);
    return 0;
}

int make_changed_copy(const char* dir, const char* src, double percent, bool in_place) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy(src, dir, fs::copy_options::recursive, ec);
    if (ec) {
        fmt::print(stderr, "copy: {}\n", ec.message());
        return 1;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    const auto every = static_cast<std::size_t>(std::max(1.0, 100.0 / std::max(percent, 0.001)));
    std::size_t removed = 0, grown = 0, added = 0, edited = 0;
    auto grow = [&](const fs::path& f) {
        std::ofstream(f, std::ios::binary | std::ios::app) << 'x';
        ++grown;
    };
    for (std::size_t i = 0; i < files.size(); i += every) {
        const fs::path& f = files[i];
        std::size_t change = i / every;
        if (in_place) {
            if (change % 2 == 0) {
                const u64 size = fs::file_size(f, ec);
                if (ec || size == 0) {
                    grow(f);
                    continue;
                }
                // Offsets spread over the whole file, so in large files some edits fall between
                // the sampled pieces of a sampled content hash.
                const u64 offset = (static_cast<u64>(change) * 2654435761u) % size;
                std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
                io.seekg(static_cast<std::streamoff>(offset));
                const char old = static_cast<char>(io.get());
                io.seekp(static_cast<std::streamoff>(offset));
                io.put(static_cast<char>(old ^ 0x20));
                ++edited;
                continue;
            }
            change /= 2;
        }
        switch (change % 3) {
        case 0:
            fs::remove(f, ec);
            ++removed;
            break;
        case 1:
            grow(f);
            break;
        default:
            std::ofstream(f.parent_path() / ("added_" + f.filename().string()), std::ios::binary)
                << "added";
            ++added;
            break;
        }
    }
    fmt::print("copied {} files to {}: {} removed, {} grown by a byte, {} added, {} edited in "
               "place\n",
               files.size(), dir, removed, grown, added, edited);
    return 0;
}

} // namespace twk::bench
