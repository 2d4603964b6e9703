// The comparison scan job.
#include "compare/compare_job.hpp"

#include "base/thread.hpp"
#include "base/worker_pool.hpp"
#include "compare/change_view.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/scan.hpp"

namespace twk {

std::optional<std::string> compare_side_problem(const std::filesystem::path& side) {
    if (platform::open_folder(side.native())) return std::nullopt;
    if (!platform::path_exists(side)) return "This folder does not exist.";
    // What the path itself is; through a link, what the link leads to opens as a file or not.
    std::optional<platform::EntryStatus> status = platform::entry_status(side);
    const platform::StrictKind kind = status ? status->kind : platform::StrictKind::Other;
    if (kind == platform::StrictKind::Folder) return "This folder cannot be opened.";
    if (kind == platform::StrictKind::Link && !platform::open_regular_file(side))
        return "This folder cannot be opened.";
    return "This is a file, not a folder.";
}

CompareScanMsg compare_scanned(const std::filesystem::path& a, Node tree_a,
                               const std::filesystem::path& b, Node tree_b) {
    // The ignore files are found while both trees are whole: the view is made of their nodes.
    CompareIgnores ignores = collect_compare_ignores(a, tree_a, b, tree_b);
    CompareScanMsg msg;
    msg.view = diff_into_change_view(std::move(tree_a), std::move(tree_b),
                                     comparison_root_name(path_text(a), path_text(b)));
    if (msg.view.changes.entries.empty()) return msg;
    flag_ignored_compare_entries(msg.view.changes.entries, ignores);
    for (const std::filesystem::path& p : ignores.too_large)
        msg.ignore_too_large.push_back(path_text(p));
    return msg;
}

bool compare_sides_at_once(std::optional<unsigned> logical_processors) {
    return !logical_processors || *logical_processors == 0 || *logical_processors > 2;
}

std::pair<Node, Node> scan_compare_sides(const std::filesystem::path& a,
                                         const std::filesystem::path& b, JobProgress& progress_a,
                                         JobProgress& progress_b, bool at_once) {
    // One scan alone leaves processors idle while it waits on folders it cannot yet open, so
    // the two may run at once, each spread over the pool as a single scan is: side A on this
    // thread, side B on a pool thread (or after A here, when the pool has none to spare).
    Node trees[2];
    auto scan_side = [&](std::size_t side) {
        const std::filesystem::path& path = side == 0 ? a : b;
        JobProgress& progress = side == 0 ? progress_a : progress_b;
        trees[side] = scan_folder(path, path_text(path), progress);
        progress.done.store(true);
    };
    if (at_once) {
        pool_for_each(2, scan_side);
    } else {
        scan_side(0);
        scan_side(1);
    }
    return {std::move(trees[0]), std::move(trees[1])};
}

void run_compare_scan(const std::filesystem::path& a, const std::filesystem::path& b,
                      JobProgress& progress_a, JobProgress& progress_b, CompareScanMsg& msg,
                      bool at_once) {
    auto [tree_a, tree_b] = scan_compare_sides(a, b, progress_a, progress_b, at_once);
    if (progress_a.cancel.load() || progress_b.cancel.load()) return; // nobody waits for it
    msg = compare_scanned(a, std::move(tree_a), b, std::move(tree_b));
}

CompareScanJob spawn_compare_scan(std::filesystem::path a, std::filesystem::path b) {
    auto progress_a = std::make_shared<JobProgress>();
    auto progress_b = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<CompareScanMsg>();
    // What a failed body sends: nothing compared, and both sides said to be unread, so the page
    // never calls the folders identical.
    auto failed = std::make_shared<CompareScanMsg>();
    failed->view.tree = Node(comparison_root_name(path_text(a), path_text(b)), 0, true, 0);
    failed->view.changes.unreadable_a = 1;
    failed->view.changes.unreadable_b = 1;
    spawn_job_thread(
        "twk-compare",
        [tx, a = std::move(a), b = std::move(b), progress_a, progress_b] {
            CompareScanMsg msg;
            run_compare_scan(a, b, *progress_a, *progress_b, msg);
            tx.send(std::move(msg));
        },
        [tx, failed, progress_a, progress_b](const std::string&) {
            progress_a->done.store(true);
            progress_b->done.store(true);
            tx.send(std::move(*failed));
        });
    return {std::move(rx), std::move(progress_a), std::move(progress_b)};
}

} // namespace twk
