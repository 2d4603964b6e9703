// Shared widgets: the pop-up action menu (and the selection menu built on it) and the choice
// lists of the drop-down pickers.
#include "app/theme.hpp"
#include "core/text.hpp"
#include "dups/dup_report.hpp"
#include "git/git_panel_rows.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/host_texts.hpp"
#include "views/views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace twk {

// The widest of the title and the labels sets the width, plus 26 for the margins around the text,
// held between 200 and 460. A longest text of 300 gives 326, one of 100 gives 200, and one of 500
// stops at 460.
float action_menu_width(std::string_view title, const std::vector<MenuEntry>& entries) {
    float w = ui::text_width(title, ui::FontStyle::Regular, 14);
    for (const MenuEntry& e : entries)
        w = std::max(w, ui::text_width(e.label, ui::FontStyle::Regular, 14));
    return std::min(std::max(w + 26, 200.0f), 460.0f);
}

// Draws one row by hand over an invisible button and returns true in the frame it is clicked. A
// non-null `unavailable` greys the row, shows that text on hover and makes the result false. The
// id comes from the label, so labels within one menu must differ.
bool action_menu_item(std::string_view label, const char* unavailable) {
    float w = std::max(ImGui::GetContentRegionAvail().x, 160.0f);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ui::ScopedId id(std::string(label).c_str());
    // Laid out before the branch, so an unavailable row takes the same 26 pixels of height as the
    // others.
    bool clicked = ImGui::InvisibleButton("##item", ImVec2(w, 26));
    if (unavailable) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        std::string d = ui::display(label);
        dl->AddText(ui::font(ui::FontStyle::Regular, 14), 14.0f, ImVec2(pos.x + 10, pos.y + 6),
                    ImGui::GetColorU32(ImGuiCol_TextDisabled), d.c_str());
        ui::record(ui::Kind::MenuItem, label, false);
        ui::hover_text(unavailable);
        return false;
    }
    bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        // The draw list paints in call order, so the tint has to be added before the text.
        dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 26), ui::to_imgui(palette().row_tint), 4);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    std::string d = ui::display(label);
    dl->AddText(ui::font(ui::FontStyle::Regular, 14), 14.0f, ImVec2(pos.x + 10, pos.y + 6),
                ui::to_imgui(palette().text), d.c_str());
    ui::record(ui::Kind::MenuItem, label);
    return clicked;
}

// `out` and `clicked` are written on a click and otherwise left alone, so the caller sets
// `clicked` to false first. The entries come by value because the chosen action is moved out of
// its entry.
void action_menu(std::string_view title, std::vector<MenuEntry> entries, PendingAction& out,
                 bool& clicked) {
    float width = action_menu_width(title, entries);
    // The rows fill whatever width is available, so this thin spacer is what gives an auto-sized
    // window the measured width.
    ImGui::Dummy(ImVec2(width, 2));
    ui::strong(title);
    ui::separator();
    for (MenuEntry& e : entries) {
        if (action_menu_item(e.label, e.unavailable)) {
            out = std::move(e.action);
            clicked = true;
        }
    }
}

