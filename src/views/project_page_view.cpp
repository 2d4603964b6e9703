// The project page's views. The page's model (order, lanes, relations) comes with the page (or is
// worked out each frame for a page made without one); rows off screen cost a skipped position
// only.
#include "views/project_page_view.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/progress_view.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace twk {

namespace {

constexpr const char* tick_hover = "Tick two versions, then Compare selected";

std::shared_ptr<const ProjectPageModel> model_of(const page::ProjectPage& page) {
    if (page.model) return page.model;
    return std::make_shared<const ProjectPageModel>(project_page_model(page.project));
}

bool is_ticked(const std::vector<std::size_t>& ticked, std::size_t i) {
    return std::find(ticked.begin(), ticked.end(), i) != ticked.end();
}

u64 stored_of(const page::ProjectPage& page, std::size_t i) {
    return i < page.stored_sizes.size() ? page.stored_sizes[i] : page.project.versions[i].size;
}

void hspace(float w) {
    ImGui::Dummy(ImVec2(w, 0));
    ImGui::SameLine(0, 0);
}

void tick_box(const std::vector<std::size_t>& ticked, std::size_t i, PendingAction& out) {
    bool on = is_ticked(ticked, i);
    if (ui::checkbox(fmt::format("##tick{}", i), on)) out = act::ToggleVersionTick{i};
    ui::hover_text(tick_hover);
}

// The button that holds the buttons a narrow row has no room for.
constexpr const char* more_label = "\u2026##more";
// What a version's name keeps beside its buttons, at most its own width.
constexpr float name_room = 150;
// What a card's details keep beside its buttons: the facts of a common version.
constexpr float details_room = 230;

// The buttons of a version's row that fit, listed rightmost first: the first `shown` of them
// from `right` leftwards, and the others behind the "…" button left of them.
struct RowMenu {
    std::size_t shown = 0;
    float left = 0; // the screen x the leftmost button starts at
};

RowMenu fit_row_menu(const std::vector<VersionButton>& buttons, float right, float min_left) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    auto left_of = [&](std::size_t n, bool more) {
        float x = right;
        for (std::size_t k = 0; k < n; ++k) x -= ui::button_width(buttons[k].label) + (k ? gap : 0);
        if (more) x -= ui::button_width(more_label) + (n ? gap : 0);
        return x;
    };
    if (left_of(buttons.size(), false) >= min_left)
        return {buttons.size(), left_of(buttons.size(), false)};
    std::size_t n = buttons.size();
    while (n > 0 && left_of(n, true) < min_left) --n;
    return {n, left_of(n, true)};
}

// The room a row's name asks to keep beside its buttons.
float name_room_for(const Version& v) {
    return std::min(name_room, ui::text_width(shown_name(v), ui::FontStyle::Bold, ui::body_size));
}

// The buttons of a version (listed rightmost first) on the line at `y`, as `menu` fits them.
// They are drawn from the left, after the row's other widgets, so Tab goes through the row from
// left to right; those left out are items of the "…" button's menu.
void version_row_menu(const std::vector<VersionButton>& buttons, const RowMenu& menu, float y,
                      bool job_running, PendingAction& out) {
    // While a job runs, no other may start: its buttons are there but greyed.
    auto enabled = [&](const VersionButton& b) {
        return b.enabled && !(job_running && starts_project_job(b.command));
    };
    float x = menu.left;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    if (menu.shown < buttons.size()) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (ui::button(more_label, {.hover_text = "More actions"})) ImGui::OpenPopup("##more_menu");
        if (ImGui::BeginPopup("##more_menu")) {
            for (std::size_t k = buttons.size(); k-- > menu.shown;) {
                const VersionButton& b = buttons[k];
                ui::ScopedId id(static_cast<int>(b.command));
                if (ui::menu_item(b.label, enabled(b))) out = version_button_action(b);
            }
            ImGui::EndPopup();
        }
        x += ui::button_width(more_label) + gap;
    }
    for (std::size_t k = menu.shown; k-- > 0;) {
        const VersionButton& b = buttons[k];
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        const std::string hover = platform::host_words(b.hover);
        ui::ScopedId id(static_cast<int>(b.command));
        if (ui::button(b.label, {.enabled = enabled(b), .hover_text = hover.c_str()}))
            out = version_button_action(b);
        x += ui::button_width(b.label) + gap;
    }
}

// [SECTION] header

