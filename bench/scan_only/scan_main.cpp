// tarnwick_scan_bench PATH: one scan of PATH in a program that loads only what the scan needs, so
// that what a small scan costs from the start of a process can be set against `du -s`. The
// bench program's own start (some thirty libraries: ICU, GLib, OpenSSL, the benchmark library)
// is ten times the scan of an empty folder.
#include "base/worker_pool.hpp"
#include "core/job_progress.hpp"
#include "platform/clock.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

using namespace twk;

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: tarnwick_scan_bench PATH\n");
        return 2;
    }
    init_worker_pool(worker_pool_size(logical_processor_count()));
    JobProgress progress;
    const double start = platform::monotonic_seconds();
    const Node tree = scan_folder(argv[1], argv[1], progress);
    const double seconds = platform::monotonic_seconds() - start;
    fmt::print("files={} bytes={} seconds={:.6f}\n", progress.files.load(), tree.size, seconds);
    if (const u64 unopened = progress.out_of_descriptors.load()) {
        fmt::print(stderr, "the scan ran out of open files: {} folders could not be opened\n",
                   unopened);
        return 1;
    }
    return 0;
}
