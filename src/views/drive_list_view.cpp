// Drive cards: root and label, a usage bar coloured by fullness, free and total space.
#include "views/drive_list_view.hpp"

#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

// Draws one clickable card per drive and posts a scan of the drive whose card is clicked.
// drive_list_panel looks up each root's figures and passes them to drive_card, which turns them
// into a bar through used_fraction and usage_bar_colour. A card lays out its text first, then
// measures it, and only then places the click target and the background, so its steps cannot be
// reordered freely.
Rgba usage_bar_colour(float fraction) {
    if (fraction >= 0.9f) return rgb(224, 90, 90);
    if (fraction >= 0.75f) return rgb(228, 170, 72);
    return rgb(90, 184, 142);
}

float used_fraction(u64 total, u64 free) {
    if (total == 0) return 0.0f;
    // More free than total counts as nothing used, since the unsigned subtraction would wrap to a
    // huge number. A total of 500 with 125 free gives 375 / 500 = 0.75, which is already the
    // middle colour.
    u64 used = free > total ? 0 : total - free;
    return std::min(static_cast<float>(used) / static_cast<float>(total), 1.0f);
}

bool drive_card(const std::filesystem::path& root, const DriveInfo& info) {
    const Palette& p = palette();
    float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 top = ImGui::GetCursorScreenPos();
    // The text goes into channel 1 and the background into channel 0 at the end, because the
    // card's height is known only after its contents are drawn.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);

    ImGui::BeginGroup();
    ImGui::Indent(13);
    ui::space(11);
    // A long mount point is cut at the card's edge (with the label beside it, when there is
    // one); the whole path shows on hover.
    const std::string title = fmt::format("\U0001F5B4  {}", path_text(root));
    const std::string label = ellipsize_end(info.label, 14);
    const float room = std::max(width - 26, 1.0f);
    const float label_w = label.empty()
                              ? 0.0f
                              : ui::text_width(label, ui::FontStyle::Regular, ui::body_size) +
                                    ImGui::GetStyle().ItemSpacing.x;
    const float title_w = ui::text_width(title, ui::FontStyle::Bold, 17);
    // The title gives way to the label but keeps at least half the room. With a room of 200, a
    // label of 60 leaves the title 140, while a label of 120 leaves it 100 rather than 80.
    const float title_room = std::max(room - label_w, room * 0.5f);
    if (title_w <= title_room) {
        ui::text(title, {.style = ui::FontStyle::Bold, .size = 17, .color = p.text});
    } else {
        ui::ScopedFont f(ui::FontStyle::Bold, 17);
        ui::ScopedStyleColor c(ImGuiCol_Text, p.text);
        ImGui::Dummy(ImVec2(title_room, ImGui::GetTextLineHeight()));
        const ImVec2 at = ImGui::GetItemRectMin();
        ui::ellipsis_text(dl, at, title_room, title);
        if (ImGui::IsMouseHoveringRect(at, ImGui::GetItemRectMax()) && ui::hover_texts_shown() &&
            ImGui::IsWindowHovered()) {
            ImGui::BeginTooltip();
            ui::label(path_text(root));
            ImGui::EndTooltip();
        }
    }
    // The label is dropped when it does not fit beside the title as drawn: in a room of 200, a
    // title cut to 100 leaves no place for a label of 120. label_w already includes the gap that
    // SameLine adds.
    if (!label.empty() && label_w <= room - std::min(title_w, title_room)) {
        ImGui::SameLine();
        ui::label_colored(label, p.text_muted);
    }
    ui::space(9);
    float bar_w = std::max(width - 26, 0.0f);
    ImVec2 bar = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(bar_w, 8));
    float fraction = used_fraction(info.total, info.free);
    dl->AddRectFilled(bar, ImVec2(bar.x + bar_w, bar.y + 8), ui::to_imgui(p.border), 4);
    if (fraction > 0)
        dl->AddRectFilled(bar, ImVec2(bar.x + bar_w * fraction, bar.y + 8),
                          ui::to_imgui(usage_bar_colour(fraction)), 4);
    ui::space(7);
    if (info.total > 0) {
        ui::text(fmt::format("{} free", size_text(info.free)), {.size = 12.5f, .color = p.text});
        ImGui::SameLine();
        ui::text(fmt::format("of {}", size_text(info.total)),
                 {.size = 12.5f, .color = p.text_muted});
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ui::text("click to scan", {.size = 12.5f});
        ImGui::PopStyleColor();
    }
    ui::space(12);
    ImGui::Unindent(13);
    ImGui::EndGroup();

    float height = ImGui::GetItemRectMax().y - top.y;
    // The button is laid over the finished card from its top corner, which also moves the cursor
    // below the card again. Its sides are at least 1 because ImGui asserts on an invisible button
    // of zero size.
    ImGui::SetCursorScreenPos(top);
    ImGui::PushID(root.c_str());
    bool clicked =
        ImGui::InvisibleButton("##card", ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)));
    bool hovered = ImGui::IsItemHovered();
    ui::focus_frame();
    ImGui::PopID();
    ui::record(ui::Kind::Button, fmt::format("\U0001F5B4  {}", path_text(root)));
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, ImVec2(top.x + width, top.y + height),
                      ui::to_imgui(hovered ? p.surface_raised : p.surface), 8);
    dl->ChannelsMerge();
    return clicked;
}

void drive_list_panel(std::span<const std::filesystem::path> drives, const DriveInfoMap& info,
                      PendingAction& out) {
    ui::space(12);
    ui::label_colored("  SCAN A DRIVE", palette().text_muted);
    ui::space(8);
    ImGui::BeginChild("##drive_cards", ImVec2(0, 0), false);
    for (const std::filesystem::path& root : drives) {
        auto it = info.find(root);
        // A drive with no figures yet still gets a card: a total of 0 draws an empty bar and
        // "click to scan".
        DriveInfo none{root, "", 0, 0};
        if (drive_card(root, it == info.end() ? none : it->second)) out = act::ScanFolder{root};
        ui::space(8);
    }
    ImGui::EndChild();
}

} // namespace twk
