// App construction, the dispatcher's entry point and the real services.
#include "app/app.hpp"

#include "app/dispatch.hpp"
#include "app/theme.hpp"
#include "app/update_setup.hpp"
#include "archive/stored_changes.hpp"
#include "archive/version_archive.hpp"
#include "archive/version_patch.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "git/git_job.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/folder_picker.hpp"
#include "platform/fs.hpp"
#include "platform/theme.hpp"
#include "platform/trash.hpp"
#include "projects/project_list.hpp"
#include "scan/node.hpp"
#include "update/release.hpp"
#include "update/staging.hpp"
#include "update/update_check.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

// The quota is passed as a function, not a number, so the settings are read when the job calls it
// and not when the input is built.
PostScanInput post_scan_input(fs::path root, Node tree, bool track_changes,
                              std::optional<KnownSnapshot> known) {
    return {.root = std::move(root),
            .tree = std::move(tree),
            .track_changes = track_changes,
            .read_quota = [] { return Settings::load().snap_max_bytes; },
            .find_projects = find_marked_projects,
            .known_baseline = std::move(known)};
}

std::string renderer_text(const std::optional<RendererInfo>& info) {
    if (!info) return "renderer unavailable";
    return fmt::format("{}  [{} / {}]", info->adapter, info->backend, info->device_type);
}

// App reaches the disk, the desktop and the background jobs through this table, and App::create
// accepts any other table in its place. The cached_disk_space entry stays unset here because it
// needs a live App; create fills it in.
AppServices default_services() {
    AppServices s;
    s.spawn_scan = [](fs::path p) { return spawn_scan_job(std::move(p)); };
    s.spawn_compare = [](fs::path a, fs::path b) {
        return spawn_compare_scan(std::move(a), std::move(b));
    };
    s.compare_side_problem = [](const fs::path& p) { return twk::compare_side_problem(p); };
    s.spawn_version_compare = [](fs::path a, fs::path b) {
        return twk::spawn_version_compare(std::move(a), std::move(b));
    };
    s.spawn_archive_compare = [](fs::path folder, fs::path zip) {
        return twk::spawn_archive_compare(std::move(folder), std::move(zip), archive_reading());
    };
    s.spawn_stored_form_check = [](fs::path folder, Project project, std::size_t index,
                                   StoredForm form) {
        return twk::spawn_stored_form_check(std::move(folder), std::move(project), index, form);
    };
    s.spawn_project_job = [](ProjectJobStart start) {
        // The archive and patch workers live with the archives; the frame is the same.
        VersionJobBody body = nullptr;
        // Only the four archive and patch kinds get a body here. The others are listed without a
        // default and leave body null, so their start goes on with its version_worker untouched.
        switch (start.kind) {
        case ProjectJobKind::ArchiveVersion: body = archive_version; break;
        case ProjectJobKind::ExtractVersion: body = extract_version; break;
        case ProjectJobKind::CreatePatch: body = create_patch; break;
        case ProjectJobKind::RestorePatch: body = restore_patch; break;
        case ProjectJobKind::ScanVersions:
        case ProjectJobKind::SaveVersion:
        case ProjectJobKind::BranchVersion:
        case ProjectJobKind::SaveEdits:
        case ProjectJobKind::ApplyNaming:
            break;
        }
        // The function pointer is captured by value, since the worker can be called after this
        // lambda has returned and its local variable is gone.
        if (body)
            start.version_worker = [body](const fs::path& f, Project p, std::size_t i,
                                          JobProgress& progress) {
                return body(f, std::move(p), i, progress, {});
            };
        return twk::spawn_project_job(std::move(start));
    };
    s.spawn_post_scan = [](fs::path root, Node tree, bool track, float seconds,
                           std::optional<KnownSnapshot> known) {
        return spawn_post_scan_job(
            post_scan_input(std::move(root), std::move(tree), track, std::move(known)), seconds);
    };
    s.spawn_snapshot_load = [](fs::path root, u64 at) {
        return spawn_snapshot_load(std::move(root), at);
    };
    // The Git job shares ownership of the scanned tree instead of copying it. A tree that is being
    // shared must not be edited in place, which is why remove_from_view goes through edit_tree.
    s.spawn_git = [](fs::path root, std::shared_ptr<const Node> tree) {
        return spawn_git_job(std::move(root), std::move(tree));
    };
    s.start_location_scan = [](std::vector<fs::path> locations) {
        return twk::start_location_scan(std::move(locations));
    };
    s.spawn_duplicate_finder = [](std::vector<DupRoot> roots, DupFinderSettings d) {
        return twk::spawn_duplicate_finder(std::move(roots), d.min_bytes, d.near_threshold,
                                           d.quick);
    };
    s.probe_drive = [](const fs::path& p) { return read_drive(p); };
    s.list_drives = [] { return twk::list_drives(); };
    s.is_drive_root = [](const fs::path& p) { return twk::is_drive_root(p); };
    // The chooser opens where the user chose last this run, so the next folder beside it is
    // a step away.
    s.pick_folder = [last = std::make_shared<std::optional<fs::path>>()] {
        std::optional<fs::path> chosen =
            platform::pick_folder(platform::picker_start_folder(*last));
        // A cancelled chooser returns nothing and leaves the remembered folder as it was.
        if (chosen) *last = *chosen;
        return chosen;
    };
    s.system_prefers_light = [] { return platform::system_prefers_light(); };
    s.reveal = [](const fs::path& p, bool is_dir) { platform::reveal_in_explorer(p, is_dir); };
    s.trash_held = [](const HeldItem& item, const platform::FileIdentity& expected) {
        return trash_held_item(item, expected);
    };
    s.locate_item = [](const ScannedItem& item) { return locate_tree_item(item); };
    s.trash_item = [](const ScannedItem& item, bool is_dir, u64 size) {
        return trash_tree_item(item, is_dir, size);
    };
    s.spawn_delete_copy = [](DeleteCopyInput in) { return spawn_delete_copy_job(std::move(in)); };
    s.open_url = [](const std::string& url) { platform::open_web_address(url); };
    s.now = [] { return platform::monotonic_seconds(); };
    s.spawn_update_check = [](std::shared_ptr<SharedUpdateState> state, bool manual) {
        spawn_update_check(program_update_config(), std::move(state), manual);
    };
    s.relaunch_app = [](const std::vector<std::string>& args) { return relaunch_app(args); };
    s.checks_at_startup = decode_release_key(built_release_key).has_value();
    return s;
}

