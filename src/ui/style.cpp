// The toolkit style of each look: the toolkit's own light or dark colours with the program's
// changes on top.
#include "ui/style.hpp"

#include "app/theme.hpp"
#include "ui/ui.hpp"

#include <imgui.h>

namespace twk {

void apply_theme(ImGuiContext* ctx, bool light) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    Palette p = palette_for(light);
    set_palette(p);

    ImGuiStyle& style = ImGui::GetStyle();
    if (light)
        ImGui::StyleColorsLight(&style);
    else
        ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    auto col = [](u8 r, u8 g, u8 b) { return ui::to_imgui_vec(rgb(r, g, b)); };

    style.WindowBorderSize = 1.0f;
    c[ImGuiCol_Border] = light ? col(214, 214, 214) : col(52, 52, 52);
    c[ImGuiCol_FrameBg] = light ? col(232, 234, 238) : col(18, 19, 23);
    c[ImGuiCol_WindowBg] = light ? col(255, 255, 255) : col(33, 35, 41);
    c[ImGuiCol_PopupBg] = c[ImGuiCol_WindowBg];
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_MenuBarBg] = light ? col(243, 244, 247) : col(24, 25, 29);
    Rgba selection = p.accent;
    selection.a = 114; // straight alpha: the toolkit blends it as given
    c[ImGuiCol_TextSelectedBg] = ImGui::ColorConvertU32ToFloat4(
        IM_COL32(selection.r, selection.g, selection.b, selection.a));
    c[ImGuiCol_Header] = c[ImGuiCol_TextSelectedBg];
    c[ImGuiCol_NavHighlight] = ui::to_imgui_vec(p.accent);
    c[ImGuiCol_CheckMark] = ui::to_imgui_vec(p.accent);
    c[ImGuiCol_Text] = ui::to_imgui_vec(p.text);
    c[ImGuiCol_TextDisabled] = ui::to_imgui_vec(p.text_muted);

    style.FrameRounding = 5.0f;
    style.GrabRounding = 5.0f;
    style.PopupRounding = 5.0f;
    style.TabRounding = 5.0f;
    style.ChildRounding = 5.0f;
    style.WindowRounding = 5.0f;

    // Solid bars with a handle at least 12 long. The toolkit insets the handle by 3 points on
    // each side of the bar, so a bar of 12 draws the handle 6 wide. The handle always shows
    // when the list can scroll, quiet at rest (stronger while the pointer is over the panel that
    // holds the list, ui::scroll_handle_colour), and stronger over the bar and while dragged; the
    // track stays clear.
    style.ScrollbarSize = 12.0f;
    style.ScrollbarRounding = 3.0f;
    style.GrabMinSize = 12.0f;
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    ImVec4 handle = ui::to_imgui_vec(p.border_strong);
    handle.w = ui::scroll_handle_rest;
    c[ImGuiCol_ScrollbarGrab] = handle;
    handle.w = 0.85f;
    c[ImGuiCol_ScrollbarGrabHovered] = handle;
    handle.w = 1.0f;
    c[ImGuiCol_ScrollbarGrabActive] = handle;

    ImGui::SetCurrentContext(previous);
}

} // namespace twk