// Returns true when a different size was picked; picking the selected one again counts as no
// change. The sizes count 1,048,576 bytes to the MB, so "0.5 MB" is 524,288. A value outside the
// list leaves no row selected.
bool dup_min_size_choices(u64& value) {
    static constexpr std::pair<const char*, u64> choices[] = {
        {"All files", 0},    {"0.5 MB", 524'288},   {"1 MB", 1'048'576},
        {"5 MB", 5'242'880}, {"10 MB", 10'485'760}, {"50 MB", 52'428'800}};
    bool changed = false;
    for (const auto& [label, bytes] : choices) {
        bool selected = value == bytes;
        if (ui::selectable(label, selected) && !selected) {
            value = bytes;
            changed = true;
        }
    }
    return changed;
}

// Works like `dup_min_size_choices`. The exact float comparison finds a value that came from this
// same table; one that differs in its last bit shows no row as selected.
bool near_dup_choices(float& value) {
    static constexpr std::pair<const char*, float> choices[] = {
        {"50%", 0.5f}, {"70%", 0.7f}, {"90%", 0.9f}};
    bool changed = false;
    for (const auto& [label, fraction] : choices) {
        bool selected = value == fraction;
        if (ui::selectable(label, selected) && !selected) {
            value = fraction;
            changed = true;
        }
    }
    return changed;
}

// The list edits a local copy, and a change leaves as an action, so the setting itself is not
// touched here. With the combo closed the copy still equals `current` and nothing is sent.
void dup_min_size_picker(const char* id, u64 current, PendingAction& out) {
    u64 value = current;
    if (ui::begin_combo(id, min_size_label(current), 96)) {
        dup_min_size_choices(value);
        ui::end_combo();
    }
    if (value != current) out = act::SetMinDuplicateSize{value};
}

void near_dup_picker(const char* id, float current, PendingAction& out) {
    float value = current;
    if (ui::begin_combo(id, fmt::format("{:.0f}%", 100.0f * current), near_dup_picker_width)) {
        near_dup_choices(value);
        ui::end_combo();
    }
    // The choices lie 0.2 apart, so the tolerance swallows rounding in `current` without hiding a
    // real change. Picking 70% when the value is a hair off 0.7 sends nothing.
    if (std::fabs(value - current) > 0.001f) out = act::SetNearDuplicateThreshold{value};
}

void git_size_limit_presets(u64 current, PendingAction& out) {
    for (u64 bytes : git_size_limit_presets_bytes) {
        // The id is the size in whole MiB, so 104,857,600 bytes gives 100. It keeps rows apart
        // even if two size texts were equal.
        ui::ScopedId id(static_cast<int>(bytes >> 20));
        if (ui::selectable(size_text(bytes), current == bytes)) out = act::SetGitSizeLimit{bytes};
    }
}

void selection_menu(App& app, PendingAction& pending) {
    if (!app.selection) return;
    const Selection& sel = *app.selection;
    std::vector<MenuEntry> entries;
    // A comparison row can exist on one side or both: an added one has no A side, a removed one no
    // B side, and other kinds get both entries. If the path no longer leads to a node, the menu
    // shows just its title.
    if (auto* c = std::get_if<page::CompareView>(&app.page)) {
        if (const Node* n = try_node_at_path(c->tree, sel.index_path)) {
            if (n->kind != ChangeKind::Added)
                entries.push_back({fmt::format("\U0001F4C2  Reveal in A  ({})",
                                               ellipsize_start(path_text(c->a), 22)),
                                   act::RevealCompareSide{sel.index_path, 0}});
            if (n->kind != ChangeKind::Removed)
                entries.push_back({fmt::format("\U0001F4C2  Reveal in B  ({})",
                                               ellipsize_start(path_text(c->b), 22)),
                                   act::RevealCompareSide{sel.index_path, 1}});
        }
    } else {
        // `v` is null on pages other than the scan view, and the entries then stay available. On a
        // scan view that does not offer operations for this item, both rows are greyed with the
        // same reason.
        const auto* v = std::get_if<page::ScanView>(&app.page);
        const char* unavailable =
            v && !item_operations_offered(*v, sel.index_path) ? wait_for_rescan_text : nullptr;
        entries.push_back({platform::host_words(host_text::reveal_item),
                           act::RevealItem{sel.index_path}, unavailable});
        entries.push_back({platform::host_words(host_text::move_item),
                           act::AskRecycle{sel.index_path}, unavailable});
    }

    ImGui::SetNextWindowPos(ImVec2(sel.anchor_x, sel.anchor_y));
    ImGui::Begin("##selection_menu", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ui::keep_tab_inside();
    bool clicked = false;
    action_menu(sel.name, std::move(entries), pending, clicked);
    // Pressing a row makes its button the active item, which would otherwise count as blocking the
    // window. Without the flag that press would look like one outside, and the menu would close
    // before the release that completes the click.
    bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool escape = ui::escape_closes();
    ImGui::End();

    const ImGuiIO& io = ImGui::GetIO();
    bool pressed_outside = false;
    for (int b = 0; b < 5; ++b)
        if (io.MouseClicked[b] && !hovered) pressed_outside = true;
    // Reset comes last because `sel`, and the title drawn from it, refer into `app.selection`.
    if (clicked || pressed_outside || escape) app.selection.reset();
}

} // namespace twk
