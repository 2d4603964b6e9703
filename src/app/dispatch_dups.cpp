// Duplicate finder handlers: the search in the viewed folder, stop and cancel, hiding results,
// the search across drives with its window, and the confirmations of a verified deletion and
// its start.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "dups/delete_copy.hpp"
#include "scan/node.hpp"

#include <algorithm>

namespace twk {

namespace {

// The one location of a search in the viewed folder: its path on disk and its part of the
// tree, which the finder shares read-only and lists on its own thread. Nothing when the viewed
// folder has no path inside the root.
std::optional<DupRoot> viewed_folder_root(const page::ScanView& v) {
    std::optional<fs::path> path = node_path(v.path, *v.tree, v.index_path);
    if (!path) return std::nullopt;
    // The finder shares the viewed subtree, keeping the whole tree alive, instead of a copy
    // made on the UI thread.
    return DupRoot{.path = std::move(*path),
                   .tree = SharedTree(v.tree, &node_at_path(*v.tree, v.index_path))};
}

void lower_total(u64& total, u64 by) {
    total = total > by ? total - by : 0;
}

} // namespace

void App::clear_duplicates() {
    if (auto* running = std::get_if<DupsRunning>(&dups)) running->progress->stop.store(true);
    dups = std::monostate{};
    show_duplicates = false;
    delete_copy_confirm.reset();
    delete_folder_confirm.reset();
    delete_copy_job.reset();
}

void App::start_duplicate_finder(std::vector<DupRoot> roots, fs::path label,
                                 std::vector<fs::path> scanned) {
    DupFinderJob job =
        services.spawn_duplicate_finder(std::move(roots), {.min_bytes = settings.min_dup_bytes,
                                                           .near_threshold = settings.min_near,
                                                           .quick = settings.quick_dup});
    dups = DupsRunning{.rx = std::move(job.rx),
                       .label = std::move(label),
                       .scanned_roots = std::move(scanned),
                       .started = services.now(),
                       .progress = std::move(job.progress)};
}

void handle(App& app, act::FindDuplicatesInView&&) {
    auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v || v->rescan) return;
    std::optional<DupRoot> root = viewed_folder_root(*v);
    if (!root) return;
    if (auto* running = std::get_if<DupsRunning>(&app.dups)) running->progress->stop.store(true);
    app.delete_copy_job.reset();
    app.show_duplicates = true;
    fs::path label = root->path;
    app.start_duplicate_finder({std::move(*root)}, std::move(label), {v->path});
}

void handle(App& app, act::StopContentChecks&&) {
    if (auto* running = std::get_if<DupsRunning>(&app.dups)) running->progress->stop.store(true);
}

void handle(App& app, act::CancelDuplicateFinder&&) {
    app.clear_duplicates();
}

void handle(App& app, act::HideDuplicateGroup&& a) {
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.group >= done->report.file_groups.size()) return;
    DupReport& r = done->report;
    lower_total(r.files_reclaimable, r.file_groups[a.group].reclaimable);
    r.file_groups.erase(r.file_groups.begin() + static_cast<std::ptrdiff_t>(a.group));
}

void handle(App& app, act::HideDuplicateFolderGroup&& a) {
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.group >= done->report.folder_groups.size()) return;
    DupReport& r = done->report;
    lower_total(r.folders_reclaimable, r.folder_groups[a.group].reclaimable);
    r.folder_groups.erase(r.folder_groups.begin() + static_cast<std::ptrdiff_t>(a.group));
}

void handle(App& app, act::HideNearDuplicatePair&& a) {
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.pair >= done->report.near_pairs.size()) return;
    done->report.near_pairs.erase(done->report.near_pairs.begin() +
                                  static_cast<std::ptrdiff_t>(a.pair));
}

void handle(App& app, act::OpenFindDuplicatesDialog&&) {
    // The pre-selection comes from the drives' last readings, so a hung mount cannot hold up
    // the window; a drive not read yet starts unticked.
    std::vector<fs::path> listed = app.services.list_drives();
    app.drives = DupSearchDialog{.drives = app.drive_refresher.drive_choice(listed)};
}

void handle(App& app, act::StartDuplicateSearch&& a) {
    std::vector<fs::path> locations = std::move(a.locations);
    normalize_roots(locations);
    if (locations.empty()) return;
    // A scan or comparison being left would only be thrown away: stop it with the location
    // scans of an earlier search.
    app.stop_page_scans();
    app.clear_duplicates();
    app.drives.reset();
    app.clear_item_state();
    std::vector<LocationScanHandle> scans = app.services.start_location_scan(locations);
    app.show_duplicates = true;
    app.page = page::LocationScan{.locations = std::move(locations),
                                  .scans = std::move(scans),
                                  .started = app.services.now()};
}

void handle(App& app, act::CancelDuplicateSearch&&) {
    if (auto* l = std::get_if<page::LocationScan>(&app.page))
        for (LocationScanHandle& h : l->scans) h.progress->cancel.store(true);
    app.clear_duplicates();
    app.drives.reset();
    app.zoom_anim.reset();
    app.hovered.reset();
    app.page = page::Home{};
}

void App::spawn_delete_copy(bool is_folder) {
    if (delete_copy_job) return; // one deletion at a time; the open confirmation stays as it is
    std::optional<DeleteConfirm>& slot = is_folder ? delete_folder_confirm : delete_copy_confirm;
    if (!slot) return;
    DeleteConfirm confirm = std::move(*slot);
    slot.reset();
    std::optional<fs::path> kept;
    std::vector<fs::path> scanned;
    if (auto* done = std::get_if<DupsDone>(&dups)) {
        kept = kept_copy_for(done->report, confirm.path, is_folder);
        scanned = done->scanned_roots;
    }
    if (!kept) {
        confirm.message = std::string(no_separate_copy_text);
        slot = std::move(confirm);
        return;
    }
    Receiver<DeleteCopyMsg> rx =
        services.spawn_delete_copy({.copy = confirm.path,
                                    .kept = std::move(*kept),
                                    .is_folder = is_folder,
                                    .trash = services.trash_held,
                                    .scanned_roots = std::move(scanned)});
    delete_copy_job = DeleteCopyJob{std::move(rx), std::move(confirm)};
}

void handle(App& app, act::AskDeleteCopy&& a) {
    if (app.delete_copy_job) return;
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.group >= done->report.file_groups.size()) return;
    const DupFileGroup& g = done->report.file_groups[a.group];
    if (a.member >= g.members.size()) return;
    const DupMember& m = g.members[a.member];
    app.delete_copy_confirm = DeleteConfirm{.path = m.path,
                                            .name = delete_copy_name(m.path, false),
                                            .size = m.size,
                                            .group = a.group,
                                            .is_folder = false};
}
void handle(App& app, act::ConfirmDeleteCopy&&) {
    app.spawn_delete_copy(false);
}
void handle(App& app, act::AskDeleteFolderCopy&& a) {
    if (app.delete_copy_job) return;
    auto* done = std::get_if<DupsDone>(&app.dups);
    if (!done || a.group >= done->report.folder_groups.size()) return;
    const DupFolderGroup& g = done->report.folder_groups[a.group];
    if (a.member >= g.members.size()) return;
    const DupFolderMember& m = g.members[a.member];
    app.delete_folder_confirm = DeleteConfirm{.path = m.path,
                                              .name = delete_copy_name(m.path, true),
                                              .size = m.size,
                                              .file_count = m.file_count,
                                              .group = a.group,
                                              .is_folder = true};
}
void handle(App& app, act::ConfirmDeleteFolderCopy&&) {
    app.spawn_delete_copy(true);
}

} // namespace twk
