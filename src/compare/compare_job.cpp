// The comparison scan job.
#include "compare/compare_job.hpp"

#include "base/thread.hpp"
#include "core/paths.hpp"
#include "scan/scan.hpp"

namespace twk {

void run_compare_scan(const std::filesystem::path& a, const std::filesystem::path& b,
                      JobProgress& progress_a, JobProgress& progress_b, CompareScanMsg& msg) {
    msg.a = scan_folder(a, path_text(a), progress_a);
    progress_a.done.store(true);
    msg.b = scan_folder(b, path_text(b), progress_b);
    progress_b.done.store(true);
}

CompareScanJob spawn_compare_scan(std::filesystem::path a, std::filesystem::path b) {
    auto progress_a = std::make_shared<JobProgress>();
    auto progress_b = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<CompareScanMsg>();
    // The message is built in place, so the failure handler can send what the body had.
    auto msg = std::make_shared<CompareScanMsg>();
    msg->a = Node(path_text(a), 0, true, 0);
    msg->b = Node(path_text(b), 0, true, 0);
    spawn_job_thread(
        "twk-compare",
        [tx, msg, a = std::move(a), b = std::move(b), progress_a, progress_b] {
            run_compare_scan(a, b, *progress_a, *progress_b, *msg);
            tx.send(std::move(*msg));
        },
        [tx, msg, progress_a, progress_b](const std::string&) {
            progress_a->done.store(true);
            progress_b->done.store(true);
            tx.send(std::move(*msg));
        });
    return {std::move(rx), std::move(progress_a), std::move(progress_b)};
}

} // namespace twk
