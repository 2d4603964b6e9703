// The update notice area: anchored 12 points in from the bottom-right corner, above panels and
// windows, in the toolkit's pop-up frame; one of five contents.
#include "views/update_notice_view.hpp"

#include "ui/ui.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace twk {

namespace {

// Pins one small auto-sized window to the bottom-right corner and rebuilds it every frame from the
// plan. update_notice places and styles the window, then passes the body to one function per kind
// of notice. Those only lay out widgets, and just the ready body reports back, through the pending
// action and the dismissed flag. The one thing remembered between frames is a hash of the last
// content, kept in the window's own ImGui storage, and a change in it makes the function return
// true.
constexpr float corner_inset = 12.0f;
constexpr float min_width = 240.0f;
constexpr float wrap_width = 380.0f;

void show_update_checking() {
    ui::spinner();
    ImGui::SameLine();
    ui::label("Checking for updates...");
}

void show_update_downloading(std::string_view version) {
    ui::spinner();
    ImGui::SameLine();
    ui::label(fmt::format("Downloading Tarnwick {}...", version));
}

void show_update_up_to_date(std::string_view running_version) {
    ui::label(fmt::format("You are on the latest version ({}).", running_version));
}

void show_update_failed(std::string_view message) {
    ui::strong("Update check failed");
    // Wrap positions are window coordinates, so the cursor's x is added to get 380 points of text.
    // A window that sizes itself to its content has no width of its own to wrap at.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ui::label(message);
    ImGui::PopTextWrapPos();
}

// "Later" leaves the pending action alone, and the flag is never set back to false here.
void update_ready_buttons(PendingAction& out, bool& dismissed) {
    if (ui::button("Restart now")) out = act::RestartToUpdate{};
    ImGui::SameLine();
    if (ui::button("Later")) dismissed = true;
}

void show_update_ready(std::string_view version, PendingAction& out, bool& dismissed) {
    ui::strong(fmt::format("Tarnwick {} is downloaded and ready.", version));
    ui::label("It becomes active the next time the app starts.");
    ImGui::Dummy(ImVec2(0, 6));
    update_ready_buttons(out, dismissed);
}

} // namespace

bool update_notice(const NoticePlan& plan, std::string_view running_version, bool& ready_dismissed,
                   PendingAction& out) {
    // The stored hash survives this early return, so a notice that comes back with the same text
    // is caught by IsWindowAppearing instead.
    if (plan.notice == UpdateNotice::None) return false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Above the status bar, which the frame drew before: the bottom of what it left.
    const float bottom = std::min(vp->WorkPos.y + vp->WorkSize.y, ui::central_max().y);
    // The pivot (1, 1) puts the window's bottom-right corner at this point, so it grows up and
    // left. A work area from 0 to 1280 puts the right edge at 1268.
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x - corner_inset, bottom - corner_inset),
        ImGuiCond_Always, ImVec2(1, 1));
    // Begin reads these three values, so they are pushed before it and popped right after, which
    // keeps them off the contents.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration |
                                   ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::Begin("##update_notice", nullptr, flags);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    // Repeated every frame because focusing another window raises that one. This changes the
    // drawing order and leaves the focus where it was.
    ImGui::BringWindowToDisplayFront(area);
    // What the area showed last, kept with the area itself.
    const ImGuiID shown_key = ImGui::GetID("##shown");
    // The notice kind seeds the hash, so two kinds with the same text still count as different
    // content.
    const int shown = static_cast<int>(
        ImHashStr(plan.text.data(), plan.text.size(), static_cast<ImGuiID>(plan.notice)));
    // Must be read before SetInt below overwrites the old hash.
    const bool settling =
        ImGui::IsWindowAppearing() || area->StateStorage.GetInt(shown_key) != shown;
    area->StateStorage.SetInt(shown_key, shown);
    // A zero-height item that holds the window at least 240 points wide for short texts.
    ImGui::Dummy(ImVec2(min_width, 0));
    switch (plan.notice) {
    case UpdateNotice::None:
        break;
    case UpdateNotice::Checking:
        show_update_checking();
        break;
    case UpdateNotice::Downloading:
        show_update_downloading(plan.text);
        break;
    case UpdateNotice::UpToDate:
        show_update_up_to_date(running_version);
        break;
    case UpdateNotice::Failed:
        show_update_failed(plan.text);
        break;
    case UpdateNotice::Ready:
        show_update_ready(plan.text, out, ready_dismissed);
        break;
    }
    ImGui::End();
    return settling;
}

} // namespace twk