App::App() = default;
App::~App() = default;

// The order matters: the services go in first because the later steps call them, then the settings
// and palette are set, and the startup request runs last so that its handler finds a finished App.
std::unique_ptr<App> App::create(ImGuiContext* ctx, StartupRequest request, AppServices services) {
    auto app = std::make_unique<App>();
    app->services = std::move(services);
    app->imgui = ctx;
    app->drive_refresher = DriveRefresher(app->services.probe_drive);
    // A function supplied by the caller is kept. The default captures a raw App pointer, which
    // stays valid because the App lives on the heap and does not move when its unique_ptr does;
    // the lambda is stored inside that same App.
    if (!app->services.cached_disk_space) {
        App* self = app.get();
        app->services.cached_disk_space = [self](const fs::path& p) -> std::optional<DiskSpace> {
            // Free space belongs to a whole drive, so a folder further down gets no answer and
            // triggers no refresh.
            if (!self->services.is_drive_root(p)) return std::nullopt;
            return self->known_disk_space(p);
        };
    }

    app->recent = read_recent_file();
    app->settings = Settings::load();
    ThemePref pref = theme_pref_of(app->settings.theme_pref);
    // The desktop is asked for its preference only when the setting is System; otherwise the
    // stored choice decides alone.
    app->is_light =
        pref == ThemePref::System ? app->services.system_prefers_light() : pref == ThemePref::Light;
    set_palette(palette_for(app->is_light));
    if (app->settings.check_updates) app->services.spawn_update_check(app->update_state, false);

    // Startup requests take the same route as clicks in the window. If both are present, the path
    // wins and the comparison is ignored.
    if (request.path) {
        app->handle_action(act::ScanFolder{std::move(*request.path)});
    } else if (request.compare) {
        app->handle_action(act::CompareFolders{std::move(request.compare->first),
                                               std::move(request.compare->second)});
    }
    return app;
}

