// Progress screens: a centred column of title, subject, bar, counters, elapsed time and Cancel.
#include "views/progress_view.hpp"

#include "core/paths.hpp"
#include "core/progress.hpp"
#include "ui/ui.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <string>

namespace twk {

namespace {

// Draws the screens of long-running work. scan_progress and project_job_progress each fill a
// Screen and pass it to progress_screen, which lays it out from top to bottom and reports a click
// on Cancel. The caller then posts its own cancel action, so the shared layout knows nothing of
// the job. busy_bar keeps no state: its moving block is worked out from the time passed in.
bool centred_button(std::string_view label) {
    ui::align_center(ui::text_width(label) + 2 * ImGui::GetStyle().FramePadding.x);
    return ui::button(label);
}

// Holds just what differs between the two screens; the colours, the bar width and the other gaps
// are fixed in progress_screen.
struct Screen {
    std::string title;
    float title_size = 0;
    std::string subject;
    float space_below_bar = 0;
    ProgressFigures figures;
};

// The layout both screens share; true when Cancel was clicked.
bool progress_screen(const Screen& s, const Palette& pal, bool cancelling = false) {
    // The gap is 30% of the height still free, so a panel with 600 points left starts its title
    // 180 down.
    ui::space(0.3f * ImGui::GetContentRegionAvail().y);
    ui::centred_text(s.title,
                     {.style = ui::FontStyle::Bold, .size = s.title_size, .color = pal.text});
    ui::space(4);
    ui::centred_text(s.subject, {.color = pal.text_muted});
    ui::space(18);
    ui::align_center(progress_bar_width);
    // Without a fraction there is nothing to measure against, so the endless bar is drawn; an
    // estimate is shown only beside a real fraction.
    if (s.figures.fraction) {
        ui::progress_bar(*s.figures.fraction, progress_bar_width);
        if (s.figures.estimate) {
            ui::space(4);
            ui::centred_text(*s.figures.estimate, {.color = pal.text_muted});
        }
    } else {
        busy_bar(progress_bar_width, ImGui::GetTime(), pal);
    }
    ui::space(s.space_below_bar);
    ui::centred_text(s.figures.counters, {});
    ui::centred_text(s.figures.elapsed, {.color = pal.text_muted});
    ui::space(16);
    // The disabled button is centred by its own, longer label. Returning false keeps the cancel
    // action from being posted again while the job winds down.
    if (cancelling) {
        const std::string_view label = "Cancelling...";
        ui::align_center(ui::text_width(label) + 2 * ImGui::GetStyle().FramePadding.x);
        (void)ui::button(label, {.enabled = false});
        return false;
    }
    return centred_button("Cancel");
}

} // namespace

void busy_bar(float width, double time, const Palette& pal) {
    // The Dummy takes the space from the layout, and the two corners are read from it as the last
    // item, so no other item may come between.
    ImGui::Dummy(ImVec2(width, 8.0f));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, ui::to_imgui(pal.border), 4.0f);
    // When there is no block for this moment, only the track is drawn.
    if (std::optional<BarSpan> block = busy_bar_block(min.x, max.x, time))
        dl->AddRectFilled(ImVec2(block->left, min.y), ImVec2(block->right, max.y),
                          ui::to_imgui(pal.accent), 4.0f);
    // Draw list shapes are not items, so the Dummy is still the last item here.
    ui::record(ui::Kind::Custom, "busy bar");
}

void scan_progress(const std::filesystem::path& path, std::optional<u64> expected_bytes, u64 files,
                   u64 bytes, float elapsed, const Palette& pal, PendingAction& out) {
    const Screen s{.title = "Scanning...",
                   .title_size = 26,
                   .subject = path_text(path),
                   .space_below_bar = 16,
                   .figures = scan_progress_figures(expected_bytes, files, bytes, elapsed)};
    if (progress_screen(s, pal)) out = act::CancelScan{};
}

void project_job_progress(std::string_view label, std::optional<u64> total,
                          std::string_view project_name, u64 files, u64 bytes, float elapsed,
                          bool cancelling, const Palette& pal, PendingAction& out) {
    // The label comes without dots: "Archiving" becomes "Archiving...".
    const Screen s{.title = fmt::format("{}...", label),
                   .title_size = 24,
                   .subject = std::string(project_name),
                   .space_below_bar = 14,
                   .figures = project_progress_figures(total, files, bytes, elapsed)};
    if (progress_screen(s, pal, cancelling)) out = act::CancelProjectJob{};
}

} // namespace twk
