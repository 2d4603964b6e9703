// The Settings window's body: a column of five tabs and the selected tab's controls. It changes
// nothing itself; every control posts its Action.
#include "views/settings_window_view.hpp"
#include "app/appinfo.hpp"
#include "app/theme.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <cstdio>

namespace twk {

namespace {

// Draws the tab column first and the page second, so a tab clicked in a frame already decides
// which page that same frame shows. The inputs and the pending action are handed by reference down
// to the page and its row helpers. A control edits its copy in place and, once the user has
// changed it, posts the new value converted to the unit its action carries. Choosing a tab is the
// exception: it only changes the copy and posts nothing.
constexpr float tab_column_width = 170;
constexpr float tab_height = 28;
constexpr float number_field_width = 110;

// [SECTION] tabs

void settings_tab_button(SettingsTab& copy, SettingsTab index, std::string_view label) {
    // Taken before the button, which moves the cursor on; the fill and the text are painted back
    // at this position.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The toolkit asserts on an invisible button of zero width, so a column without room still
    // gets a width of 1.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // All tabs share the id "##tab"; the enum value as scope keeps their clicks and focus apart.
    ui::ScopedId id(static_cast<int>(index));
    const bool clicked = ImGui::InvisibleButton("##tab", ImVec2(width, tab_height));
    ui::focus_frame();
    // Read before the click is applied at the end, so in the frame of the click the tab still
    // paints as unselected.
    const bool selected = copy == index;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(p.x + width, p.y + tab_height);
    if (selected)
        dl->AddRectFilled(p, end, ImGui::GetColorU32(ImGuiCol_Header), 4);
    else if (ImGui::IsItemHovered())
        dl->AddRectFilled(p, end, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 4);
    const std::string text = ui::display(label);
    // The text is centred by its font size: (28 - 14) * 0.5 puts it 7 below the tab's top edge.
    dl->AddText(ui::font(ui::FontStyle::Regular, 14), 14,
                ImVec2(p.x + 10, p.y + (tab_height - 14) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
                text.c_str());
    // The button itself carries no text, so the label and the selected state are recorded by hand.
    ui::record(ui::Kind::Selectable, label, true, selected);
    if (clicked) copy = index;
}

void settings_tabs(SettingsTab& copy) {
    ui::space(4);
    for (SettingsTab tab : settings_tab_order)
        settings_tab_button(copy, tab, settings_tab_label(tab));
}

// [SECTION] controls

// A checkbox that posts `make(new value)` in the frame it is toggled.
template <class Make>
void setting_checkbox(std::string_view label, bool& copy, PendingAction& out, Make make,
                      const char* hover = nullptr) {
    // The checkbox has already written the new value into `copy` when `make` reads it.
    if (ui::checkbox(label, copy)) out = make(copy);
    if (hover) ui::hover_text(hover);
}

// A drag-number field over `value` kept within [min, max]. A stored value outside the range is
// shown limited to it, but only a change by the user reports true. `format` is the toolkit's
// printf-style display format.
bool number_field(const char* id, double& value, float speed, double min, double max,
                  const char* format) {
    if (!(value >= min)) value = min; // also catches not-a-number
    if (value > max) value = max;
    ImGui::SetNextItemWidth(number_field_width);
    // AlwaysClamp also limits a number typed in after Ctrl+click; without it the range would bind
    // only dragging.
    const bool changed = ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &min, &max,
                                           format, ImGuiSliderFlags_AlwaysClamp);
    ui::focus_stop();
    // The same format serves the field and this text, so it must consume exactly one double: "%.0f
    // %%" turns 85 into "85 %". A text over 63 characters is cut, still terminated.
    char shown[64];
    std::snprintf(shown, sizeof shown, format, value);
    ui::record(ui::Kind::Custom, shown);
    return changed;
}

// Takes the preference by value and leaves it alone: the highlighted button changes only when a
// later call passes another preference.
void theme_choice(ThemePref copy, PendingAction& out) {
    constexpr std::pair<const char*, ThemePref> choices[] = {
        {"System", ThemePref::System}, {"Light", ThemePref::Light}, {"Dark", ThemePref::Dark}};
    bool first = true;
    for (const auto& [label, pref] : choices) {
        if (!first) ui::same_line();
        first = false;
        // The selected one posts too: choosing it again is harmless and confirms it.
        if (ui::toggle_button(label, copy == pref))
            out = act::SetThemePreference{static_cast<u8>(pref)};
    }
}

// The field works in gigabytes and the action carries bytes. At a speed of 0.1 per pixel, dragging
// 10 pixels moves the limit by about 1 GB, and every frame in which the value changes posts again.
void snapshot_limit_row(double& gb, PendingAction& out) {
    ImGui::AlignTextToFramePadding();
    ui::label("Keep all snapshots under");
    ui::same_line();
    if (number_field("##snapshot_limit", gb, 0.1f, snapshot_gb_min, snapshot_gb_max, "%.2f GB"))
        out = act::SetSnapshotQuota{field_bytes(gb, bytes_per_gb)};
    ui::same_line();
    if (ui::button("Manage...")) out = act::OpenSnapshotManager{};
}

// The toolkit rounds a dragged value to what the format displays, so "%.0f MB" steps in whole
// megabytes before the conversion to bytes.
void dup_min_size_row(double& mb, PendingAction& out) {
    ImGui::AlignTextToFramePadding();
    ui::label("Ignore files under");
    ui::same_line();
    if (number_field("##dup_min_size", mb, 1.0f, min_dup_mb_min, min_dup_mb_max, "%.0f MB"))
        out = act::SetMinDuplicateSize{field_bytes(mb, bytes_per_mb)};
}

// Edited as a percentage but posted as the fraction that near_dup_fraction makes of it.
void near_dup_threshold_row(double& percent, PendingAction& out) {
    ImGui::AlignTextToFramePadding();
    ui::label("Near-duplicate folders match at");
    ui::same_line();
    if (number_field("##near_dup", percent, 1.0f, near_percent_min, near_percent_max, "%.0f %%"))
        out = act::SetNearDuplicateThreshold{near_dup_fraction(percent)};
}

// [SECTION] pages

void general_page(SettingsWindowInputs& in, PendingAction& out) {
    ui::strong("Appearance");
    ui::space(6);
    ui::label("Theme");
    ui::space(2);
    theme_choice(in.theme, out);
    ui::space(4);
    ui::weak(platform::host_words(host_text::system_theme_note));
    ui::space(12);
    ui::strong("Updates");
    ui::space(4);
    // Only this branch binds the checkbox to the stored preference. The other one draws a local
    // false and ignores the result, so the preference survives unchanged and no action is posted.
    if (in.checks_at_startup) {
        setting_checkbox(
            "Check for updates at startup", in.check_updates, out,
            [](bool on) { return act::SetCheckUpdates{on}; },
            "Looks for a newer release once per launch and downloads it in the background. An "
            "update only ever applies on the next start; nothing changes mid-session.");
    } else {
        // Shown as what happens: this build never checks, whatever is stored.
        bool never = false;
        ui::checkbox("Check for updates at startup", never, false);
        ui::hover_text("This build has no release key, so it never checks for updates by "
                       "itself and cannot install one.");
    }
    ui::space(4);
    ui::weak(fmt::format("You are on version {}.",
                         appinfo::value_or("version", appinfo::fallback_version)));
}

void change_tracking_page(SettingsWindowInputs& in, PendingAction& out) {
    ui::strong("Change tracking");
    ui::space(4);
    setting_checkbox("Save a snapshot each scan and show what changed", in.track_changes, out,
                     [](bool on) { return act::SetTrackChanges{on}; });
    ui::space(6);
    // Drawn whether or not tracking is on, so the limit and the snapshot manager stay reachable
    // for snapshots already saved.
    snapshot_limit_row(in.snapshot_gb, out);
}

// The four settings are independent here: neither checkbox hides or disables the other or the two
// number fields.
void duplicate_scan_page(SettingsWindowInputs& in, PendingAction& out) {
    ui::strong("Duplicate scan");
    ui::space(4);
    setting_checkbox("Quick scan (match by name + size, verify only when unsure)", in.quick_dup,
                     out, [](bool on) { return act::SetQuickDuplicateScan{on}; });
    setting_checkbox("Also list similar files (same name, close size)", in.approx_dup, out,
                     [](bool on) { return act::SetApproxDuplicates{on}; });
    ui::space(6);
    dup_min_size_row(in.min_dup_mb, out);
    near_dup_threshold_row(in.near_percent, out);
}

void diagnostics_page(SettingsWindowInputs& in, PendingAction& out) {
    ui::strong("Diagnostics");
    ui::space(4);
    setting_checkbox(
        "Show performance overlay (FPS, GPU, frame time)", in.perf_overlay, out,
        [](bool on) { return act::SetPerformanceOverlay{on}; }, "Also toggles with the F12 key.");
    ui::space(10);
    ui::label("Renderer");
    ui::space(2);
    ui::weak(in.renderer);
    // The scale is the horizontal framebuffer scale, so 2 shows as "2.00x". "MSAA 4x" is fixed
    // text, not read from the renderer, and must be edited if the sample count changes.
    ui::weak(fmt::format("DPI scale {:.2f}x   MSAA 4x", ImGui::GetIO().DisplayFramebufferScale.x));
}

void experimental_page(SettingsWindowInputs& in, PendingAction& out) {
    ui::strong("Experimental");
    ui::space(4);
    setting_checkbox(
        "Enable projects (Alpha)", in.enable_projects, out,
        [](bool on) { return act::SetEnableProjects{on}; },
        "Show the versioned-projects panel and tools. This feature is in alpha and off by "
        "default.");
    ui::space(4);
    ui::weak("Alpha features are unfinished and may change.");
}

void settings_page(SettingsWindowInputs& in, PendingAction& out) {
    ui::space(2);
    // There is no default, so a value without a case leaves the page blank. A new tab needs a case
    // here and an entry in settings_tab_order to get its button.
    switch (in.tab) {
    case SettingsTab::General:
        general_page(in, out);
        break;
    case SettingsTab::ChangeTracking:
        change_tracking_page(in, out);
        break;
    case SettingsTab::DuplicateScan:
        duplicate_scan_page(in, out);
        break;
    case SettingsTab::Diagnostics:
        diagnostics_page(in, out);
        break;
    case SettingsTab::Experimental:
        experimental_page(in, out);
        break;
    }
}

} // namespace

void settings_window(SettingsWindowInputs& copies, PendingAction& out) {
    // The tab column, a vertical line and the page side by side, all top-aligned and as tall as
    // the window's content area.
    ImGui::BeginChild("##settings_tabs", ImVec2(tab_column_width, 0), false);
    settings_tabs(copies.tab);
    // EndChild must be called whatever BeginChild returned, so the result is not tested.
    ImGui::EndChild();
    ImGui::SameLine();
    // A vertical separator is as tall as the current line, which SameLine has just set to the
    // height of the tab column. It has to stay between the two SameLine calls.
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // A size of 0 by 0 takes all the width and height left over beside the column.
    ImGui::BeginChild("##settings_page", ImVec2(0, 0), false);
    settings_page(copies, out);
    ImGui::EndChild();
}

} // namespace twk