// Limits how often a drive is probed: a refresh is requested on first use and again once more than
// drive_refresh_seconds have passed. Calls in between return what the refresher holds, which may
// be nothing.
std::optional<DiskSpace> App::known_disk_space(const fs::path& root) {
    double now = services.now();
    auto asked = disk_space_asked.find(root);
    if (asked == disk_space_asked.end() || now - asked->second > drive_refresh_seconds) {
        drive_refresher.refresh(std::span<const fs::path>(&root, 1));
        // The time of asking is stored, not the time of an answer, so a drive that gives none is
        // not asked again on every call.
        disk_space_asked[root] = now;
    }
    return drive_refresher.disk_space(root);
}

// The parameter is this function's own object, so it may be emptied: the cast to an rvalue lets
// each handler take paths and lists out of its kind by move. The overload of handle is chosen by
// the alternative held.
void App::handle_action(Action action) {
    std::visit([this](auto&& a) { handle(*this, std::move(a)); },
               static_cast<ActionVariant&&>(action));
}

// A path that does not resolve in the tree gives false. Beyond that, only a cached tree has to
// pass the lossy name check along the path; any other tree is accepted without it.
bool item_operations_offered(const page::ScanView& v, std::span<const u32> path) {
    if (!try_node_at_path(*v.tree, path)) return false;
    return !shows_cached_tree(v) || !lossy_name_along(*v.tree, path);
}

// Carries out the confirmed recycling. The confirmation is taken out of its slot first, so success
// leaves the slot empty, while failure puts it back with the error text. Nothing in the view
// changes unless the move succeeded.
void App::recycle_selected() {
    if (!recycle_confirm) return;
    RecycleConfirm confirm = std::move(*recycle_confirm);
    recycle_confirm.reset();

    // The lambda is called on the spot, so both refusals and the real move end in one Result. The
    // checks come first, as they must stop the item before the service touches it.
    Result<void> moved = [&]() -> Result<void> {
        if (!path_lies_inside(confirm.path, confirm.root))
            return Error{"This item does not lie inside the scanned folder: nothing was moved."};
        if (std::optional<std::string> refusal = trash_refusal(confirm.path))
            return Error{*refusal};
        // The entry may have changed since the scan, and so may the folders on its way: only
        // the item the window named goes, reached from the scanned folder.
        return services.trash_item(
            ScannedItem{confirm.root, confirm.names, confirm.names_from_snapshot}, confirm.is_dir,
            confirm.size);
    }();
    // The lambda only copied from confirm, so the whole question can be restored here along with
    // the reason for the failure.
    if (!moved.ok()) {
        confirm.error = moved.error().text;
        recycle_confirm = std::move(confirm);
        return;
    }

    // The page may show something other than a scan, and an empty index path would mean the root.
    // In either case node is null and the view's tree is left alone.
    auto* v = std::get_if<page::ScanView>(&page);
    const Node* node =
        v && !confirm.index_path.empty() ? try_node_at_path(*v->tree, confirm.index_path) : nullptr;
    // Only when the tree still holds the very item (a rescan may have replaced it).
    if (node && node->name == confirm.name && node->size == confirm.size &&
        node_path(v->path, *v->tree, confirm.index_path) == confirm.path)
        remove_from_view(*v, confirm.index_path);
    // Both may refer to the layout from before the removal, so they are cleared even when the tree
    // did not hold the item.
    hovered.reset();
    zoom_anim.reset();
}

