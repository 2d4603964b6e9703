// Scan and item handlers: starting and cancelling scans, going home, selecting, revealing and
// asking to move an item to the Trash, and the recent list.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_store.hpp"

#include <fmt/format.h>

namespace twk {

namespace {

// A node of the viewed tree with its full path, when the index path still fits.
struct ItemRef {
    // Points into the tree the ScanView page holds, so it is good only while that page and its
    // tree stay in place. The path beside it is the struct's own copy.
    const Node* node;
    fs::path path;
};

// Gives nothing when another page is shown or when either lookup fails, so a caller that gets an
// item may take the page to be a ScanView.
std::optional<ItemRef> scan_view_item(const App& app, const IndexPath& p) {
    const auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v) return std::nullopt;
    const Node* n = try_node_at_path(*v->tree, p);
    std::optional<fs::path> path = node_path(v->path, *v->tree, p);
    if (!n || !path) return std::nullopt;
    return ItemRef{n, std::move(*path)};
}

// Reveals the item at `p` of a comparison tree under `root`, never anything outside it.
void reveal_under(App& app, const fs::path& root, const Node& tree, const IndexPath& p,
                  bool is_dir) {
    std::optional<fs::path> path = node_path(root, tree, p);
    if (path && path_lies_inside(*path, root)) app.services.reveal(*path, is_dir);
}

// The scan running behind a cached view is as much a running scan as the scanning page's.
void stop_cached_view_scan(Page& page) {
    // Only raises the flag. The rescan handle stays in the page until the caller replaces the
    // page.
    if (auto* v = std::get_if<page::ScanView>(&page); v && v->rescan)
        v->rescan->progress->cancel.store(true);
}

} // namespace

// These belong to an item of the tree on screen. A selection holds an index path, which in another
// tree would lead to a different item, so the state is dropped before the page changes.
void App::clear_item_state() {
    selection.reset();
    recycle_confirm.reset();
    hovered.reset();
    zoom_anim.reset();
}

// Raises cancel flags without waiting for the scans or changing the page. It has to run before
// app.page is overwritten, because the flags are reached through the old page.
void App::stop_page_scans() {
    if (auto* s = std::get_if<page::Scanning>(&page)) {
        s->progress->cancel.store(true);
    } else if (auto* c = std::get_if<page::Comparing>(&page)) {
        // Each side has a scan of its own, and stopping one would leave the other running.
        c->progress_a->cancel.store(true);
        c->progress_b->cancel.store(true);
    } else if (auto* l = std::get_if<page::LocationScan>(&page)) {
        for (LocationScanHandle& h : l->scans) h.progress->cancel.store(true);
    } else {
        stop_cached_view_scan(page);
    }
}

void App::add_recent(RecentEntry entry) {
    add_recent_entry(recent, std::move(entry));
    save_recent(recent);
    refresh_recent_exists();
}

// The flags are kept apart from the list, so whoever changes `recent` must call this afterwards or
// the flags describe the old list.
void App::refresh_recent_exists() {
    recent_checker.refresh(recent);
    recent_exists = recent_checker.flags(recent);
}

// The history push and the stopping of old scans both need the old page, so the page is assigned
// last. The new job is already running when stop_page_scans is called, but it is not in the page
// yet and so is not cancelled with the others.
void handle(App& app, act::ScanFolder&& a) {
    fs::path p = std::move(a.folder);
    app.git = std::monostate{};
    app.show_git = false;
    app.push_history();
    app.add_recent(RecentEntry::folder(p));
    ScanJob job = app.services.spawn_scan(p);

    // Stays empty for an ordinary folder, since used space measures a whole drive, and also for a
    // drive whose space is not known.
    std::optional<u64> expected;
    if (app.services.is_drive_root(p)) {
        if (std::optional<DiskSpace> space = app.known_disk_space(p))
            expected = platform::used_space(*space);
    }

    app.clear_item_state();
    app.stop_page_scans();
    app.clear_duplicates();
    app.drives.reset();
    app.cancel_project_job();
    app.close_project_dialogs();
    app.post_scan_job.reset();
    double started = app.services.now();

    // An earlier snapshot is loaded alongside the scan only when tracking is on and the folder's
    // index has a preferred one. Otherwise the receiver stays empty and cached_at stays 0.
    std::optional<Receiver<SnapshotLoadMsg>> cached;
    u64 cached_at = 0;
    if (app.settings.track_changes) {
        if (std::optional<SnapMeta> at = preferred_snapshot(SnapIndex::load(p))) {
            cached = app.services.spawn_snapshot_load(p, at->scanned_at);
            cached_at = at->scanned_at;
        }
    }
    // `p` is moved from only here, as the steps above still read it.
    app.page = page::Scanning{expected, std::move(job.rx), std::move(cached),      std::move(p),
                              started,  std::move(job.progress), cached_at};
}

// Runs the same actions as a first scan or comparison, so their clean-up applies here too. Pages
// other than these two ignore it.
void handle(App& app, act::Rescan&&) {
    if (auto* v = std::get_if<page::ScanView>(&app.page)) {
        // A copy, because the handler replaces the page that owns v->path.
        fs::path root = v->path;
        app.handle_action(act::ScanFolder{std::move(root)});
    } else if (auto* c = std::get_if<page::CompareView>(&app.page)) {
        // Set before the action so that it is in place while the comparison starts. `c` must not
        // be used after handle_action, which may have replaced the page; hence the copies of both
        // paths.
        app.compare_origin = c->origin;
        fs::path a = c->a, b = c->b;
        app.handle_action(act::CompareFolders{std::move(a), std::move(b)});
        // A side gone since leaves no origin behind for a later, unrelated comparison.
        app.compare_origin.reset();
    }
}

