// Settings setters (the change shows at once; settings.bin is written, and work the change
// restarts is restarted, once the control is let go), panel and window flags, and the App
// fields that are not saved.
#include "app/app.hpp"
#include "app/dispatch.hpp"

#include <cmath>

namespace twk {

namespace {
// Changes the setting in memory and marks it unsaved; the write itself is left to settle_settings.
// Dragging a slider through many values thus ends in one write.
template <class F> void set_and_save(App& app, F&& change) {
    change(app.settings);
    app.settings_unsaved = true;
}
} // namespace

// While a control is held both flags simply wait. The save comes before the rerun, so the settings
// are written before a new search starts.
void App::settle_settings(bool control_held) {
    if (control_held) return;
    if (settings_unsaved) {
        settings_unsaved = false;
        Settings::save(settings);
    }
    if (duplicates_rerun_due) {
        // Cleared before the action runs, so a rerun asked for during it is kept for the next
        // call.
        duplicates_rerun_due = false;
        duplicate_rerun_action();
    }
}

// A scan view searches again only if a search was made before and no rescan is running behind it.
// The page for several locations starts over with the same locations, and on other pages the
// request is dropped.
void App::duplicate_rerun_action() {
    bool has_search = !std::holds_alternative<std::monostate>(dups);
    if (auto* v = std::get_if<page::ScanView>(&page)) {
        if (!v->rescan && has_search) handle_action(act::FindDuplicatesInView{});
    } else if (auto* d = std::get_if<page::DuplicatesAcross>(&page)) {
        // A copy, since the action may replace the page that owns the list.
        std::vector<fs::path> locations = d->locations;
        handle_action(act::StartDuplicateSearch{std::move(locations)});
    }
}

void handle(App& app, act::SetTrackChanges&& a) {
    set_and_save(app, [&](Settings& s) { s.track_changes = a.on; });
}
void handle(App& app, act::SetSnapshotQuota&& a) {
    set_and_save(app, [&](Settings& s) { s.snap_max_bytes = a.bytes; });
}
void handle(App& app, act::SetMinDuplicateSize&& a) {
    // An unchanged value neither marks the settings unsaved nor restarts the search.
    if (app.settings.min_dup_bytes == a.bytes) return;
    set_and_save(app, [&](Settings& s) { s.min_dup_bytes = a.bytes; });
    app.duplicates_rerun_due = true;
}
void handle(App& app, act::SetQuickDuplicateScan&& a) {
    set_and_save(app, [&](Settings& s) { s.quick_dup = a.on; });
}
void handle(App& app, act::SetApproxDuplicates&& a) {
    set_and_save(app, [&](Settings& s) { s.approx_dup = a.on; });
}
void handle(App& app, act::SetCheckUpdates&& a) {
    set_and_save(app, [&](Settings& s) { s.check_updates = a.on; });
}
void handle(App& app, act::SetEnableProjects&& a) {
    set_and_save(app, [&](Settings& s) { s.enable_projects = a.on; });
    // The panel follows the setting, whereas ToggleProjectsPanel changes the panel alone and saves
    // nothing.
    app.show_projects = a.on;
}
void handle(App& app, act::SetThemePreference&& a) {
    set_and_save(app, [&](Settings& s) { s.theme_pref = a.pref; });
    app.last_theme_check = -1'000'000'000.0; // re-check in the very next frame
}
void handle(App& app, act::SetNearDuplicateThreshold&& a) {
    // Steps up to about 0.001 are ignored: from 0.80, a move to 0.8005 does nothing and one to
    // 0.81 counts. Small steps still add up, because the comparison is with the last accepted
    // value. Written as a negated test, it also turns away NaN.
    if (!(std::fabs(a.fraction - app.settings.min_near) > 0.001f)) return;
    set_and_save(app, [&](Settings& s) { s.min_near = a.fraction; });
    app.duplicates_rerun_due = true;
}

void handle(App& app, act::SetGitSizeLimit&& a) {
    app.git_size_limit = a.bytes;
}
void handle(App& app, act::SetPerformanceOverlay&& a) {
    app.perf_overlay = a.on;
}
void handle(App& app, act::SetProjectView&& a) {
    app.project_view = a.graph;
}

void handle(App& app, act::ToggleOldBigPanel&&) {
    app.show_old_big = !app.show_old_big;
}
void handle(App& app, act::ToggleActivityPanel&&) {
    app.show_activity = !app.show_activity;
}
void handle(App& app, act::ToggleDuplicatesPanel&&) {
    app.show_duplicates = !app.show_duplicates;
}
void handle(App& app, act::ToggleUseIgnoreFiles&&) {
    app.use_ignore_files = !app.use_ignore_files;
}
void handle(App& app, act::ToggleProjectsPanel&&) {
    app.show_projects = !app.show_projects;
    // Reset only on opening; closing the panel leaves it as it is.
    if (app.show_projects) app.project_rows_at = 0;
}

void handle(App& app, act::OpenSnapshotManager&&) {
    app.show_snapshot_manager = true;
    // The window opens at once, without waiting for the worker to read the rows. No folder is
    // passed with this request.
    app.snapshot_worker.post(snapwork::ReadRows{}, std::nullopt);
}
void handle(App& app, act::OpenSettings&&) {
    app.show_settings = true;
}
void handle(App& app, act::OpenAbout&&) {
    app.show_about = true;
}

void handle(App& app, act::CancelDeleteCopy&&) {
    app.delete_copy_confirm.reset();
}
void handle(App& app, act::CancelDeleteFolderCopy&&) {
    app.delete_folder_confirm.reset();
}
void handle(App& app, act::CancelEnforceNaming&&) {
    app.enforce_naming.reset();
}
void handle(App& app, act::DismissProjectMessage&&) {
    app.project_message.reset();
}

void handle(App& app, act::ToggleTextFilesOnly&&) {
    // Flips a flag of the page only; the rows themselves stay as loaded.
    if (auto* v = std::get_if<page::VersionChanges>(&app.page)) v->text_only = !v->text_only;
}
void handle(App& app, act::ToggleDiffContext&&) {
    // Lasts until another row is opened, as OpenFileDiff sets it back to false.
    if (auto* v = std::get_if<page::VersionChanges>(&app.page))
        v->show_all_lines = !v->show_all_lines;
}

} // namespace twk
