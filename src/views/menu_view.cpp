// The program's menu: File and View, Settings, documentation, the update item and About.
#include "app/appinfo.hpp"
#include "core/paths.hpp"
#include "scan/node.hpp"
#include "ui/ui.hpp"
#include "views/top_bar_view.hpp"

#include <fmt/format.h>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Builds the program's menu each frame and turns clicks into actions posted through `out`.
// menu_bar opens the File and View submenus, filled by the two helpers, and then adds its own
// items. The folder picker and the documentation link run at once through callbacks in `in`, and
// either may be unset. An unset or cancelled picker posts nothing.
void file_menu(TopBarInputs& in, PendingAction& out) {
    ImGui::Dummy(ImVec2(248, 0));
    if (ui::menu_item("Choose folder...")) {
        if (std::optional<fs::path> folder = in.pick_folder ? in.pick_folder() : std::nullopt)
            out = act::ScanFolder{std::move(*folder)};
    }
    if (ui::menu_item("Compare two folders...")) out = act::OpenCompareDialog{};
    if (ui::menu_item("Find duplicates across drives...")) out = act::OpenFindDuplicatesDialog{};
    ui::separator();
    if (ui::menu_item("Manage snapshots...")) out = act::OpenSnapshotManager{};
}

// With projects enabled, their checkbox appears on every page and the other panels only on a scan
// view. Without them, a page that is no scan view gets one greyed line, so the menu is not empty.
void view_menu(TopBarInputs& in, PendingAction& out) {
    ImGui::Dummy(ImVec2(190, 0));
    const auto* view = std::get_if<page::ScanView>(&in.page);
    if (in.enable_projects) {
        // The checkbox flips this copy only; the real state is left to whoever handles the posted
        // action. The other boxes here work alike.
        bool shown = in.show_projects;
        if (ui::checkbox("Projects", shown)) out = act::ToggleProjectsPanel{};
        if (!view) return;
        ui::separator();
    } else if (!view) {
        ui::menu_item("No panels on this page", false);
        return;
    }
    if (!view->rescan) {
        bool shown = in.show_duplicates;
        if (ui::checkbox("Duplicates", shown)) {
            // The folder being viewed may lie below the scanned one; if no path can be made for
            // it, the scanned folder stands in.
            fs::path viewed =
                node_path(view->path, *view->tree, view->index_path).value_or(view->path);
            // Toggling makes sense only when the results belong to the viewed folder. With results
            // for /a while /a/b is viewed, a click asks for a new search, even if the box was
            // ticked.
            if (!in.has_dups || !in.dups_folder || !paths_equal(*in.dups_folder, viewed))
                out = act::FindDuplicatesInView{};
            else
                out = act::ToggleDuplicatesPanel{};
        }
    }
    if (view->changes) {
        bool shown = in.show_activity;
        if (ui::checkbox("Activity", shown)) out = act::ToggleActivityPanel{};
    }
    bool old_big = in.show_old_big;
    if (ui::checkbox("Old & big", old_big)) out = act::ToggleOldBigPanel{};
    bool git = in.show_git;
    if (ui::checkbox("Git changes", git)) out = act::ToggleGitPanel{};
}

} // namespace

void menu_bar(TopBarInputs& in, PendingAction& out) {
    ImGui::Dummy(ImVec2(212, 0));
    // end_menu is called only when begin_menu returned true.
    if (ui::begin_menu("File")) {
        file_menu(in, out);
        ui::end_menu();
    }
    if (ui::begin_menu("View")) {
        view_menu(in, out);
        ui::end_menu();
    }
    ui::separator();
    if (ui::menu_item("Settings...")) out = act::OpenSettings{};
    // The item comes first in the condition, so it is drawn even without `open_url`; a click then
    // does nothing.
    if (ui::menu_item("Open Documentation") && in.open_url)
        in.open_url(std::string(appinfo::value_or("docs", appinfo::fallback_docs)));
    // One update item is shown at a time. States other than these three fall through to "Check for
    // updates", so a new state that should not offer a check needs its own branch.
    if (std::holds_alternative<update::Checking>(in.update)) {
        ui::menu_item("Checking for updates...", false);
    } else if (std::holds_alternative<update::Downloading>(in.update)) {
        ui::menu_item("Downloading update...", false);
    } else if (auto* ready = std::get_if<update::Ready>(&in.update)) {
        if (ui::menu_item(fmt::format("Restart to update to {}", ready->version)))
            out = act::RestartToUpdate{};
    } else if (ui::menu_item("Check for updates")) {
        out = act::CheckForUpdates{};
    }
    if (ui::menu_item("About Tarnwick...")) out = act::OpenAbout{};
}

} // namespace twk
