// The frame, in its fixed order: F12, palette, theme re-check, job polls, zoom transition,
// panels, selection menu, windows, notices, mouse Back/Forward, the one pending Action, the
// close request and the diagnostics overlay.
#include "views/frame.hpp"

#include "app/app.hpp"
#include "app/appinfo.hpp"
#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"
#include "projects/project_list.hpp"
#include "ui/keys.hpp"
#include "ui/style.hpp"
#include "ui/ui.hpp"
#include "views/central_panel_view.hpp"
#include "views/differences_panel_view.hpp"
#include "views/drive_list_view.hpp"
#include "views/dup_panel_view.hpp"
#include "views/git_panel_view.hpp"
#include "views/manage_snapshots_view.hpp"
#include "views/old_big_view.hpp"
#include "views/projects_panel_view.hpp"
#include "views/settings_window_view.hpp"
#include "views/top_bar_view.hpp"
#include "views/top_items_view.hpp"
#include "views/update_notice_view.hpp"
#include "views/version_changes_panel_view.hpp"
#include "views/views.hpp"
#include "views/what_changed_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace twk {

std::string diagnostics_text(const DiagnosticsFigures& f) {
    return fmt::format("DIAGNOSTICS  (F12 to hide)\n"
                       "GPU:     {}\n"
                       "Driver:  {}\n"
                       "FPS:     {:.0f}   frame {:.1f} ms   worst {:.0f} ms\n"
                       "CPU:     {:.2f} ms/frame (build)\n"
                       "Display: {:.2f}x scale   {}x{} px framebuffer   MSAA 4x",
                       f.gpu, f.driver, f.fps, f.frame_ms, f.worst_ms, f.cpu_ms, f.scale, f.width,
                       f.height);
}

