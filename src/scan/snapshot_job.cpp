// Post-scan and snapshot-load jobs on detached threads; results cross only through their
// channels.
#include "scan/snapshot_job.hpp"

#include "base/thread.hpp"
#include "core/paths.hpp"
#include "scan/snapshot_store.hpp"

#include <memory>
#include <string>

namespace twk {

PostScanMsg run_post_scan_job(PostScanInput in) {
    PostScanMsg msg;
    msg.tree = std::move(in.tree);
    const std::string root_text = path_text(in.root);
    try {
        SavedSnapshot saved = save_snapshot_and_diff(root_text, in.track_changes, msg.tree,
                                                     in.read_quota, in.known_baseline);
        msg.changes = std::move(saved.changes);
        msg.index = std::move(saved.index);
    } catch (...) {
        // The comparison may have stopped halfway: marks without a list would mislead.
        msg.tree.clear_marks();
        msg.changes.reset();
        msg.index = SnapIndex{};
        if (in.track_changes) {
            try {
                msg.index = SnapIndex::load(in.root);
            } catch (...) {
                msg.index = SnapIndex{root_text, {}};
            }
        }
    }
    msg.unscanned = unscanned_folders(msg.tree);
    try {
        if (in.find_projects) msg.projects = in.find_projects(in.root, msg.tree);
    } catch (...) {
        msg.projects.clear();
    }
    return msg;
}

PostScanJob spawn_post_scan_job(PostScanInput in, float scan_seconds) {
    auto [tx, rx] = make_channel<PostScanMsg>();
    std::filesystem::path root = in.root;
    // Behind a pointer: the thread's body must be copyable, and the tree is moved, never copied.
    auto input = std::make_shared<PostScanInput>(std::move(in));
    spawn_job_thread(
        "twk-postscan", [tx, input] { tx.send(run_post_scan_job(std::move(*input))); },
        [tx, input](const std::string& why) {
            // The page waits for its tree: it gets it back, unsaved, with the reason.
            tx.send(PostScanMsg{.tree = std::move(input->tree),
                                .index = SnapIndex{path_text(input->root), {}},
                                .failure = why});
        });
    return {std::move(rx), std::move(root), scan_seconds};
}

SnapshotLoadMsg run_snapshot_load(const std::filesystem::path& root, u64 scanned_at,
                                  const StopReading& stop) {
    try {
        std::optional<std::filesystem::path> path = snap_file_path(path_text(root), scanned_at);
        if (!path) return {};
        std::optional<StoredSnapshot> stored = read_snapshot_file(*path, stop);
        if (!stored) return {};
        return {std::move(stored->tree)};
    } catch (...) {
        return {};
    }
}

Receiver<SnapshotLoadMsg> spawn_snapshot_load(std::filesystem::path root, u64 scanned_at) {
    auto [tx, rx] = make_channel<SnapshotLoadMsg>();
    spawn_job_thread("twk-snapload", [tx, root = std::move(root), scanned_at] {
        tx.send(run_snapshot_load(root, scanned_at, [&tx] { return tx.receiver_gone(); }));
    });
    return std::move(rx);
}

} // namespace twk
