// The Old & big panel: big files untouched for a year under the viewed folder, with their size,
// age and place, and buttons to move one to the Trash or reveal it.
#include "views/old_big_view.hpp"
#include "app/app.hpp"
#include "app/theme.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

namespace twk {

namespace {

constexpr float small_size = 11;
constexpr float row_inset = 16; // rows are this much narrower than the scroll area

float button_width(std::string_view label) {
    return ui::text_width(label) + ImGui::GetStyle().FramePadding.x * 2;
}

void old_big_row(const OldBigItem& item, std::size_t index, u64 now, const Node& root, float width,
                 bool names_from_snapshot, PendingAction& out) {
    const OldBigRowText t = old_big_row_text(root, item, now);
    // The place below the root is unique per file and survives removals that shift positions.
    const std::string key = t.where.empty() ? fmt::format("#{}", index) : t.where;
    ui::ScopedId id(key.c_str());

    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float first = ImGui::GetFrameHeight();
    const float second = ui::font(ui::FontStyle::Regular, small_size)->FontSize;
    const ImVec2 end(p.x + width, p.y + first + style.ItemSpacing.y + second);
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(p, end, false))
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x - 4, p.y - 2),
                                                  ImVec2(end.x + 4, end.y + 2),
                                                  ui::to_imgui(palette().row_tint), 4);

    // First line: size, age, and at the right end the two buttons.
    ImGui::AlignTextToFramePadding();
    ui::monospace(t.size);
    ui::same_line();
    ui::weak(t.age);
    const float recycle_w = button_width("\U0001F5D1");
    const float reveal_w = button_width("\U0001F4C2");
    const float reveal_x = end.x - recycle_w - style.ItemSpacing.x - reveal_w;
    ui::same_line();
    ImGui::SetCursorScreenPos(ImVec2(std::max(reveal_x, ImGui::GetCursorScreenPos().x), p.y));
    const bool offered = !names_from_snapshot || !lossy_name_along(root, item.path);
    if (ui::button("\U0001F4C2##reveal",
                   {.enabled = offered, .hover_text = offered ? "Reveal" : wait_for_rescan_text}))
        out = act::RevealItem{item.path};
    ui::same_line();
    const std::string recycle_hover = platform::host_words(host_text::recycle_button);
    if (ui::button("\U0001F5D1##recycle",
                   {.enabled = offered,
                    .hover_text = offered ? recycle_hover.c_str() : wait_for_rescan_text}))
        out = act::AskRecycle{item.path};

    // Second line: where the file lies, cut at the end when it does not fit.
    {
        ui::ScopedFont f(ui::FontStyle::Regular, small_size);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(width, second));
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ui::ellipsis_text(ImGui::GetWindowDrawList(), at, width, visible_name(t.where));
        ImGui::PopStyleColor();
    }
    ui::space(6);
}

} // namespace

void old_and_big_panel(const OldBigList& list, u64 now, const Node& root, PendingAction& out,
                       bool names_from_snapshot) {
    ui::space(6);
    ui::heading("Old & big");
    ui::same_line();
    ui::align_right(button_width("\u00d7"));
    if (ui::button("\u00d7##hide_old_big", {.hover_text = "Hide panel"}))
        out = act::ToggleOldBigPanel{};
    ui::wrapped(old_big_summary(list));
    ui::separator();
    if (list.items.empty()) {
        ui::wrapped("Nothing here fits. Try a bigger folder, or lower the threshold in the code.");
        return;
    }

    // Padding inside the scroll area leaves room for the hover highlight around the rows.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
    ImGui::BeginChild("##old_big_rows", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    const float width = std::max(ImGui::GetContentRegionAvail().x - row_inset, 1.0f);
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(list.items.size()));
    while (clip.Step())
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i)
            old_big_row(list.items[static_cast<std::size_t>(i)], static_cast<std::size_t>(i), now,
                        root, width, names_from_snapshot, out);
    ImGui::EndChild();
}

} // namespace twk
