// Duplicate finder handlers: the search in the viewed folder, stop and cancel, hiding results,
// and the search across drives with its window. The verified deletion of a copy has its own
// handlers.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "scan/paths.hpp"

#include <algorithm>

namespace twk {

namespace {

// The one location of a search in the viewed folder: its path on disk and its part of the
// tree, which the finder shares read-only and lists on its own thread. Nothing when the viewed
// folder has no path inside the root.
std::optional<DupRoot> viewed_folder_root(const page::ScanView& v) {
    std::optional<fs::path> path = node_path(v.path, v.tree, v.index_path);
    if (!path) return std::nullopt;
    return DupRoot{.path = std::move(*path),
                   .tree = std::make_shared<const Node>(node_at_path(v.tree, v.index_path))};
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

void App::start_duplicate_finder(std::vector<DupRoot> roots, fs::path label) {
    DupFinderJob job =
        services.spawn_duplicate_finder(std::move(roots), {.min_bytes = settings.min_dup_bytes,
                                                           .near_threshold = settings.min_near,
                                                           .quick = settings.quick_dup});
    dups = DupsRunning{.rx = std::move(job.rx),
                       .label = std::move(label),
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
    app.start_duplicate_finder({std::move(*root)}, std::move(label));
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

void handle(App&, act::AskDeleteCopy&&) {}
void handle(App&, act::ConfirmDeleteCopy&&) {}
void handle(App&, act::AskDeleteFolderCopy&&) {}
void handle(App&, act::ConfirmDeleteFolderCopy&&) {}

} // namespace twk
