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

void handle(App& app, act::ToggleSnapshotLock&& a) {
    auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v) return;
    // The store reloads the index from disk, applies the rule and saves: the page's copy may be
    // older than what a post-scan job wrote meanwhile.
    v->snapshots = toggle_snapshot_lock(v->path, a.scanned_at);
}

void handle(App& app, act::DeleteSnapshot&& a) {
    delete_snapshot(a.file); // only a snap_*.bin directly in the data folder; then drops missing
    if (auto* v = std::get_if<page::ScanView>(&app.page)) v->snapshots = SnapIndex::load(v->path);
}

void handle(App& app, act::DeleteUnlockedSnapshots&&) {
    delete_unlocked_snapshots();
    if (auto* v = std::get_if<page::ScanView>(&app.page)) {
        v->snapshots = SnapIndex::load(v->path);
        v->changes.reset();
    }
}

void handle(App& app, act::CleanUpSnapshots&&) {
    clean_up_snapshots(app.settings.snap_max_bytes);
    if (auto* v = std::get_if<page::ScanView>(&app.page)) v->snapshots = SnapIndex::load(v->path);
}

} // namespace twk
