// App::update: the frame, in its fixed order: F12, palette, theme re-check, job polls, zoom
// transition, panels, selection menu, windows, notices, mouse Back/Forward, the one pending
// Action, the close request and the diagnostics overlay.
#include "platform/clock.hpp"
#include "scan/drive_list_view.hpp"
#include "scan/text.hpp"
#include "scan/what_changed_panel.hpp"
#include "scan/central_panel_view.hpp"
#include "shell/app.hpp"
#include "shell/keys.hpp"
#include "shell/side_panels.hpp"
#include "shell/theme.hpp"
#include "shell/theme_view.hpp"
#include "shell/top_bar.hpp"
#include "shell/ui.hpp"
#include "shell/views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace twk {

std::string renderer_text(const std::optional<RendererInfo>& info) {
    if (!info) return "renderer unavailable";
    return fmt::format("{}  [{} / {}]", info->adapter, info->backend, info->device_type);
}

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

    ui::begin_area("##diagnostics", ui::Anchor::TopLeft, ImVec2(8, 8), true);
    ui::text(diagnostics_text(f), {.size = 12.0f, .color = rgb(122, 231, 140)});
    ui::end_area();
    app.request_repaint();
}

} // namespace

void App::update() {
    frame_wants_repaint = false;
    repaint_after = -1;
    const ImGuiIO& io = ImGui::GetIO();

    // 1. F12
    if (ImGui::IsKeyPressed(key_f12, false)) perf_overlay = !perf_overlay;
    double frame_start = perf_overlay ? platform::monotonic_seconds() : 0.0;

    // 2-3. Palette, and the theme re-check at most once a second.
    set_palette(palette_for(is_light));
    double t = ImGui::GetTime();
    if (t - last_theme_check > 1.0) {
        last_theme_check = t;
        ThemePref pref = theme_pref_of(settings.theme_pref);
        bool wanted =
            pref == ThemePref::System ? services.system_prefers_light() : pref == ThemePref::Light;
        if (wanted != is_light) {
            is_light = wanted;
            apply_theme(imgui, wanted);
        }
    }

    // 4. Job polls.
    poll_jobs();

    // 5. Zoom transition.
    std::optional<std::pair<IndexPath, float>> zoom;
    if (zoom_anim) {
        double progress = (services.now() - zoom_anim->started) / zoom_seconds;
        if (progress >= 1.0) {
            zoom_anim.reset();
        } else {
            double eased = 1.0 - std::pow(1.0 - std::max(progress, 0.0), 3.0);
            zoom = std::pair{zoom_anim->from, static_cast<float>(eased)};
            request_repaint();
        }
    }

    // 6. The pending slot, and the address bar's edit text lent to the top bar.
    PendingAction pending;
    std::optional<std::string> lent_edit = std::move(address_edit);
    address_edit.reset();
    bool lent_editing = address_editing;

    // 7. Entering or leaving the home page.
    bool home = std::holds_alternative<page::Home>(page);
    if (home != on_home) {
        show_projects = home && settings.enable_projects;
        on_home = home;
        if (home) refresh_recent_exists();
    }

    // 8. Panels.
    std::optional<HoveredItem> hover_slot;
    ui::begin_layout();
    {
        TopBarInputs bar{.page = page,
                         .show_old_big = show_old_big,
                         .show_activity = show_activity,
                         .show_git = show_git,
                         .show_duplicates = show_duplicates,
                         .show_projects = show_projects,
                         .enable_projects = settings.enable_projects,
                         .address_edit = lent_edit,
                         .address_editing = lent_editing};
        if (auto* r = std::get_if<DupsRunning>(&dups)) bar.dups_folder = r->label;
        if (auto* d = std::get_if<DupsDone>(&dups)) bar.dups_folder = d->label;
        bar.has_dups = !std::holds_alternative<std::monostate>(dups);
        if (project_job) bar.project_job_folder = project_job->folder;
        bar.back_empty = back_stack.empty();
        bar.forward_empty = forward_stack.empty();
        bar.update = update_state->copy();
        bar.pick_folder = services.pick_folder;
        bar.open_url = services.open_url;
        float bar_height = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2 + 8;
        ui::begin_panel({.id = "##top_bar", .side = ui::Side::Top, .default_size = bar_height});
        top_panel(bar, pending);
        ui::end_panel();
    }
    ui::begin_panel({.id = "##status_bar", .side = ui::Side::Bottom});
    status_bar(page, hovered);
    ui::end_panel();
    if (auto* v = std::get_if<page::ScanView>(&page)) {
        const Node* listed_tree = &v->tree;
        if (auto* g = std::get_if<GitDone>(&git); g && show_git) listed_tree = &g->analysis.tree;
        ui::begin_panel(top_items_panel_spec());
        top_items_panel(*listed_tree, v->index_path, tree_generation, top_items_state, hover_slot,
                        pending);
        ui::end_panel();
    }
    if (home) {
        std::vector<fs::path> listed = services.list_drives();
        if (!listed.empty()) {
            double now = ImGui::GetTime();
            if (drive_info_at == 0 || now - drive_info_at > drive_refresh_seconds) {
                drive_refresher.refresh(listed);
                drive_info_at = now;
            }
            drive_info = drive_refresher.drive_info(listed);
            ui::begin_panel({.id = "##drives", .side = ui::Side::Left, .default_size = 254});
            drive_list_panel(listed, drive_info, pending);
            ui::end_panel();
        }
    }
    if (auto* v = std::get_if<page::ScanView>(&page)) {
        if (show_old_big) {
            u64 now = unix_now();
            OldBigList list = old_and_big_list(v->tree, v->index_path, now);
            ui::begin_panel(old_and_big_panel_spec());
            old_and_big_panel(list, now, v->tree, pending);
            ui::end_panel();
        }
        if (show_activity && v->changes) {
            ui::begin_panel({.id = "##what_changed",
                             .side = ui::Side::Right,
                             .default_size = 380,
                             .min_size = 280,
                             .max_size = 640,
                             .resizable = true});
            what_changed_panel(*v->changes, use_ignore_files, v->snapshots, v->tree, pending);
            ui::end_panel();
        }
    }
    ui::begin_central_panel("##central");
    std::optional<ChartTransition> transition;
    if (zoom) transition = ChartTransition{std::move(zoom->first), zoom->second};
    central_panel(page, show_activity, git, show_git, git_size_limit, recent, recent_exists,
                  show_duplicates, *this, project_view, transition, chart_view, hover_slot,
                  pending);
    ui::end_central_panel();

    // 9.
    hovered = std::move(hover_slot);
    address_edit = std::move(lent_edit);
    address_editing = lent_editing;

    // 10-11. Selection menu, windows.
    selection_menu(*this, pending);
    draw_windows(*this, pending);

    // 13. Job overlays.
    if (baseline_load) {
        ui::begin_area("##baseline_notice", ui::Anchor::Center, ImVec2(0, 0));
        loading_snapshot_notice();
        ui::end_area();
        request_repaint();
    }
    if (post_scan_job) {
        ui::begin_area("##saving_notice", ui::Anchor::BottomCenter, ImVec2(0, 48));
        saving_snapshot_notice();
        ui::end_area();
        request_repaint();
    }

    // 14. Mouse Back and Forward, only into an empty slot.
    if (!pending) {
        if (io.MouseClicked[3])
            pending = act::Back{};
        else if (io.MouseClicked[4])
            pending = act::Forward{};
    }

    // 15. The one Action of this frame.
    if (pending) handle_action(std::move(*pending));

    // 17. Diagnostics overlay (16, the close request, is read by the window loop).
    if (perf_overlay) diagnostics_overlay(*this, frame_start);
}

} // namespace twk