void project_summary(const page::ProjectPage& page, const Palette& pal) {
    ui::text(page.project.name, {.style = ui::FontStyle::Bold, .size = 26, .color = pal.text});
    ui::space(2);
    const u64 total = std::accumulate(page.stored_sizes.begin(), page.stored_sizes.end(), u64{0});
    ui::text(project_summary_line(page.project, page.path, total), {.color = pal.text_muted});
}

void vertical_separator(const Palette& pal) {
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(1, h));
    const ImVec2 min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddLine(min, ImVec2(min.x, min.y + h), ui::to_imgui(pal.border));
}

// The width of the view switch at the toolbar's right end: Sunburst, a separator, List, Graph.
float view_switch_width() {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    return ui::button_width("Sunburst") + 1 + ui::button_width("List") + ui::button_width("Graph") +
           3 * gap;
}

// Puts the next item of `width` beside the last one, `gap` after it, when it fits before
// `right`; otherwise on a line of its own, indented as the toolbar is.
void flow(float width, float gap, float right) {
    const float x = ImGui::GetItemRectMax().x + gap;
    if (x + width <= right) {
        ui::same_line(gap);
        return;
    }
    hspace(16);
}

void project_toolbar(const page::ProjectPage& page, bool graph_view, const ProjectPageModel& model,
                     bool job_running, PendingAction& out) {
    // Items that do not fit on the line go to the next one, so none is drawn over another.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float switch_w = view_switch_width();
    hspace(16);
    save_current_button(model.save_target, job_running, out);
    if (!page.project.versions.empty()) {
        flow(ui::button_width("Enforce naming"), 6, right);
        if (ui::button("Enforce naming",
                       {.hover_text = "Rename the version folders to the naming convention (shows "
                                      "a preview first)"}))
            out = act::OpenEnforceNaming{};
        flow(ui::button_width("Compare selected"), 14, right);
        compare_selected_button(page.ticked.size() == 2, out);
        // The hint only where it fits whole beside the switch: the button's hover says the same.
        const std::string_view hint = tick_hint(page.ticked.size());
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        if (ImGui::GetItemRectMax().x + gap + ui::text_width(hint) + 14 + switch_w <= right) {
            ui::same_line();
            ImGui::AlignTextToFramePadding();
            ui::weak(hint);
        }
    }
    flow(switch_w, 14, right);
    project_view_switch(graph_view, page.path, right, out);
}

} // namespace

void project_header(const page::ProjectPage& page, bool graph_view, const ProjectPageModel& model,
                    bool job_running, const Palette& pal, PendingAction& out) {
    ui::space(14);
    hspace(16);
    ImGui::BeginGroup();
    project_summary(page, pal);
    ImGui::EndGroup();
    ui::space(12);
    project_toolbar(page, graph_view, model, job_running, out);
    ui::space(8);
    ui::separator();
}

void empty_project_hint(const Palette& pal) {
    ui::space(12);
    ui::centred_text("No version sub-folders found yet.", {.color = pal.text});
    ui::centred_text("Add version folders beside this one and Rescan, or use Save current version.",
                     {.color = pal.text_muted});
}

void save_current_button(std::optional<std::size_t> target, bool job_running, PendingAction& out) {
    ui::ScopedFont bold(ui::FontStyle::Bold);
    if (ui::button("\u2795  Save current version",
                   {.enabled = target.has_value() && !job_running,
                    .hover_text = "Snapshot the current version as a saved copy; you keep working "
                                  "in the current"}) &&
        target && !job_running)
        out = act::SaveVersion{*target};
}

void compare_selected_button(bool enabled, PendingAction& out) {
    if (ui::button(
            "Compare selected",
            {.enabled = enabled, .hover_text = "Compare the two ticked versions side by side"}))
        out = act::CompareTickedVersions{};
}

void project_view_switch(bool graph_view, const std::filesystem::path& folder, float right,
                         PendingAction& out) {
    ui::RightToLeft row(right);
    row.place(ui::button_width("Graph"));
    if (ui::toggle_button("Graph", graph_view) && !graph_view) out = act::SetProjectView{true};
    row.place(ui::button_width("List"));
    if (ui::toggle_button("List", !graph_view) && graph_view) out = act::SetProjectView{false};
    row.place(1);
    vertical_separator(palette());
    row.place(ui::button_width("Sunburst"));
    if (ui::button("Sunburst",
                   {.hover_text = "Scan this project's folder and view it as the sunburst chart"}))
        out = act::ScanFolder{folder};
}

