// Top bar: the menu button, Home, Back and Forward, the current page's controls and titles,
// and the right-aligned panel toggles with the address bar between them on a scan view.
#include "views/top_bar_view.hpp"
#include "app/address.hpp"
#include "app/theme.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Draws the bar as one line from left to right and reports clicks through `out`, where a later
// click's action replaces an earlier one. The fixed navigation buttons come first, then controls
// chosen by the type of the current page. The right-aligned toggles are collected in a list and
// measured before they are drawn, because on a scan view the address bar takes the width left
// between them and the page controls. Icons are painted over ordinary buttons using the rectangle
// of the item just drawn, so nothing that adds an item may come between a button and its icon.
ImU32 stroke_colour(bool enabled = true) {
    return ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
}

// A button drawn in its own scope, greyed alone when disabled.
bool bar_button(std::string_view label, bool enabled, const char* hover = nullptr,
                ImVec2 min_size = {0, 0}) {
    return ui::button(label, {.enabled = enabled, .min_size = min_size, .hover_text = hover});
}

// Stays on the current line on both sides, so callers need no SameLine around it.
void separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

bool menu_button() {
    ImGuiStyle& st = ImGui::GetStyle();
    float s = std::max(ImGui::GetFontSize() + 2 * st.FramePadding.y, ImGui::GetFrameHeight());
    // The label is an id alone, so the button shows no text and the three bars below are painted
    // onto it.
    bool clicked = ImGui::Button("##menu_button", ImVec2(s, s));
    ui::record(ui::Kind::Button, "##menu_button");
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f;
    // Half the length of a bar: a button 24 wide gives 7.2, one 30 wide gives 9 and is held to 8.
    float h = std::clamp(0.3f * (b.x - a.x), 6.0f, 8.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (float dy : {-4.0f, 0.0f, 4.0f})
        dl->AddLine(ImVec2(cx - h, cy + dy), ImVec2(cx + h, cy + dy), stroke_colour(), 1.7f);
    return clicked;
}

bool home_button(bool enabled) {
    // The spaces leave the button blank for the icon, and the minimum width keeps room for it.
    bool clicked = bar_button("  ##home", enabled, "Home (Disks)", ImVec2(20, 0));
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f;
    // Half the shorter side of the button, held to 11 to 15 points, so a 20 by 24 button gets an
    // 11 point house.
    float S = std::clamp(0.5f * std::min(b.x - a.x, b.y - a.y), 11.0f, 15.0f);
    // All measures scale with S. For S = 12 centred on y = 50, the roof peaks at 44 and meets the
    // walls at 48.8, the floor is at 56, and the door is 3.84 wide with its top at 50.96.
    float r = S / 2, top = cy - r, eave = top + 0.4f * S, bottom = cy + r, d = 0.16f * S,
          door = bottom - 0.42f * S;
    ImU32 col = stroke_colour(enabled);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // In order: two roof slopes, two walls, the floor, then the door's left side, top and right
    // side.
    const ImVec2 segs[8][2] = {
        {{cx - r, eave}, {cx, top}},          {{cx, top}, {cx + r, eave}},
        {{cx - r, eave}, {cx - r, bottom}},   {{cx + r, eave}, {cx + r, bottom}},
        {{cx - r, bottom}, {cx + r, bottom}}, {{cx - d, bottom}, {cx - d, door}},
        {{cx - d, door}, {cx + d, door}},     {{cx + d, door}, {cx + d, bottom}}};
    for (const auto& s : segs) dl->AddLine(s[0], s[1], col, 1.6f);
    return clicked;
}

// One control of the right-aligned group.
struct Toggle {
    std::string label;
    bool selected = false;
    bool enabled = true;
    const char* hover = nullptr;
    // Copied into `out` when the toggle is clicked.
    Action action;
    bool git = false; // drawn by git_menu_entry
    bool fits = true; // false: the panel is open, but the window has no room for it
};

// Replaces a toggle's own hover text while its panel is open but does not fit.
constexpr const char* no_room_hover =
    "No room for this panel beside the chart: widen the window or hide another panel";

float toggle_width(const Toggle& t) {
    // Must agree with the width the button really takes, since the group is positioned from these
    // sums before it is drawn.
    return ui::text_width(t.label) + ImGui::GetStyle().FramePadding.x * 2;
}

fs::path viewed_folder(const page::ScanView& v) {
    // Falls back to the scan's root folder when the index path leads to no node.
    return node_path(v.path, *v.tree, v.index_path).value_or(v.path);
}

} // namespace

