// The Git changes panel.
#include "views/git_panel_view.hpp"

#include "app/theme.hpp"
#include "core/text.hpp"
#include "git/git_panel_rows.hpp"
#include "scan/sunburst.hpp"
#include "views/progress_view.hpp"
#include "views/views.hpp"

#include <algorithm>

namespace twk {

namespace {

constexpr float small_size = 12.0f;

void small_weak(std::string_view t) {
    ui::text(t, {.size = small_size, .color = palette().text_muted});
}

} // namespace

// The icon is painted through the window's draw list, which takes no room in the layout, so the
// Dummy first reserves its 18 by 22 points. Without it the SameLine below would have no icon slot
// to continue from and the title would land on the icon.
void git_panel_heading(PendingAction& out) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(18, 22));
    const ImVec2 end(at.x + 18, at.y + 22);
    ui::draw_branch_icon(ImGui::GetWindowDrawList(), at, end, ImGui::GetColorU32(ImGuiCol_Text));
    ui::record_rect(ui::Kind::Custom, "branch icon", at, end);
    ImGui::SameLine();
    ui::heading("Git changes");
    ImGui::SameLine();
    const float w = ImGui::GetFrameHeight();
    // The button's width has to be known before the cursor moves right, so both use the frame
    // height, which also makes the button roughly square.
    ui::align_right(w);
    if (ui::button("\u00d7##hide_git", {.min_size = ImVec2(w, 0), .hover_text = "Hide panel"}))
        out = act::ToggleGitPanel{};
}

// The limit is passed by value: a preset chosen here is only posted to `out`, and the new figure
// shows once that Action has been handled and the panel is drawn again.
void git_size_limit_picker(const GitState& git, u64 size_limit, PendingAction& out) {
    ImGui::AlignTextToFramePadding();
    small_weak("File size limit");
    ImGui::SameLine();
    if (ui::begin_combo("##git_size_limit_panel", size_text(size_limit), 110)) {
        git_size_limit_presets(size_limit, out);
        ui::end_combo();
    }
    if (git_shows_azure_note(git)) {
        ImGui::SameLine();
        ui::weak("Azure push cap: 5 GB");
        ui::hover_text("Detected from the repository remote. This is the total push-size cap, "
                       "not a per-file limit.");
    }
}

// The mark and the size keep their full width and the path gets the rest. With width 400, a path
// starting 20 points in and a size 50 wide, the path gets 400 - 50 - 12 - 20 = 318 points, and
// never less than 20.
void git_change_row(const GitChange& change, u64 size_limit, float width) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ui::text(git_change_mark(change.kind),
             {.style = ui::FontStyle::Mono, .color = git_size_color(change.size, size_limit)});
    ImGui::SameLine();
    const std::string size = size_text(change.size);
    const float size_w = ui::text_width(size);
    const ImVec2 path_at = ImGui::GetCursorScreenPos();
    const float path_w = std::max(start.x + width - size_w - 12 - path_at.x, 20.0f);
    ui::ellipsis_text(ImGui::GetWindowDrawList(), path_at, path_w, git_row_path(change));
    // Gives the path its place in the layout, so that the size can follow on the same line and the
    // caller's group covers it.
    ImGui::Dummy(ImVec2(path_w, ImGui::GetTextLineHeight()));
    ImGui::SameLine();
    const float size_x = start.x + width - size_w;
    // The cursor only moves right. When the path is held at its 20-point minimum, the cursor may
    // already be past size_x, and going back would draw the size over the path.
    if (size_x > ImGui::GetCursorScreenPos().x)
        ImGui::SetCursorScreenPos(ImVec2(size_x, ImGui::GetCursorScreenPos().y));
    ui::weak(size);
}

