// App construction, the dispatcher's entry point and the real services.
#include "shell/app.hpp"

#include "base/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "scan/file_ops.hpp"
#include "scan/paths.hpp"
#include "shell/dispatch.hpp"
#include "shell/theme.hpp"

#include <sys/statvfs.h>

namespace twk {

namespace {

// Builds the application object and carries out a confirmed move to the Trash. default_services
// fills a table of callables; App::create takes such a table, loads the recent list and settings,
// sets the palette and hands any startup request to handle_action. recycle_selected asks the
// services for the move and, once it succeeds, edits the scanned tree in place. Disk sizes are
// block counts times f_frsize, the unit statvfs counts in, widened to u64 before multiplying.
std::optional<DiskSpace> statvfs_space(const fs::path& p) {
    struct statvfs v {};
    if (statvfs(p.c_str(), &v) != 0) return std::nullopt;
    return DiskSpace{static_cast<u64>(v.f_blocks) * v.f_frsize,
                     static_cast<u64>(v.f_bfree) * v.f_frsize};
}

} // namespace

AppServices default_services() {
    AppServices s;
    s.spawn_scan = [](fs::path p) { return spawn_scan_job(std::move(p)); };
    s.spawn_post_scan = [](fs::path, Node tree, bool, float) {
        // Without a snapshot store the tree comes straight back, with no history.
        auto [tx, rx] = make_channel<PostScanMsg>();
        tx.send(PostScanMsg{std::move(tree), std::nullopt, SnapIndex{}, {}});
        return std::move(rx);
    };
    s.spawn_snapshot_load = [](fs::path, u64) {
        auto [tx, rx] = make_channel<SnapshotLoadMsg>();
        tx.send(std::nullopt);
        return std::move(rx);
    };
    s.disk_space = &statvfs_space;
    s.cached_disk_space = [](const fs::path& p) -> std::optional<DiskSpace> {
        // statvfs reports on the whole file system holding the path, so its figures describe the
        // folder itself only at a mount point.
        if (!platform::is_mount_point(p)) return std::nullopt;
        return statvfs_space(p);
    };
    s.system_prefers_light = [] { return false; };
    s.reveal = [](const fs::path&, bool) {};
    // Answers with an error, so recycle_selected keeps the confirmation and leaves the tree as it
    // is.
    s.move_to_trash = [](const fs::path&) -> Result<void> { return Error{"trash: not available"}; };
    s.open_url = [](const std::string&) {};
    s.now = [] { return platform::monotonic_seconds(); };
    return s;
}

std::unique_ptr<App> App::create(ImGuiContext* ctx, StartupRequest request, AppServices services) {
    auto app = std::make_unique<App>();
    // The services must be in place before the theme is chosen, since a System preference calls
    // system_prefers_light.
    app->services = std::move(services);
    app->imgui = ctx;

    if (std::optional<fs::path> recent_path = recent_file_path()) {
        Result<std::vector<u8>> bytes = platform::read_file(*recent_path);
        if (bytes.ok()) {
            std::string_view text(reinterpret_cast<const char*>(bytes.value().data()),
                                  bytes.value().size());
            // A recent file that is not valid UTF-8 is ignored as a whole, and the list stays as
            // constructed.
            if (is_valid_utf8(text)) app->recent = load_recent(text);
        }
    }
    app->settings = Settings::load();
    ThemePref pref = theme_pref_of(app->settings.theme_pref);
    app->is_light =
        pref == ThemePref::System ? app->services.system_prefers_light() : pref == ThemePref::Light;
    set_palette(palette_for(app->is_light));

    // Runs last, so the action finds services, settings and palette ready. A path takes precedence
    // over a comparison.
    if (request.path) {
        app->handle_action(act::ScanFolder{std::move(*request.path)});
    } else if (request.compare) {
        app->handle_action(act::CompareFolders{std::move(request.compare->first),
                                               std::move(request.compare->second)});
    }
    return app;
}

// The held type selects the handle overload, so a new kind of action does not compile until one
// accepts it.
void App::handle_action(Action action) {
    std::visit([this](auto&& a) { handle(*this, std::move(a)); }, std::move(action));
}

void App::recycle_selected() {
    if (!recycle_confirm) return;
    // Taken out before the move, so success leaves no confirmation pending; a failure puts it back
    // with the error text.
    RecycleConfirm confirm = std::move(*recycle_confirm);
    recycle_confirm.reset();

    Result<void> moved = [&]() -> Result<void> {
        // A refused path never reaches the move_to_trash service.
        if (std::optional<std::string> refusal = trash_refusal(confirm.path))
            return Error{*refusal};
        return services.move_to_trash(confirm.path);
    }();
    if (!moved.ok()) {
        confirm.error = moved.error().text;
        recycle_confirm = std::move(confirm);
        return;
    }

    if (auto* v = std::get_if<page::ScanView>(&page); v && !confirm.index_path.empty()) {
        Node* node = try_node_at_path(v->tree, confirm.index_path);
        // The index path may lead to another node by now, so name and size must match the
        // confirmation before anything is erased.
        if (node && node->name == confirm.name && node->size == confirm.size) {
            Node* at = &v->tree;
            // Takes the size off each ancestor. For {3, 1, 4} the loop reduces the root and its
            // child 3, then stops at 3/1, which is reduced below and loses its child 4.
            for (std::size_t i = 0; i + 1 < confirm.index_path.size(); ++i) {
                at->size -= confirm.size;
                at = &at->children[confirm.index_path[i]];
            }
            at->size -= confirm.size;
            at->children.erase(at->children.begin() +
                               static_cast<std::ptrdiff_t>(confirm.index_path.back()));
            const IndexPath& removed = confirm.index_path;
            // A view at or below the removed item moves to the item's parent: with {3, 1} removed,
            // {3, 1, 5} becomes {3}.
            if (v->index_path.size() >= removed.size() &&
                std::equal(removed.begin(), removed.end(), v->index_path.begin()))
                v->index_path.assign(removed.begin(), removed.end() - 1);
            // The tree keeps its address, so a cache that compares addresses, as refresh_top_items
            // does, needs a new generation to notice the edit.
            ++tree_generation;
        }
    }
    hovered.reset();
    zoom_anim.reset();
}

} // namespace twk
