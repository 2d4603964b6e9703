// Bench subcommands of the folder comparison.
#include "bench_compare.hpp"

#include "app/page.hpp"
#include "base/worker_pool.hpp"
#include "compare/change_view.hpp"
#include "compare/compare_job.hpp"
#include "core/paths.hpp"
#include "platform/clock.hpp"
#include "scan/scan.hpp"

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

// Times a folder comparison in two parts, the background job and the frame that takes over its
// result, and makes changed copies of a tree to compare. In run_compare both trees are scanned,
// moved into compare_scanned, and the resulting message goes through a channel into a page, all on
// the calling thread apart from pool work. Results are printed only after the last clock reading.
// make_changed_copy copies first, then changes files picked at a regular step from a sorted list,
// so the same source gives the same changes.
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
    // A side that is no folder would scan as an empty one: zeros for a comparison never made.
    for (const std::filesystem::path* side : {&a, &b})
        if (std::optional<std::string> problem = compare_side_problem(*side)) {
            fmt::print(stderr, "tarnwick_bench compare: {}: {}\n", path_text(*side), *problem);
            return 1;
        }
    // Started before the first clock reading, so creating the pool is not part of the job's time.
    init_worker_pool(worker_pool_size(logical_processor_count()));
    auto now = [] { return platform::monotonic_seconds(); };

    // The job: both scans, then the whole comparison, on the job's thread and the pool.
    double t0 = now();
    // Each side has its own progress, since the scans may run at once and the file counts are
    // printed separately.
    JobProgress pa, pb;
    auto [tree_a, tree_b] = scan_compare_sides(a, b, pa, pb, compare_sides_at_once(logical_processor_count()));
    double scanned = now();
    // The trees go into the comparison, which lets go of what it does not keep.
    CompareScanMsg msg = compare_scanned(a, std::move(tree_a), b, std::move(tree_b));
    double job_end = now();

    // The frame: the message through its channel into the page, as the poll stores it, and
    // the old page let go.
    auto [tx, rx] = make_channel<CompareScanMsg>();
    tx.send(std::move(msg));
    // Read after the send, so the frame time covers receiving, storing and releasing but not
    // sending.
    double frame_start = now();
    page::CompareView page;
    {
        // The message is already in the channel, so try_recv has it without waiting. The block
        // ends before frame_end, so destroying what is left of the message is timed too.
        Recv<CompareScanMsg> got = rx.try_recv();
        page = page::CompareView{.a = a,
                                 .b = b,
                                 .tree = std::move(got.value->view.tree),
                                 .changes = std::move(got.value->view.changes),
                                 .ignore_too_large = std::move(got.value->ignore_too_large)};
    }
    double frame_end = now();
    const CompareChanges& list = page.changes;
    const Node& chart = page.tree;

    if (entries)
        for (const ChangeEntry& e : list.entries)
            fmt::print("{}\t{}\t{}\t{}\n", kind_letter(e.kind), e.size, e.delta, e.path);
    // The counts come from the scans' progress; scan_seconds spans both sides together, not their
    // sum.
    fmt::print("scan_a_files={} scan_b_files={} scan_seconds={:.3f}\n", pa.files.load(),
               pb.files.load(), scanned - t0);
    fmt::print("job={:.3f} (scans={:.3f} compare={:.3f}) frame_ms={:.3f}\n", job_end - t0,
               scanned - t0, job_end - scanned, (frame_end - frame_start) * 1000);
    fmt::print("only_a={} only_b={} differ={} identical={} only_a_bytes={} only_b_bytes={} "
               "entries={} chart_size={}\n",
               list.only_a, list.only_b, list.differ, list.identical, list.only_a_bytes,
               list.only_b_bytes, list.entries.size(), chart.size);
    return 0;
}

int make_changed_copy(const char* dir, const char* src, double percent, bool in_place) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Without an overwrite option, a file already present in dir makes the copy fail, so a second
    // run needs a fresh folder.
    fs::copy(src, dir, fs::copy_options::recursive, ec);
    if (ec) {
        fmt::print(stderr, "copy: {}\n", ec.message());
        return 1;
    }
    // The list is complete before the first change, so files added below are never picked
    // themselves.
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice of files repeatable.
    std::sort(files.begin(), files.end());
    // The step between changed files: 10 percent gives 10, and 30 percent gives 3.33, cut to 3.
    // The lower bound on percent keeps the division finite, and the step is at least 1, without
    // which the loop would not advance.
    const auto every = static_cast<std::size_t>(std::max(1.0, 100.0 / std::max(percent, 0.001)));
    std::size_t removed = 0, grown = 0, added = 0, edited = 0;
    auto grow = [&](const fs::path& f) {
        std::ofstream(f, std::ios::binary | std::ios::app) << 'x';
        ++grown;
    };
    for (std::size_t i = 0; i < files.size(); i += every) {
        const fs::path& f = files[i];
        // Numbers the changes 0, 1, 2 and so on, whatever the step.
        std::size_t change = i / every;
        if (in_place) {
            if (change % 2 == 0) {
                const u64 size = fs::file_size(f, ec);
                // An empty file has no byte to overwrite, and the modulo below would divide by
                // zero.
                if (ec || size == 0) {
                    grow(f);
                    continue;
                }
                // Offsets spread over the whole file, so in large files some edits fall between
                // the sampled pieces of a sampled content hash.
                const u64 offset = (static_cast<u64>(change) * 2654435761u) % size;
                // Opening for both reading and writing keeps the content; output alone would
                // truncate it. The offset lies below size: change 2 in a file of 1000 bytes lands
                // on byte 522.
                std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
                io.seekg(static_cast<std::streamoff>(offset));
                const char old = static_cast<char>(io.get());
                // Reading moved the position on by one, and a file stream needs a seek between a
                // read and a write.
                io.seekp(static_cast<std::streamoff>(offset));
                io.put(static_cast<char>(old ^ 0x20));
                ++edited;
                continue;
            }
            // Odd numbers 1, 3, 5 become 0, 1, 2, so removing, growing and adding take turns in
            // the same order as without in_place.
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
            // The picked file stays as it is; the new one appears beside it.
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
