// Snapshot handlers: choosing a baseline, locking, deleting and cleaning up snapshots.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "scan/snapshot_store.hpp"

namespace twk {

void handle(App& app, act::CompareWithSnapshot&& a) {
    auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v) return;
    SnapMeta meta{a.scanned_at, false};
    for (const SnapMeta& m : v->snapshots.snaps)
        if (m.scanned_at == a.scanned_at) meta = m;
    app.baseline_load = BaselineLoad{meta, app.services.spawn_snapshot_load(v->path, a.scanned_at)};
}

// The store's work runs on a job thread; its result replaces the viewed folder's index and the
// Manage snapshots window's rows when it arrives.
namespace {
std::optional<fs::path> viewed_root(const App& app) {
    if (auto* v = std::get_if<page::ScanView>(&app.page)) return v->path;
    return std::nullopt;
}
} // namespace

void handle(App& app, act::ToggleSnapshotLock&& a) {
    // The lock is applied to the index as it is on disk when the work runs: the page's copy
    // may be older than what a post-scan job wrote meanwhile.
    if (std::optional<fs::path> root = viewed_root(app))
        app.snapshot_worker.post(snapwork::ToggleLock{a.scanned_at}, std::move(root));
}

void handle(App& app, act::DeleteSnapshot&& a) {
    // Only a snap_*.bin directly in the data folder is deleted; then missing ones are dropped.
    app.snapshot_worker.post(snapwork::Delete{std::move(a.file)}, viewed_root(app));
}

void handle(App& app, act::DeleteUnlockedSnapshots&&) {
    app.snapshot_worker.post(snapwork::DeleteUnlocked{}, viewed_root(app));
}

void handle(App& app, act::CleanUpSnapshots&&) {
    app.snapshot_worker.post(snapwork::CleanUp{app.settings.snap_max_bytes}, viewed_root(app));
}

} // namespace twk
