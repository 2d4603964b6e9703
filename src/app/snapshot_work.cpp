// Snapshot store work on job threads, one piece at a time.
#include "app/snapshot_work.hpp"

#include "base/thread.hpp"

#include <utility>

namespace twk {

namespace fs = std::filesystem;

// ReadRows matches no branch, so it does only what every piece ends with: reading the index and
// the rows. Both are read after the change, so the result shows the store as the work left it.
SnapshotWorkResult run_snapshot_work(const SnapshotWork& work,
                                     const std::optional<fs::path>& root) {
    SnapshotWorkResult r;
    r.root = root;
    std::optional<SnapIndex> index;
    if (auto* c = std::get_if<snapwork::CleanUp>(&work)) {
        clean_up_snapshots(c->quota);
    } else if (auto* d = std::get_if<snapwork::Delete>(&work)) {
        delete_snapshot(d->file);
    } else if (std::holds_alternative<snapwork::DeleteUnlocked>(work)) {
        delete_unlocked_snapshots();
        r.unlocked_deleted = true;
    } else if (auto* t = std::get_if<snapwork::ToggleLock>(&work)) {
        // A lock belongs to one folder's index, so without a root nothing is toggled. If no index
        // comes back, the load below supplies it.
        if (root) index = toggle_snapshot_lock(*root, t->scanned_at);
    }
    if (root) r.index = index ? std::move(*index) : SnapIndex::load(*root);
    r.rows = snapshot_rows();
    return r;
}

void SnapshotWorker::post(SnapshotWork work, std::optional<fs::path> root) {
    queue_.push_back({std::move(work), std::move(root)});
    // With a piece already running the new one only waits in the queue; poll() starts it, so the
    // queue moves on only while poll() is being called.
    if (!running_) start_next();
}

void SnapshotWorker::start_next() {
    if (queue_.empty()) return;
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    auto [tx, rx] = make_channel<SnapshotWorkResult>();
    running_ = std::move(rx);
    // The job's closure takes q by move, so the failure callback needs its own copy of the root,
    // made before the call.
    std::optional<fs::path> root = q.root;
    spawn_job_thread(
        "twk-snapshots",
        [tx = tx, q = std::move(q)] { tx.send(run_snapshot_work(q.work, q.root)); },
        // Work that throws still ends; the result tells the store as it is.
        [tx = tx, root = std::move(root)](const std::string&) {
            SnapshotWorkResult r;
            r.root = root;
            if (root) r.index = SnapIndex::load(*root);
            r.rows = snapshot_rows();
            tx.send(std::move(r));
        });
}

std::optional<SnapshotWorkResult> SnapshotWorker::poll() {
    if (!running_) return std::nullopt;
    Recv<SnapshotWorkResult> got = running_->try_recv();
    // Empty means the piece is still running. Any other status means it has ended, with or without
    // a result.
    if (got.status == RecvStatus::Empty) return std::nullopt;
    // The slot is cleared before start_next() fills it; the other way round would drop the
    // receiver of the piece just started.
    running_.reset();
    start_next();
    // A channel that closed without a message has nothing to hand over, but the next piece has
    // been started all the same.
    if (got.status != RecvStatus::Message) return std::nullopt;
    return std::move(*got.value);
}

} // namespace twk
