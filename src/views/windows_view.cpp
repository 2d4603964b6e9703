// The dialog windows over the main frame, drawn in a fixed order, each open while its App field
// holds its state.
#include "app/snapshot_rows.hpp"
#include "app/theme.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/compare_window_view.hpp"
#include "views/delete_copy_windows_view.hpp"
#include "views/edit_version_window_view.hpp"
#include "views/enforce_naming_window_view.hpp"
#include "views/find_duplicates_window_view.hpp"
#include "views/host_texts.hpp"
#include "views/manage_snapshots_view.hpp"
#include "views/projects_panel_view.hpp"
#include "views/settings_window_view.hpp"
#include "views/store_version_window_view.hpp"
#include "views/views.hpp"

#include <fmt/format.h>

namespace twk {

namespace {

// Changes no state itself: both buttons answer through `out`. An error stored in `c` is shown
// above the buttons, which stay in place for another try or a cancel.
void recycle_confirm_window(const RecycleConfirm& c, PendingAction& out) {
    ui::label(platform::host_words(host_text::recycle_question));
    ui::space(6);
    ui::strong(c.name);
    ui::monospace(path_text(c.path));
    ui::label(fmt::format("Size: {}", size_text(c.size)));
    if (c.error) {
        ui::space(6);
        ui::label_colored(*c.error, text_colours(palette().is_light).failed_move);
    }
    ui::space(10);
    if (ui::button("Cancel")) out = act::CancelRecycle{};
    ui::same_line();
    if (ui::button(platform::host_words(host_text::move_item), {.fill = rgb(150, 60, 60)}))
        out = act::ConfirmRecycle{};
}

// A job that ended without its result says so here; OK, Enter or Escape closes it.
void job_message_window(App& app) {
    if (!app.job_message) return;
    bool open = true;
    const bool shown = ui::begin_window({.title = "Tarnwick", .min_width = 420}, &open);
    // Read outside the `shown` block, so Escape closes the window even when its contents are
    // skipped.
    bool close = ui::escape_closes();
    if (shown) {
        // The wrap position is measured from the cursor, which gives lines of at most 520 pixels.
        // The push must be matched by the pop after the label.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
        ui::label(*app.job_message);
        ImGui::PopTextWrapPos();
        ui::space(10);
        if (ui::button("OK") || ui::enter_confirms()) close = true;
    }
    ui::end_window();
    // The label reads the message in place, so it is cleared after the window has ended.
    if (close || !open) app.job_message.reset();
}

} // namespace

// The windows that answer with an action share the one `pending`, so if two write it in the same
// frame, the one drawn later wins.
void draw_windows(App& app, PendingAction& pending) {
    if (app.recycle_confirm) {
        bool open = true;
        std::string title = platform::host_words(host_text::recycle_title);
        const bool shown = ui::begin_window({.title = title.c_str()}, &open);
        if (ui::escape_closes()) pending = act::CancelRecycle{}; // as its Cancel does
        // Drawn after the Escape check, so a button clicked in the same frame replaces the cancel.
        // Nothing here clears `recycle_confirm`; that is left to the handling of the action.
        if (shown) recycle_confirm_window(*app.recycle_confirm, pending);
        ui::end_window();
    }

    draw_delete_copy_window(app, pending);
    draw_delete_folder_copy_window(app, pending);
    draw_deleting_copy_window(app);
    draw_compare_window(app, pending);
    draw_mark_project_window(app, pending);
    draw_edit_version_window(app, pending);
    draw_enforce_naming_window(app, pending);
    draw_store_version_window(app, pending);
    draw_projects_message_window(app, pending);
    draw_find_duplicates_window(app, pending);
    job_message_window(app);

    if (app.show_snapshot_manager) {
        bool open = true;
        if (ui::begin_window({.title = "Manage snapshots",
                              .resizable = true,
                              .default_size = {640, 470},
                              .closable = true},
                             &open)) {
            // The inputs are built afresh in each frame the contents are shown, so the window
            // follows the settings and rows as they change.
            ManageSnapshotsInputs in;
            in.track_changes = app.settings.track_changes;
            // 1073741824 is 2^30, so a limit of 5,368,709,120 bytes is shown as 5.0.
            in.quota_gb = static_cast<double>(app.settings.snap_max_bytes) / 1073741824.0;
            // Until rows are present the list stays empty and the loop adds nothing to the total.
            if (app.snapshot_rows) in.rows = *app.snapshot_rows;
            for (const SnapshotRow& r : in.rows) in.total += r.size;
            in.now = unix_now();
            manage_snapshots_window(in, pending);
        }
        if (ui::escape_closes()) open = false;
        ui::end_window();
        // `open` turns false through the close box or Escape, and storing it here keeps the window
        // from being drawn next frame.
        app.show_snapshot_manager = open;
    }

    if (app.show_settings) {
        // The window works on copies. Of these, the chosen tab is written back below, so it
        // survives to the next frame; other results travel through `pending`.
        SettingsWindowInputs copies = settings_window_inputs(app);
        bool open = true;
        if (ui::begin_window(settings_window_spec(), &open)) {
            settings_window(copies, pending);
        }
        if (ui::escape_closes()) open = false;
        ui::end_window();
        app.settings_tab = copies.tab;
        app.show_settings = open;
    }

    if (app.show_about) {
        bool open = true;
        if (ui::begin_window({.title = "About", .closable = true}, &open)) {
            // The window gets the link opener directly and sends no action.
            about_window(app.services.open_url);
        }
        if (ui::escape_closes()) open = false;
        ui::end_window();
        app.show_about = open;
    }
}

} // namespace twk