// Goes home without recording history, unlike GoHome. The flags are raised first, while the page
// still holds them.
void handle(App& app, act::CancelScan&&) {
    if (auto* s = std::get_if<page::Scanning>(&app.page)) {
        s->progress->cancel.store(true);
    } else if (auto* c = std::get_if<page::Comparing>(&app.page)) {
        c->progress_a->cancel.store(true);
        c->progress_b->cancel.store(true);
    }
    app.hovered.reset();
    app.zoom_anim.reset();
    app.page = page::Home{};
}

void handle(App& app, act::GoHome&&) {
    app.push_history();
    app.clear_item_state();
    app.git = std::monostate{};
    app.show_git = false;
    if (auto* l = std::get_if<page::LocationScan>(&app.page))
        for (LocationScanHandle& h : l->scans) h.progress->cancel.store(true);
    stop_cached_view_scan(app.page);
    app.clear_duplicates();
    app.drives.reset();
    app.cancel_project_job();
    app.close_project_dialogs();
    app.project_message.reset();
    app.project_rows_at = 0;
    app.page = page::Home{};
}

void handle(App& app, act::SelectItem&& a) {
    app.selection = Selection{std::move(a.index_path), std::move(a.name), a.anchor_x, a.anchor_y};
}

void handle(App& app, act::ForgetRecent&& a) {
    // Removes every entry equal to the given one, not just the first.
    std::erase(app.recent, a.entry);
    save_recent(app.recent);
    app.refresh_recent_exists();
}

void handle(App& app, act::RevealItem&& a) {
    if (std::optional<ItemRef> item = scan_view_item(app, a.index_path)) {
        // Cannot throw: an item is found only when the page is a ScanView.
        const auto& v = std::get<page::ScanView>(app.page);
        if (item_operations_offered(v, a.index_path) && path_lies_inside(item->path, v.path)) {
            // Revealed where it lies now, reached from the scanned folder: never through a
            // folder that became a link since the scan.
            Result<fs::path> at = app.services.locate_item(
                ScannedItem{v.path, names_along(*v.tree, a.index_path), shows_cached_tree(v)});
            // When the item cannot be located, nothing is revealed and no message is set.
            if (at.ok()) app.services.reveal(at.value(), item->node->is_dir);
        }
    } else if (auto* c = std::get_if<page::CompareView>(&app.page)) {
        if (const Node* n = try_node_at_path(c->tree, a.index_path)) {
            // A removed item is looked for under side A, where it used to be; any other kind of
            // change under side B.
            const fs::path& root = n->kind == ChangeKind::Removed ? c->a : c->b;
            reveal_under(app, root, c->tree, a.index_path, n->is_dir);
        }
    }
    app.selection.reset();
}

void handle(App& app, act::RevealCompareSide&& a) {
    if (auto* c = std::get_if<page::CompareView>(&app.page)) {
        if (const Node* n = try_node_at_path(c->tree, a.index_path)) {
            // The caller picks the side, 0 for A and anything else for B; the item's change kind
            // is not consulted.
            const fs::path& root = a.side == 0 ? c->a : c->b;
            reveal_under(app, root, c->tree, a.index_path, n->is_dir);
        }
    }
    app.selection.reset();
}

void handle(App& app, act::RevealPath&& a) {
    // With an error code, a missing or unreadable target gives false instead of throwing, and
    // reveal is still called.
    std::error_code ec;
    bool is_dir = fs::is_directory(a.target, ec);
    app.services.reveal(a.target, is_dir);
}

// Only prepares the question; nothing is moved until ConfirmRecycle calls recycle_selected. The
// selection is cleared even when no question is raised.
void handle(App& app, act::AskRecycle&& a) {
    const auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v) return;
    std::optional<ItemRef> item = scan_view_item(app, a.index_path);
    // A cached view offers only items whose names on disk it knows.
    if (item && item_operations_offered(*v, a.index_path)) {
        // Filled by position, so the values must follow the order of the fields in RecycleConfirm.
        // The node's data is copied, leaving no pointer into the tree.
        RecycleConfirm confirm{a.index_path,
                               item->path,
                               item->node->name,
                               std::nullopt,
                               item->node->size,
                               item->node->is_dir,
                               v->path,
                               names_along(*v->tree, a.index_path),
                               shows_cached_tree(*v)};
        // The whole system or the home folder is never offered for the Trash.
        confirm.error = trash_refusal(item->path);
        // Stored even when a refusal was set, so the confirmation carries the reason with it.
        app.recycle_confirm = std::move(confirm);
    }
    app.selection.reset();
}

void handle(App& app, act::ConfirmRecycle&&) {
    app.recycle_selected();
}

void handle(App& app, act::CancelRecycle&&) {
    app.recycle_confirm.reset();
}

// Prefills from the recent list: the first comparison in it wins, wherever it stands. Without one,
// the first two folders are used, so folders X, Y, Z give X and Y; a single folder fills only the
// first input, and an empty list leaves both blank.
void handle(App& app, act::OpenCompareDialog&&) {
    CompareInputs inputs;
    bool found_pair = false;
    for (const RecentEntry& e : app.recent)
        if (auto* c = std::get_if<recent::Compare>(&e.value)) {
            inputs = {path_text(c->a), path_text(c->b)};
            found_pair = true;
            break;
        }
    if (!found_pair) {
        std::vector<std::string> singles;
        for (const RecentEntry& e : app.recent)
            if (auto* f = std::get_if<recent::Folder>(&e.value))
                singles.push_back(path_text(f->path));
        if (!singles.empty()) inputs.a = singles[0];
        if (singles.size() > 1) inputs.b = singles[1];
    }
    app.compare_inputs = std::move(inputs);
}

} // namespace twk