namespace {

constexpr double zoom_seconds = 0.28;
constexpr double project_rows_seconds = 3.0;
// Relative times on screen are redrawn this often while nothing else draws a frame.
constexpr u64 clock_text_seconds = 60;

// The side panels of a scan view share the window's width with the chart, which keeps the width
// it needs to paint at all. Panels whose wanted widths do not fit narrow within their ranges;
// when even their narrowest widths do not fit, the innermost open panel is left out, and its
// toggle says so.
struct ScanViewPanels {
    std::optional<float> projects; // the outermost right panel, while shown
    float top_items = 0;
    std::optional<float> old_big; // shown at this width; nothing: closed or no room
    std::optional<float> what_changed;
    std::optional<float> git;
    std::optional<float> duplicates;
    bool old_big_fits = true; // false: open, but left out for lack of room
    bool what_changed_fits = true;
    bool git_fits = true;
};

bool projects_shown(const App& app) {
    return app.show_projects && app.settings.enable_projects;
}

// The Git tree stands in for the scanned one (in Top items and the chart) only while the Git
// panel is drawn beside them and its analysis of this folder succeeded: an analysis that failed,
// or one whose panel got no room, has an empty tree that would read as an empty folder.
const GitAnalysis* git_tree_shown(const App& app, const page::ScanView& v, bool panel_drawn) {
    const auto* g = std::get_if<GitDone>(&app.git);
    if (!g || !panel_drawn || g->analysis.error || !paths_equal(g->folder, v.path)) return nullptr;
    return &g->analysis;
}

// The narrowest Top items the chart may take room from: a name box of about ten characters.
constexpr float top_items_readable_width = 230;

bool duplicates_shown(const App& app) {
    return app.show_duplicates && !std::holds_alternative<std::monostate>(app.dups);
}

ScanViewPanels fit_scan_view_panels(const App& app, const page::ScanView& v) {
    const bool old_big = app.show_old_big;
    const bool what_changed = app.show_activity && v.changes.has_value();
    const bool git = app.show_git;
    const bool duplicates = duplicates_shown(app);
    std::vector<ui::PanelRoom> rooms;
    auto add = [&](const ui::PanelSpec& s, bool optional) {
        rooms.push_back({.wanted = ui::wanted_size(s), .min = s.min_size, .optional = optional});
    };
    const bool projects = projects_shown(app);
    if (projects) add(projects_panel_spec(), false);
    {
        // Narrowed for the chart, Top items keeps room for a name beside the sizes.
        const ui::PanelSpec s = top_items_panel_spec();
        const float wanted = ui::wanted_size(s);
        rooms.push_back({.wanted = wanted, .min = std::min(wanted, top_items_readable_width)});
    }
    if (old_big) add(old_and_big_panel_spec(), true);
    if (what_changed) add(what_changed_panel_spec(), true);
    if (git) add(git_panel_spec(), true);
    if (duplicates) add(duplicates_panel_spec(), false);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float central_min =
        chart_readable_width + 2 * (style.WindowPadding.x + style.WindowBorderSize);
    const std::vector<float> widths =
        ui::fit_side_panels(rooms, ImGui::GetMainViewport()->WorkSize.x, central_min);
    std::size_t next = 0;
    ScanViewPanels out;
    if (projects) out.projects = widths[next++];
    out.top_items = widths[next++];
    if (old_big) {
        const float w = widths[next++];
        if (w > 0)
            out.old_big = w;
        else
            out.old_big_fits = false;
    }
    if (what_changed) {
        const float w = widths[next++];
        if (w > 0)
            out.what_changed = w;
        else
            out.what_changed_fits = false;
    }
    if (git) {
        const float w = widths[next++];
        if (w > 0)
            out.git = w;
        else
            out.git_fits = false;
    }
    if (duplicates) out.duplicates = widths[next];
    return out;
}

void diagnostics_overlay(App& app, double frame_start) {
    const ImGuiIO& io = ImGui::GetIO();
    float ms = static_cast<float>((platform::monotonic_seconds() - frame_start) * 1000.0);
    app.cpu_ms = app.cpu_ms <= 0 ? ms : 0.9f * app.cpu_ms + 0.1f * ms;
    double now = ImGui::GetTime();
    if (now - app.worst_since > 1.0) {
        app.worst_dt = 0;
        app.worst_since = now;
    }
    app.worst_dt = std::max(app.worst_dt, io.DeltaTime);

    DiagnosticsFigures f;
    if (app.renderer) {
        f.gpu = renderer_text(app.renderer);
        f.driver = app.renderer->driver_info.empty()
                       ? app.renderer->driver
                       : fmt::format("{} ({})", app.renderer->driver, app.renderer->driver_info);
    } else {
        f.gpu = "render state unavailable";
    }
    float dt = std::max(io.Framerate > 0 ? 1.0f / io.Framerate : io.DeltaTime, 0.0001f);
    f.fps = 1.0f / dt;
    f.frame_ms = dt * 1000.0f;
    f.worst_ms = app.worst_dt * 1000.0f;
    f.cpu_ms = app.cpu_ms;
    f.scale = io.DisplayFramebufferScale.x;
    f.width = static_cast<int>(std::lround(io.DisplaySize.x * f.scale));
    f.height = static_cast<int>(std::lround(io.DisplaySize.y * f.scale));

    const DiagnosticsColors colors = diagnostics_colors(palette());
    const std::string text = diagnostics_text(f);
    ui::begin_area("##diagnostics", ui::Anchor::TopLeft, ImVec2(8, 8), true);
    {
        // The backdrop lies within the area's padding, behind the text.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = ui::text_width(text, ui::FontStyle::Regular, 12.0f);
        const std::string shown = ui::display(text);
        const float h = ui::font(ui::FontStyle::Regular, 12.0f)
                            ->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, shown.c_str())
                            .y;
        const ImVec2 min(at.x - 6, at.y - 5), max(at.x + w + 6, at.y + h + 5);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(min, max, ui::to_imgui(colors.backdrop), 4.0f);
        dl->AddRect(min, max, ui::to_imgui(colors.border), 4.0f);
        ui::record_rect(ui::Kind::Custom, "diagnostics backdrop", min, max);
    }
    ui::text(text, {.size = 12.0f, .color = colors.text});
    ui::end_area();
    app.request_repaint();
}

} // namespace