void git_changes_list(const GitAnalysis& analysis, u64 size_limit, PendingAction& out) {
    const std::span<const GitChange> rows = git_listed_changes(analysis);
    const Palette& p = palette();
    // One line per row: the taller of the mark's and the path's fonts.
    const float line = std::max(ui::font(ui::FontStyle::Mono)->FontSize, ImGui::GetFontSize());
    // Only the rows of this span are submitted, so the height passed here has to match what
    // git_change_row lays out; otherwise the drawn rows drift from the scroll position.
    const ui::RowSpan span =
        ui::rows_in_view(static_cast<int>(rows.size()), line + ImGui::GetStyle().ItemSpacing.y);
    {
        for (int i = span.first; i < span.end; ++i) {
            const GitChange& c = rows[static_cast<std::size_t>(i)];
            ui::ScopedId id(i);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // The highlight goes into the lower channel, behind the row drawn above it.
            dl->ChannelsSplit(2);
            dl->ChannelsSetCurrent(1);
            // The 4 points left free hold the highlight, which reaches 3 points beyond the row's
            // right edge.
            const float width = std::max(ImGui::GetContentRegionAvail().x - 4, 40.0f);
            // The group turns the row's pieces into one item, whose rectangle then gives the
            // height of the click area.
            ImGui::BeginGroup();
            git_change_row(c, size_limit, width);
            ImGui::EndGroup();
            const ImVec2 a = ImGui::GetItemRectMin();
            const ImVec2 b(a.x + width, ImGui::GetItemRectMax().y);
            // Back to the row's start, so the button lies over the finished content. It is then
            // the last item, which the focus and hover calls below refer to.
            ImGui::SetCursorScreenPos(a);
            const bool clicked = ImGui::InvisibleButton("##row", ImVec2(b.x - a.x, b.y - a.y));
            ui::focus_stop();
            ui::focus_frame();
            ui::record_rect(ui::Kind::Selectable, c.path, a, b);
            dl->ChannelsSetCurrent(0);
            if (ImGui::IsItemHovered()) {
                dl->AddRectFilled(ImVec2(a.x - 3, a.y - 1), ImVec2(b.x + 3, b.y + 1),
                                  ui::to_imgui(p.row_tint), 4);
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ui::hover_text("Focus its folder in the sunburst");
            }
            // ImGui does not nest channel splits on one draw list, so each row merges before the
            // next one splits.
            dl->ChannelsMerge();
            if (clicked) out = act::EnterFolder{git_row_folder(c)};
        }
    }
    ui::end_rows(span);
}

// The heading and the limit picker come before the state checks, so the panel can be hidden and
// the limit changed in every state. Each unfinished or failed state then returns early, leaving
// the list to a successful analysis.
void git_panel(const GitState& git, u64 size_limit, double now, PendingAction& out) {
    ui::space(6);
    git_panel_heading(out);
    if (const std::filesystem::path* folder = git_folder(git)) small_weak(git_folder_line(*folder));
    git_size_limit_picker(git, size_limit, out);
    ui::space(6);

    if (std::holds_alternative<std::monostate>(git)) {
        ui::label("Git analysis was interrupted.");
        return;
    }
    if (auto* r = std::get_if<GitRunning>(&git)) {
        ui::spinner(16);
        ImGui::SameLine();
        ui::label("Reading repository status...");
        busy_bar(std::min(ImGui::GetContentRegionAvail().x, 380.0f), ImGui::GetTime(), palette());
        small_weak(git_running_note(now - r->started));
        return;
    }
    // std::get throws for another alternative, so the returns above must cover every state but
    // GitDone.
    const GitAnalysis& analysis = std::get<GitDone>(git).analysis;
    if (analysis.error) {
        ui::label_colored(*analysis.error, text_colours(palette().is_light).error);
        return;
    }
    // The over-limit count is worked out from size_limit at each draw, as the row colours are, so
    // the two agree.
    ui::strong(git_counts_text(analysis.uncommitted, git_over_limit(analysis, size_limit)));
    small_weak("green below 75% · amber near · red at/over");
    ui::separator();
    // The child scrolls on its own, keeping the counts and the picker in place. EndChild is due
    // whatever BeginChild returns.
    ImGui::BeginChild("##git_list", ImVec2(0, 0), false);
    git_changes_list(analysis, size_limit, out);
    ImGui::EndChild();
}

} // namespace twk