bool git_menu_entry(bool selected, bool faded) {
    // The leading spaces reserve room for the glyph, which covers 4 to 20 points from the left
    // edge. top_bar measures a copy of this label, so both strings must stay the same.
    bool clicked = ui::toggle_button("     Git changes", selected, true, faded);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float cy = (a.y + b.y) * 0.5f;
    ui::draw_branch_icon(ImGui::GetWindowDrawList(), ImVec2(a.x + 4, cy - 8),
                         ImVec2(a.x + 20, cy + 8), stroke_colour(!faded));
    return clicked;
}

void top_panel(TopBarInputs& in, PendingAction& out) {
    ui::space(4);
    top_bar(in, out);
    ui::space(4);
}

void top_bar(TopBarInputs& in, PendingAction& out) {
    const Page& page = in.page;
    bool home = std::holds_alternative<page::Home>(page);

    // Opened and begun at the same ID level, which the popup's id needs to match. EndPopup is
    // called just when BeginPopup returned true.
    if (menu_button()) ImGui::OpenPopup("##main_menu");
    if (ImGui::BeginPopup("##main_menu")) {
        menu_bar(in, out);
        ImGui::EndPopup();
    }
    separator();
    if (home_button(!home)) out = act::GoHome{};
    ImGui::SameLine();
    // Off the Home page Back is enabled even with an empty history. On Home it needs an entry to
    // go back to.
    if (bar_button("\u25C0", !in.back_empty || !home, "Back")) out = act::Back{};
    ImGui::SameLine();
    if (bar_button("\u25B6", !in.forward_empty, "Forward")) out = act::Forward{};

    if (!home) {
        separator();
        if (auto* v = std::get_if<page::ScanView>(&page)) {
            if (bar_button("\u27F3  Rescan", true)) out = act::Rescan{};
            ImGui::SameLine();
            // Inside the tree there is a level above. At its top the scanned path needs a parent
            // of its own: /data/photos can go up to /data, while / has no relative part and
            // disables the button.
            bool up = !v->index_path.empty() ||
                      (v->path.has_relative_path() && v->path.parent_path() != v->path);
            if (bar_button("\u2B06##up", up, "Up a level (at the top, scans the parent folder)"))
                out = act::GoUp{};
            separator();
        } else if (auto* c = std::get_if<page::CompareView>(&page)) {
            if (c->origin) {
                if (bar_button("\u25C0  Back to project", true, "Return to the versioned project"))
                    out = act::OpenProject{*c->origin};
                ImGui::SameLine();
            }
            if (bar_button("\u27F3  Rescan", true)) out = act::Rescan{};
            ImGui::SameLine();
            // Unlike on a scan view, Up is disabled at the top of the compared folders.
            if (bar_button("\u2B06##up", !c->index_path.empty())) out = act::GoUp{};
            separator();
            std::string a = path_text(c->a), b = path_text(c->b);
            // The paths are shortened from the front, which keeps the folder names at the end
            // readable, and the full path appears on hover.
            ui::label_colored(ellipsize_start(a, 26), text_colours(palette().is_light).side_a);
            ui::hover_text(a);
            ImGui::SameLine();
            ui::weak(" vs ");
            ImGui::SameLine();
            ui::label_colored(ellipsize_start(b, 26), text_colours(palette().is_light).side_b);
            ui::hover_text(b);
            ImGui::SameLine();
        } else if (auto* f = std::get_if<page::FindingChanges>(&page)) {
            if (bar_button("\u25C0  Back to project", true, "Return to the versioned project"))
                out = act::OpenProject{f->request.project_folder};
            separator();
            ui::strong("Changes");
            ImGui::SameLine();
            ui::label_colored(f->request.title, palette().text_muted);
            ImGui::SameLine();
        } else if (auto* vc = std::get_if<page::VersionChanges>(&page)) {
            if (bar_button("\u25C0  Back to project", true, "Return to the versioned project"))
                out = act::OpenProject{vc->request.project_folder};
            separator();
            ui::strong("Changes");
            ImGui::SameLine();
            ui::label_colored(vc->request.title, palette().text_muted);
            ImGui::SameLine();
        } else if (auto* l = std::get_if<page::LocationScan>(&page)) {
            separator();
            ui::label(
                fmt::format("Scanning {} location(s) for duplicates...", l->locations.size()));
            ImGui::SameLine();
        } else if (auto* d = std::get_if<page::DuplicatesAcross>(&page)) {
            separator();
            ui::label(fmt::format("Duplicates across {} location(s)", d->locations.size()));
            ImGui::SameLine();
        } else if (auto* p = std::get_if<page::ProjectPage>(&page)) {
            // One project job at a time, whichever project it works on.
            const bool busy = in.project_job_folder.has_value();
            if (bar_button("\u27F3  Rescan##project", !busy, "Rescan every version folder"))
                out = act::RescanVersions{p->path};
            separator();
            ui::strong(fmt::format("\U0001F4C1  {}", p->project.name));
            ImGui::SameLine();
            ui::weak(ellipsize_start(path_text(p->path), 30));
            ImGui::SameLine();
        }
    } else {
        ImGui::SameLine();
    }

    // [SECTION] right-aligned toggles, listed right to left
    std::vector<Toggle> toggles;
    if (in.enable_projects)
        toggles.push_back({"\U0001F4C1  Projects", in.show_projects, true,
                           "Show your versioned projects panel (works on any page)",
                           act::ToggleProjectsPanel{}});
    const auto* view = std::get_if<page::ScanView>(&page);
    if (view) {
        bool finished = !view->rescan;
        Action dup_action = act::FindDuplicatesInView{};
        // If the last search was started on the folder now in view, the button just toggles its
        // panel; otherwise it asks for a search here. After a search on /data, viewing
        // /data/photos makes it a new search.
        if (in.dups_folder && paths_equal(*in.dups_folder, viewed_folder(*view)))
            dup_action = act::ToggleDuplicatesPanel{};
        toggles.push_back({"Duplicates", in.show_duplicates, finished,
                           finished ? "Find identical files in the folder you're viewing"
                                    : "Available once the scan finishes",
                           std::move(dup_action)});
        // Without a recorded set of changes the Activity toggle is left out, not greyed.
        if (view->changes)
            toggles.push_back({"Activity", in.show_activity, true,
                               "What changed on disk since your last scan (new, changed, deleted)",
                               act::ToggleActivityPanel{}, false, in.activity_fits});
        toggles.push_back({"\U0001F552  Old & big", in.show_old_big, true, nullptr,
                           act::ToggleOldBigPanel{}, false, in.old_big_fits});
        toggles.push_back({"     Git changes", in.show_git, true,
                           "Show staged, unstaged, and untracked files", act::ToggleGitPanel{},
                           true, in.git_fits});
    }
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float group = 0;
    for (const Toggle& t : toggles) group += toggle_width(t) + spacing;
    // The content region is relative to the window, so the window position is added to get screen
    // coordinates.
    float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
    // The sum counts a gap after every toggle, including the last, and that one is given back.
    // Widths 80 and 100 with spacing 8 sum to 196; with a right edge of 1000 the group starts at
    // 812 and ends exactly at 1000.
    float group_x = right - group + spacing;

    if (view) {
        float x0 = ImGui::GetCursorScreenPos().x;
        // Ends one gap before the toggles: starting at 300 with the group at 812 leaves 504
        // points. In a narrow window it keeps 40 points and pushes the toggles right.
        float width = std::max(group_x - spacing - x0, 40.0f);
        // Grouping makes the address bar count as one item, so SameLine continues after the whole
        // of it.
        ImGui::BeginGroup();
        address_bar(width, view->path, *view->tree, view->index_path, in.address_edit,
                    in.address_editing, in.wants_frame, out);
        ImGui::EndGroup();
        ImGui::SameLine();
    }
    if (!toggles.empty()) {
        // Never moves back over what is already drawn. When space runs out the toggles start at
        // the cursor and run past the right edge instead.
        ImGui::SetCursorScreenPos(ImVec2(std::max(group_x, ImGui::GetCursorScreenPos().x),
                                         ImGui::GetCursorScreenPos().y));
        for (auto it = toggles.rbegin(); it != toggles.rend(); ++it) {
            // A toggle without room is faded but not disabled by this, so a click can still post
            // its action.
            const bool no_room = it->selected && !it->fits;
            bool clicked = it->git
                               ? git_menu_entry(it->selected, no_room)
                               : ui::toggle_button(it->label, it->selected, it->enabled, no_room);
            if (const char* hover = no_room ? no_room_hover : it->hover) ui::hover_text(hover);
            if (clicked) out = it->action;
            // The last toggle gets no SameLine, so whatever follows the bar starts on a new line.
            if (std::next(it) != toggles.rend()) ImGui::SameLine();
        }
    }
}

} // namespace twk