Action version_button_action(const VersionButton& b) {
    switch (b.command) {
    case VersionCommand::Edit:
        return act::EditVersion{b.version};
    case VersionCommand::Extract:
        return act::ExtractVersion{b.version};
    case VersionCommand::Restore:
        return act::RestorePatch{b.version};
    case VersionCommand::Archive:
        return act::ArchiveVersion{b.version};
    case VersionCommand::Changes:
        return act::ShowVersionChanges{b.version};
    case VersionCommand::Patch:
        return act::PatchVersion{b.version};
    case VersionCommand::Branch:
        return act::BranchVersion{b.version};
    case VersionCommand::Save:
        return act::SaveVersion{b.version};
    case VersionCommand::Compare:
        return act::CompareVersionWithParent{b.parent, b.version};
    case VersionCommand::Reveal:
        return act::RevealPath{b.path};
    case VersionCommand::Open:
        return act::ScanFolder{b.path};
    }
    return act::EditVersion{b.version};
}

// [SECTION] graph view

namespace {

void version_graph_row(const page::ProjectPage& page, const ProjectPageModel& m,
                       const GraphRow& row, float column_w, u64 now, bool job_running,
                       PendingAction& out) {
    const Project& project = page.project;
    const std::size_t i = row.index;
    const Version& v = project.versions[i];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float row_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float mid = top.y + graph_row_height / 2;
    const float bottom = top.y + graph_row_height;

    // The lanes: lines from the row above down to the middle (bending into the node when they
    // lead to this version), from the middle down for the lines that go on, and the node.
    const float node_x = top.x + graph_lane_x(row.lane);
    for (std::size_t k = 0; k < row.lanes_above.size(); ++k) {
        if (!row.lanes_above[k]) continue;
        const float x = top.x + graph_lane_x(k);
        const float end_x = *row.lanes_above[k] == i ? node_x : x;
        dl->AddLine(ImVec2(x, top.y), ImVec2(end_x, mid), ui::to_imgui(lane_color(k)),
                    graph_line_width);
    }
    for (std::size_t k = 0; k < row.lanes_below.size(); ++k) {
        if (!row.lanes_below[k]) continue;
        const float x = top.x + graph_lane_x(k);
        dl->AddLine(ImVec2(x, mid), ImVec2(x, bottom), ui::to_imgui(lane_color(k)),
                    graph_line_width);
    }
    dl->AddCircleFilled(ImVec2(node_x, mid), graph_node_radius, ui::to_imgui(lane_color(row.lane)));
    ui::record_rect(ui::Kind::Custom, fmt::format("node {} lane {}", i, row.lane),
                    ImVec2(node_x - graph_node_radius, mid - graph_node_radius),
                    ImVec2(node_x + graph_node_radius, mid + graph_node_radius));

    // The controls sit on one line centred in the row; the buttons first, so the texts stop
    // short of them.
    const float line_y = top.y + (graph_row_height - ImGui::GetFrameHeight()) / 2;
    const std::vector<VersionButton> buttons =
        version_buttons(project, page.path, i, m.links[i], m.rel.is_head[i], ButtonPlace::Graph);
    // The name keeps its room: buttons that would take it go behind "…".
    const float text_left =
        top.x + column_w + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
    const RowMenu menu = fit_row_menu(buttons, row_right, text_left + name_room_for(v) + 8);
    const float text_right = std::max(text_left, menu.left - 8);

    ImGui::SetCursorScreenPos(ImVec2(top.x + column_w, line_y));
    ImGui::PushClipRect(top, ImVec2(text_right, bottom), true);
    tick_box(page.ticked, i, out);
    ui::same_line();
    ImGui::AlignTextToFramePadding();
    ui::CutLine line(text_right);
    const ui::TextStyle strong{.style = ui::FontStyle::Bold, .color = palette().text};
    line.add(shown_name(v), strong);
    if (!trim_white_space(v.version).empty()) line.add(fmt::format("v{}", v.version), strong);
    for (const Chip& c : version_chips(project, i, m.rel, m.patch_bases))
        line.add(c.text, {.size = 12, .color = c.color}, c.hover);
    line.add(graph_size_text(v, stored_of(page, i)), {}, {}, true);
    if (std::optional<std::string> age = graph_age_text(v, now)) line.add(*age, {}, {}, true);
    if (std::optional<std::string> d = short_description(v))
        line.add(fmt::format("\u00b7 {}", *d), {.style = ui::FontStyle::Italic}, v.description,
                 true);
    line.end();
    ImGui::PopClipRect();
    version_row_menu(buttons, menu, line_y, job_running, out);
}

} // namespace

