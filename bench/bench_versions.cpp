// Bench subcommand of the version comparison.
#include "bench_versions.hpp"

#include "base/worker_pool.hpp"
#include "compare/version_compare.hpp"
#include "platform/clock.hpp"

#include <fmt/format.h>

#include <filesystem>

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
    const double seconds = platform::monotonic_seconds() - start;
    std::string out;
    for (const FileDiffEntry& e : msg.entries)
        fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\t{}\t{}\n", kind_letter(e.kind),
                       e.size_a, e.size_b, e.is_text ? 1 : 0, e.ignored ? 1 : 0, e.path);
    std::fwrite(out.data(), 1, out.size(), stdout);
    fmt::print("files_a={} files_b={} entries={} seconds={:.3f}\n", pa.files.load(),
               pb.files.load(), msg.entries.size(), seconds);
    return 0;
}

} // namespace twk::bench