// Takes an item out of the view when only its path and size are known, by turning the path into an
// index path. For a view of "/data", "/data/a/b" is looked up as "a" among the root's children,
// then "b" among those of "a". Any mismatch returns quietly and leaves the view unchanged.
void App::remove_trashed_path(const fs::path& path, u64 size) {
    auto* v = std::get_if<page::ScanView>(&page);
    if (!v || !path_lies_inside(path, v->path)) return;
    // Down the tree by the names on disk of the path's components below the root.
    const fs::path below = path.lexically_relative(v->path);
    const Node* node = v->tree.get();
    IndexPath at;
    for (const fs::path& part : below) {
        // A path equal to the view's folder becomes "." when made relative. Skipping it leaves the
        // index path empty, and the check after the loop then refuses to remove the root.
        if (part == ".") continue;
        const std::string name = part.string();
        const auto& kids = node->children;
        const auto it = std::find_if(kids.begin(), kids.end(),
                                     [&](const Node& k) { return on_disk_name(k) == name; });
        if (it == kids.end()) return;
        at.push_back(static_cast<u32>(it - kids.begin()));
        node = &*it;
    }
    // A node with the right name but another size is not taken for the item that went, so it
    // stays.
    if (at.empty() || node->size != size) return;
    remove_from_view(*v, at);
    hovered.reset();
    zoom_anim.reset();
}

// Removes one node, then passes the same Removal to everything that holds positions in the tree:
// Git rows, the open folder, change entries, the selection and both history stacks. Any new holder
// of index paths has to be added here, or it will point at the wrong item after a removal.
void App::remove_from_view(page::ScanView& v, const IndexPath& removed) {
    const Node* node = try_node_at_path(*v.tree, removed);
    if (!node) return;
    // The name is copied because the node is destroyed by the removal, while the Git tree is
    // compared with it afterwards.
    std::string gone_name(on_disk_name(*node));
    // Copies the tree only when a job still reads it.
    std::optional<Removal> r = remove_node_at(edit_tree(v.tree), removed);
    // If nothing was removed, no position may be shifted, so everything below is skipped.
    if (!r) return;
    v.stored_at.reset(); // no longer the stored tree
    // The Git tree has the scanned tree's shape: the same item goes there and its folders
    // move as the scan tree's did; when it is not the same item the analysis no longer
    // fits and is dropped.
    if (auto* g = std::get_if<GitDone>(&git)) {
        const Node* gn = try_node_at_path(g->analysis.tree, removed);
        if (!gn || on_disk_name(*gn) != gone_name || !apply_removal(g->analysis.tree, *r)) {
            git = std::monostate{};
            show_git = false;
        } else {
            // Its rows go; the others' positions follow the moves, so a row's click still
            // zooms into its own folder.
            std::erase_if(g->analysis.changes, [&](GitChange& c) {
                // This test also does work: it rewrites the index path of a row that stays and
                // reports the rows inside the removed item, which are erased. Each path must be
                // adjusted exactly once per removal.
                return adjust_for_removal(c.index_path, *r) == PathAfterRemoval::Inside;
            });
        }
    }
    // An analysis still running reads the tree as it was: its rows would name items by the
    // old positions. The new shape gets a fresh one.
    if (std::holds_alternative<GitRunning>(git)) start_git_analysis(v);
    // Every index path held into the tree still names the same item afterwards.
    if (adjust_for_removal(v.index_path, *r) == PathAfterRemoval::Inside)
        v.index_path = r->parent_after;
    // Unlike Git rows, these entries stay in the list and only lose their position. An empty path
    // marks one already detached, so it is skipped and not treated as the root.
    if (v.changes)
        for (ChangeEntry& e : v.changes->entries)
            if (!e.index_path.empty() &&
                adjust_for_removal(e.index_path, *r) == PathAfterRemoval::Inside)
                e.index_path.clear(); // gone from the tree: its row offers no actions
    // A selection elsewhere in the tree survives, its path adjusted by the same call that tests
    // it.
    if (selection && adjust_for_removal(selection->index_path, *r) == PathAfterRemoval::Inside)
        selection.reset();
    for (std::vector<HistoryLocation>* stack : {&back_stack, &forward_stack})
        for (HistoryLocation& l : *stack) adjust_history_for_removal(l, v.path, *r);
    // Counted up last, when all positions fit the new shape, and not reached if the removal
    // failed.
    ++tree_generation;
}

} // namespace twk