void project_graph_view(const page::ProjectPage& page, u64 now, bool job_running, const Palette& pal,
                        PendingAction& out) {
    const std::shared_ptr<const ProjectPageModel> model = model_of(page);
    const ProjectPageModel& m = *model;
    project_header(page, true, m, job_running, pal, out);
    if (page.project.versions.empty()) {
        empty_project_hint(pal);
        return;
    }
    // The rows scroll under the header, which stays in view.
    ImGui::BeginChild("##versions", ImVec2(0, 0), false);
    ui::space(6);
    const float column_w = graph_column_width(m.graph.lanes);
    const float left = ImGui::GetCursorScreenPos().x;
    const ui::RowSpan rows =
        ui::rows_in_view(static_cast<int>(m.graph.rows.size()), graph_row_height);
    for (int r = rows.first; r < rows.end; ++r) {
        const GraphRow& row = m.graph.rows[static_cast<std::size_t>(r)];
        ImGui::SetCursorScreenPos(ImVec2(left, rows.top + static_cast<float>(r) * rows.pitch));
        ui::ScopedId id(static_cast<int>(row.index));
        version_graph_row(page, m, row, column_w, now, job_running, out);
    }
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ui::end_rows(rows);
    ui::space(8);
    ImGui::EndChild();
}

// [SECTION] list view

namespace {

void version_details(const page::ProjectPage& page, const ProjectPageModel& m, std::size_t i,
                     u64 now, float width, const Palette& pal) {
    const Project& project = page.project;
    const Version& v = project.versions[i];
    const float right = ImGui::GetCursorScreenPos().x + width;
    ImGui::BeginGroup();
    // Heading.
    {
        ui::CutLine line(right);
        line.add(shown_name(v), {.style = ui::FontStyle::Bold, .color = pal.text});
        if (!trim_white_space(v.version).empty())
            line.add(fmt::format("v{}", v.version), {.color = pal.text});
        for (const Chip& c : version_chips(project, i, m.rel, m.patch_bases))
            line.add(c.text, {.size = 12, .color = c.color}, c.hover);
        if (!trim_white_space(v.display_name).empty() && v.display_name != v.dir_name)
            line.add(v.dir_name, {});
        line.end();
    }
    // Facts.
    {
        ui::CutLine line(right);
        if (std::optional<u64> t = version_time(v)) {
            line.add(fmt::format("{} ago", age_text(*t, now)), {},
                     "when this version's content was last modified");
            line.add("\u00b7", {});
        }
        if (v.archived || v.patched) {
            line.add(size_text(stored_of(page, i)), {},
                     fmt::format("{} when restored", size_text(v.size)));
            line.add(fmt::format("(of {})", size_text(v.size)), {});
        } else {
            line.add(size_text(v.size), {});
        }
        line.add("\u00b7", {});
        line.add(fmt::format("{} files", format_thousands(v.files)), {});
        if (!trim_white_space(v.engine_version).empty()) {
            line.add("\u00b7", {});
            line.add(fmt::format("engine {}", v.engine_version), {});
        }
        line.end();
    }
    // Description, one line cut at the width.
    if (const std::string shown = description_line(v.description); !shown.empty()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetTextLineHeight();
        const bool cut = ui::ellipsis_text(ImGui::GetWindowDrawList(), at, width, shown);
        ImGui::Dummy(ImVec2(width, h));
        if (cut) ui::hover_text(v.description);
    }
    // Parent.
    {
        const ComparisonText parent = parent_line(project, i, m.links[i]);
        ui::CutLine line(right);
        line.add(parent.text, {.color = parent.color});
        line.end();
    }
    ImGui::EndGroup();
}

// The card's content height: the heading, facts and parent lines and the description's when
// there is one.
float details_height(const Version& v) {
    const int lines = trim_white_space(v.description).empty() ? 3 : 4;
    return static_cast<float>(lines) * ImGui::GetTextLineHeightWithSpacing() -
           ImGui::GetStyle().ItemSpacing.y;
}

void list_version_card(const page::ProjectPage& page, const ProjectPageModel& m, std::size_t i,
                       float width, u64 now, bool job_running, const Palette& pal,
                       PendingAction& out) {
    const Version& v = page.project.versions[i];
    ui::begin_card({.width = width, .margin = 8, .fill = pal.surface_raised, .border = pal.border});
    const float right = ui::card_content_right();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float h = details_height(v);
    // The buttons, centred on the details' height, then the tick box and the details left of
    // them.
    const std::vector<VersionButton> buttons = version_buttons(
        page.project, page.path, i, m.links[i], m.rel.is_head[i], ButtonPlace::List);
    ImGui::SetCursorScreenPos(top);
    tick_box(page.ticked, i, out);
    ui::same_line();
    // The details keep room for the name and the facts; buttons that would take it go behind
    // "…".
    const float details_left = ImGui::GetCursorScreenPos().x;
    const RowMenu menu =
        fit_row_menu(buttons, right, details_left + std::max(name_room_for(v), details_room) + 12);
    const float details_w = std::max(40.0f, menu.left - 12 - details_left);
    ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                        ImVec2(ImGui::GetCursorScreenPos().x + details_w, top.y + h + 4), true);
    version_details(page, m, i, now, details_w, pal);
    ImGui::PopClipRect();
    version_row_menu(buttons, menu, top.y + (h - ImGui::GetFrameHeight()) / 2, job_running, out);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h));
    ImGui::Dummy(ImVec2(0, 0));
    ui::end_card(fmt::format("version {}", i));
}

} // namespace