bool timed_wake_wants_frame(App& app) {
    const ThemePref pref = theme_pref_of(app.settings.theme_pref);
    const bool wanted =
        pref == ThemePref::System ? app.services.system_prefers_light() : pref == ThemePref::Light;
    if (wanted != app.is_light) return true;
    return app.clock_texts_at && unix_now() >= *app.clock_texts_at + clock_text_seconds;
}

void update_frame(App& app) {
    app.frame_wants_repaint = false;
    app.repaint_after = -1;
    const ImGuiIO& io = ImGui::GetIO();

    // 1. F12
    if (ImGui::IsKeyPressed(key_f12, false)) app.perf_overlay = !app.perf_overlay;
    // Taken in every frame: the overlay may be switched on later in this one (from Settings).
    const double frame_start = platform::monotonic_seconds();

    // 2-3. Palette, and the theme re-check at most once a second.
    set_palette(palette_for(app.is_light));
    double t = ImGui::GetTime();
    if (t - app.last_theme_check > 1.0) {
        app.last_theme_check = t;
        ThemePref pref = theme_pref_of(app.settings.theme_pref);
        bool wanted = pref == ThemePref::System ? app.services.system_prefers_light()
                                                : pref == ThemePref::Light;
        if (wanted != app.is_light) {
            app.is_light = wanted;
            apply_theme(app.imgui, wanted);
        }
    }

    // 4. Job polls.
    app.poll_jobs();

    // 5. Zoom transition.
    std::optional<std::pair<IndexPath, float>> zoom;
    if (app.zoom_anim) {
        double progress = (app.services.now() - app.zoom_anim->started) / zoom_seconds;
        if (progress >= 1.0) {
            app.zoom_anim.reset();
        } else {
            double eased = 1.0 - std::pow(1.0 - std::max(progress, 0.0), 3.0);
            zoom = std::pair{app.zoom_anim->from, static_cast<float>(eased)};
            app.request_repaint();
        }
    }

    // 6. The pending slot, and the address bar's edit text lent to the top bar.
    PendingAction pending;
    std::optional<std::string> lent_edit = std::move(app.address_edit);
    app.address_edit.reset();
    bool lent_editing = app.address_editing;

    // 7. Entering or leaving the home page.
    bool home = std::holds_alternative<page::Home>(app.page);
    if (home != app.on_home) {
        app.show_projects = home && app.settings.enable_projects;
        app.on_home = home;
        if (home) app.refresh_recent_exists();
    }

    // 8. Panels.
    std::optional<HoveredItem> hover_slot;
    ui::begin_layout();
    std::optional<ScanViewPanels> fitted;
    const GitAnalysis* git_tree = nullptr;
    if (auto* v = std::get_if<page::ScanView>(&app.page)) {
        fitted = fit_scan_view_panels(app, *v);
        git_tree = git_tree_shown(app, *v, fitted->git.has_value());
    }
    {
        TopBarInputs bar{.page = app.page,
                         .show_old_big = app.show_old_big,
                         .show_activity = app.show_activity,
                         .show_git = app.show_git,
                         .show_duplicates = app.show_duplicates,
                         .show_projects = app.show_projects,
                         .enable_projects = app.settings.enable_projects,
                         .old_big_fits = !fitted || fitted->old_big_fits,
                         .activity_fits = !fitted || fitted->what_changed_fits,
                         .git_fits = !fitted || fitted->git_fits,
                         .address_edit = lent_edit,
                         .address_editing = lent_editing};
        if (auto* r = std::get_if<DupsRunning>(&app.dups)) bar.dups_folder = r->label;
        if (auto* d = std::get_if<DupsDone>(&app.dups)) bar.dups_folder = d->label;
        bar.has_dups = !std::holds_alternative<std::monostate>(app.dups);
        if (app.project_job) bar.project_job_folder = app.project_job->folder;
        bar.back_empty = app.back_stack.empty();
        bar.forward_empty = app.forward_stack.empty();
        bar.update = app.update_state->copy();
        bar.pick_folder = app.services.pick_folder;
        bar.open_url = app.services.open_url;
        float bar_height = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2 + 8;
        ui::begin_panel({.id = "##top_bar", .side = ui::Side::Top, .default_size = bar_height});
        top_panel(bar, pending);
        ui::end_panel();
        if (bar.wants_frame) app.request_repaint();
    }
    ui::begin_panel({.id = "##status_bar", .side = ui::Side::Bottom});
    status_bar(app.page, app.hovered);
    ui::end_panel();
    if (projects_shown(app)) {
        // The rows are read again at most every few seconds while the panel is shown, and at
        // once after a change; the panel draws the rows of the last reading that ended. The
        // reader's thread reads the list file as well: a frame touches no file.
        const double now = ImGui::GetTime();
        if (app.project_rows_at == 0 || now - app.project_rows_at > project_rows_seconds) {
            if (std::optional<std::filesystem::path> list = project_list_file())
                app.project_rows_reader.request(std::move(*list));
            else
                app.project_rows.clear();
            app.project_rows_at = now;
        }
        ui::PanelSpec panel = projects_panel_spec();
        if (fitted) panel.fitted_size = fitted->projects;
        ui::begin_panel(panel);
        projects_panel(app.project_rows, app.project_job.has_value(), pending);
        ui::end_panel();
    }
    if (auto* v = std::get_if<page::ScanView>(&app.page)) {
        const Node* listed_tree = git_tree ? &git_tree->tree : v->tree.get();
        ui::PanelSpec panel = top_items_panel_spec();
        panel.fitted_size = fitted->top_items;
        ui::begin_panel(panel);
        top_items_panel(*listed_tree, v->index_path, app.tree_generation, app.top_items_state,
                        hover_slot, pending);
        ui::end_panel();
    }
    if (auto* c = std::get_if<page::CompareView>(&app.page)) {
        ui::begin_panel(differences_panel_spec());
        differences_panel(*c, app.use_ignore_files, pending, hover_slot);
        ui::end_panel();
    }
    if (auto* vc = std::get_if<page::VersionChanges>(&app.page)) {
        ui::begin_panel(version_changes_panel_spec());
        version_changes_panel(*vc, app.use_ignore_files, app.tree_generation,
                              app.version_changes_tree, pending);
        ui::end_panel();
    }
    if (home) {
        std::vector<fs::path> listed = app.services.list_drives();
        if (!listed.empty()) {
            double now = ImGui::GetTime();
            if (app.drive_info_at == 0 || now - app.drive_info_at > drive_refresh_seconds) {
                app.drive_refresher.refresh(listed);
                app.drive_info_at = now;
            }
            app.drive_info = app.drive_refresher.drive_info(listed);
            ui::begin_panel({.id = "##drives", .side = ui::Side::Left, .default_size = 254});
            drive_list_panel(listed, app.drive_info, pending);
            ui::end_panel();
        }
    }
    if (auto* v = std::get_if<page::ScanView>(&app.page)) {
        if (fitted->old_big) {
            u64 now = unix_now();
            OldBigList list = old_and_big_list(*v->tree, v->index_path, now);
            ui::PanelSpec panel = old_and_big_panel_spec();
            panel.fitted_size = fitted->old_big;
            ui::begin_panel(panel);
            old_and_big_panel(list, now, *v->tree, pending, shows_cached_tree(*v));
            ui::end_panel();
        }
        if (fitted->what_changed) {
            ui::PanelSpec panel = what_changed_panel_spec();
            panel.fitted_size = fitted->what_changed;
            ui::begin_panel(panel);
            what_changed_panel(*v->changes, app.use_ignore_files, v->snapshots, *v->tree, pending);
            ui::end_panel();
        }
    }
    if (app.show_git && (!fitted || fitted->git)) {
        ui::PanelSpec panel = git_panel_spec();
        if (fitted) panel.fitted_size = fitted->git;
        ui::begin_panel(panel);
        git_panel(app.git, app.git_size_limit, app.services.now(), pending);
        ui::end_panel();
    }
    if (duplicates_shown(app)) {
        ui::PanelSpec panel = duplicates_panel_spec();
        if (fitted) panel.fitted_size = fitted->duplicates;
        DupPanelInputs in{.min_bytes = app.settings.min_dup_bytes,
                          .near_threshold = app.settings.min_near,
                          .now = app.services.now()};
        if (auto* d = std::get_if<page::DuplicatesAcross>(&app.page)) in.locations = &d->locations;
        ui::begin_panel(panel);
        duplicates_panel(in, app.dups, pending);
        ui::end_panel();
    }
    ui::begin_central_panel("##central");
    std::optional<ChartTransition> transition;
    if (zoom) transition = ChartTransition{std::move(zoom->first), zoom->second};
    const bool what_changed_shown = fitted && fitted->what_changed;
    central_panel(app, what_changed_shown, git_tree != nullptr, transition, app.chart_view,
                  hover_slot, pending);
    ui::end_central_panel();

    // 9.
    app.hovered = std::move(hover_slot);
    app.address_edit = std::move(lent_edit);
    app.address_editing = lent_editing;

    // 10-11. Selection menu, windows.
    selection_menu(app, pending);
    draw_windows(app, pending);

    // 12. The update notice, from a copy of the shared state.
    {
        const NoticePlan plan = plan_update_notice(app.update_state->copy(),
                                                   app.update_ready_dismissed, app.services.now());
        if (plan.reset_to_idle) app.update_state->set(update::Idle{});
        if (plan.repaint == NoticeRepaint::Now) app.request_repaint();
        if (plan.repaint == NoticeRepaint::Soon) app.request_repaint_after(notice_repaint_seconds);
        if (update_notice(plan, appinfo::value_or("version", appinfo::fallback_version),
                          app.update_ready_dismissed, pending))
            app.request_repaint();
    }

    // 13. Job overlays.
    if (app.baseline_load) {
        ui::begin_area("##baseline_notice", ui::Anchor::Center, ImVec2(0, 0));
        loading_snapshot_notice();
        ui::end_area();
        app.request_repaint();
    }
    if (app.post_scan_job) {
        ui::begin_area("##saving_notice", ui::Anchor::BottomCenter, ImVec2(0, 48));
        saving_snapshot_notice();
        ui::end_area();
        app.request_repaint();
    }

    // The project page shows the versions' ages too.
    const bool clock_texts = (fitted && (fitted->old_big || fitted->what_changed)) ||
                             app.show_snapshot_manager ||
                             std::holds_alternative<page::ProjectPage>(app.page);
    app.clock_texts_at = clock_texts ? std::optional<u64>(unix_now()) : std::nullopt;

    // 14. Mouse Back and Forward, only into an empty slot.
    if (!pending) {
        if (io.MouseClicked[3])
            pending = act::Back{};
        else if (io.MouseClicked[4])
            pending = act::Forward{};
    }

    // 15. The one Action of this frame.
    if (pending) app.handle_action(std::move(*pending));
    app.settle_settings(ImGui::IsAnyItemActive());

    // 17. Diagnostics overlay (16, the close request, is read by the window loop).
    // The build time's average starts again from its first sample each time it is shown.
    if (app.perf_overlay)
        diagnostics_overlay(app, frame_start);
    else
        app.cpu_ms = 0;

    // A window whose content changed in this frame (a job's answer in a dialog) takes its new
    // size in the next one; a few frames in a row bound a layout that never settles.
    if (!ui::windows_settling())
        app.layout_settle_frames = 0;
    else if (app.layout_settle_frames++ < 4)
        app.request_repaint();

    // A field that started editing in this frame shows its selection and cursor in the next.
    if (ui::take_frame_request()) app.request_repaint();

    // Tab moves the keyboard focus among the widgets this frame drew.
    ui::move_focus_on_tab();
}

} // namespace twk
