// The Top items panel: the viewed folder's biggest children with swatch, name, size and a share
// bar; rows navigate like the chart.
#include "views/top_items_view.hpp"
#include "app/theme.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace twk {

namespace {

constexpr float swatch_size = 11;
constexpr float bar_height = 5;
constexpr float line_gap = 4; // vertical item spacing inside a row
constexpr float row_gap = 8;  // space after a row
constexpr float size_column = 92;
constexpr float min_name_box = 24;

void top_item_row(const TopItemRow& row, bool take_focus, std::optional<HoveredItem>& hover,
                  PendingAction& out, bool& entered_by_keyboard) {
    const ImGuiIO& io = ImGui::GetIO();
    const Palette& pal = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    const float height = line + line_gap + bar_height;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 end(p.x + width, p.y + height);

    ui::ScopedId id(row.key.c_str());
    // Pressed on the release of either button over the row, or by keyboard activation.
    const bool pressed = ImGui::InvisibleButton("##row", ImVec2(width, height),
                                                ImGuiButtonFlags_MouseButtonLeft |
                                                    ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool by_keyboard = ui::activated_by_keyboard();
    if (take_focus) {
        ImGuiContext& g = *GImGui;
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        g.NavDisableHighlight = false;
        g.NavDisableMouseHover = true;
    }
    const bool focused = ui::has_focus();
    ui::focus_stop();
    ui::focus_frame();
    const std::string shown = visible_name(row.label); // the name's bytes stay in the row
    ui::record(ui::Kind::Custom, shown);

    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddRectFilled(ImVec2(p.x - 6, p.y - 3), ImVec2(end.x + 6, end.y + 3),
                          ui::to_imgui(pal.row_tint), 4);
        hover = HoveredItem{row.name, row.size, row.is_dir};
    }

    // First line: swatch, name box, size at the right edge.
    const float swatch_y = p.y + (line - swatch_size) * 0.5f;
    dl->AddRectFilled(ImVec2(p.x, swatch_y), ImVec2(p.x + swatch_size, swatch_y + swatch_size),
                      ui::to_imgui(row.swatch), 2);
    const float name_x = p.x + swatch_size + ImGui::GetStyle().ItemSpacing.x;
    const float box = std::max(end.x - name_x - size_column, min_name_box);
    // Clipped at the row, not the line: "_" and other descenders hang below the line box.
    const bool cut = ui::ellipsis_text(dl, ImVec2(name_x, p.y), box, shown, end.y);
    if (cut && hovered && ui::hover_texts_shown() &&
        ImGui::IsMouseHoveringRect(ImVec2(name_x, p.y), ImVec2(name_x + box, p.y + line))) {
        ImGui::BeginTooltip();
        ui::label(shown);
        ImGui::EndTooltip();
    }
    ImFont* mono = ui::font(ui::FontStyle::Mono, ui::body_size);
    const float size_w = ui::text_width(row.size_label, ui::FontStyle::Mono, ui::body_size);
    dl->AddText(mono, ui::body_size, ImVec2(end.x - size_w, p.y + (line - ui::body_size) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_Text), row.size_label.c_str());

    // Second line: the share bar over a track.
    const float bar_y = p.y + line + line_gap;
    dl->AddRectFilled(ImVec2(p.x, bar_y), ImVec2(end.x, bar_y + bar_height),
                      ui::to_imgui(pal.border), 2);
    const float filled = width * row.share;
    if (filled > 0)
        dl->AddRectFilled(ImVec2(p.x, bar_y), ImVec2(p.x + filled, bar_y + bar_height),
                          ui::to_imgui(row.swatch), 2);

    ImGui::Dummy(ImVec2(0, row_gap));

    const ImVec2 centre((p.x + end.x) * 0.5f, (p.y + end.y) * 0.5f);
    if (focused && ui::menu_key_pressed()) {
        out = act::SelectItem{row.path, row.name, centre.x, centre.y};
    } else if (pressed && io.MouseReleased[1]) {
        ImVec2 at = ImGui::IsMousePosValid() ? io.MousePos : centre;
        out = act::SelectItem{row.path, row.name, at.x, at.y};
    } else if (pressed) {
        if (io.KeyCtrl) {
            out = act::RevealItem{row.path};
        } else {
            out = act::EnterFolder{row.path}; // the dispatcher enters only folders with children
            entered_by_keyboard = by_keyboard;
        }
    }
}

void top_items_list(TopItemsState& state, const IndexPath& viewed,
                    std::optional<HoveredItem>& hover, PendingAction& out) {
    const TopItems& items = *state.items;
    // The rows of the folder entered from the keyboard are here: the first one takes the focus.
    bool focus_first = false;
    if (state.focus_rows_of) {
        if (*state.focus_rows_of == viewed) {
            focus_first = true;
            state.focus_rows_of.reset();
        } else if (++state.focus_wait_frames > 2) {
            state.focus_rows_of.reset(); // not entered (a file, an empty folder)
        }
    }
    // Padding inside the scroll area leaves room for the hover highlight around the rows.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
    ImGui::BeginChild("##top_items_rows", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        const float pitch = ImGui::GetTextLineHeight() + line_gap + bar_height + row_gap;
        const ui::RowSpan span = ui::rows_in_view(static_cast<int>(items.rows.size()), pitch);
        for (int i = span.first; i < span.end; ++i) {
            const TopItemRow& row = items.rows[static_cast<std::size_t>(i)];
            bool entered_by_keyboard = false;
            top_item_row(row, focus_first && i == 0, hover, out, entered_by_keyboard);
            if (entered_by_keyboard) {
                state.focus_rows_of = row.path;
                state.focus_wait_frames = 0;
            }
        }
        ui::end_rows(span);
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
}

} // namespace

void top_items_panel(const Node& root, const IndexPath& viewed, u64 generation,
                     TopItemsState& state, std::optional<HoveredItem>& hover, PendingAction& out) {
    refresh_top_items(state, root, viewed, generation, palette().is_light);
    ui::space(6);
    ui::heading("Top items");
    if (!state.items) return; // a stale index path: nothing to list
    ui::label(state.items->total);
    ui::separator();
    top_items_list(state, viewed, hover, out);
}

} // namespace twk