void project_list_view(const page::ProjectPage& page, u64 now, bool job_running, const Palette& pal,
                       PendingAction& out) {
    const std::shared_ptr<const ProjectPageModel> model = model_of(page);
    const ProjectPageModel& m = *model;
    project_header(page, false, m, job_running, pal, out);
    if (page.project.versions.empty()) {
        empty_project_hint(pal);
        return;
    }
    ImGui::BeginChild("##versions", ImVec2(0, 0), false);
    ui::space(6);
    const float width = ImGui::GetContentRegionAvail().x;
    // Cards out of sight take their height only; a card's height follows from whether it has a
    // description line.
    const float card_extra = 2 * 8;
    for (std::size_t i : m.order) {
        const float h = details_height(page.project.versions[i]) + card_extra;
        if (!ImGui::IsRectVisible(ImVec2(width, h))) {
            ImGui::Dummy(ImVec2(width, h));
        } else {
            ui::ScopedId id(static_cast<int>(i));
            list_version_card(page, m, i, width, now, job_running, pal, out);
        }
        ui::space(6);
    }
    ui::space(8);
    ImGui::EndChild();
}

// [SECTION] finding changes

void finding_changes_page(const std::filesystem::path& version_path, double elapsed, u64 files,
                          u64 bytes, const std::filesystem::path& project_folder,
                          const Palette& pal, PendingAction& out) {
    ui::space(std::round(0.28f * ImGui::GetContentRegionAvail().y * 32.0f) / 32.0f);
    ui::centred_text("Finding changes...",
                     {.style = ui::FontStyle::Bold, .size = 26, .color = pal.text});
    ui::space(8);
    ui::centred_text(path_text(version_path), {.color = pal.text_muted});
    ui::space(18);
    ui::align_center(420);
    busy_bar(420, ImGui::GetTime(), pal);
    ui::space(16);
    ui::centred_text(finding_changes_text(files, bytes, elapsed));
    ui::space(16);
    const char* cancel = "Cancel";
    ui::align_center(ui::button_width(cancel));
    if (ui::button(cancel)) out = act::OpenProject{project_folder};
}

// [SECTION] parent picker

bool edit_parent_picker(bool enabled, std::string& parent,
                        const std::vector<std::pair<std::string, std::string>>& choices,
                        float width) {
    constexpr std::string_view automatic = "Auto (inferred)";
    std::string_view shown = parent;
    if (trim_white_space(parent).empty()) {
        shown = automatic;
    } else {
        for (const auto& [dir, text] : choices)
            if (dir == parent) {
                shown = text;
                break;
            }
    }
    bool changed = false;
    if (!enabled) ImGui::BeginDisabled();
    if (ui::begin_combo("##edit_parent", shown, width)) {
        if (ui::selectable(automatic, parent.empty())) {
            parent.clear();
            changed = true;
        }
        for (std::size_t k = 0; k < choices.size(); ++k) {
            ui::ScopedId id(static_cast<int>(k));
            if (ui::selectable(choices[k].second, parent == choices[k].first)) {
                parent = choices[k].first;
                changed = true;
            }
        }
        ui::end_combo();
    }
    if (!enabled) ImGui::EndDisabled();
    return changed;
}

} // namespace twk
