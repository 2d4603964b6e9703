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

bool is_ticked(const std::vector<std::size_t>& ticked, std::size_t i) {
    return std::find(ticked.begin(), ticked.end(), i) != ticked.end();
}

u64 stored_of(const page::ProjectPage& page, std::size_t i) {
    return i < page.stored_sizes.size() ? page.stored_sizes[i] : page.project.versions[i].size;
}

std::shared_ptr<const ProjectPageModel> model_of(const page::ProjectPage& page) {
    if (page.model) return page.model;
    return std::make_shared<const ProjectPageModel>(project_page_model(page.project));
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

void chips_row(const std::vector<Chip>& chips) {
    for (const Chip& c : chips) {
        ui::same_line();
        ui::text(c.text, {.size = 12, .color = c.color});
        ui::hover_text(c.hover);
    }
}

// The buttons of a version, rightmost first, from `right` leftwards on the cursor's line; the
// screen x the leftmost one starts at.
float version_row_menu(const std::vector<VersionButton>& buttons, float right, bool job_running,
                       PendingAction& out) {
    ui::RightToLeft row(right);
    float left = right;
    for (const VersionButton& b : buttons) {
        const float w = ui::button_width(b.label);
        row.place(w);
        left = ImGui::GetCursorScreenPos().x;
        const std::string hover = platform::host_words(b.hover);
        ui::ScopedId id(static_cast<int>(b.command));
        const bool enabled = b.enabled && !(job_running && starts_project_job(b.command));
        if (ui::button(b.label, {.enabled = enabled, .hover_text = hover.c_str()}))
            out = version_button_action(b);
    }
    return left;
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

void project_toolbar(const page::ProjectPage& page, bool graph_view,
                     const ProjectPageModel& model, bool job_running, PendingAction& out) {
    hspace(16);
    save_current_button(model.save_target, job_running, out);
    if (!page.project.versions.empty()) {
        ui::same_line(6);
        if (ui::button("Enforce naming",
                       {.hover_text = "Rename the version folders to the naming convention (shows "
                                      "a preview first)"}))
            out = act::OpenEnforceNaming{};
        ui::same_line(14);
        compare_selected_button(page.ticked.size() == 2, out);
        ui::same_line();
        ImGui::AlignTextToFramePadding();
        ui::weak(tick_hint(page.ticked.size()));
    }
    ui::same_line();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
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
    if (ui::button("Compare selected",
                   {.enabled = enabled,
                    .hover_text = "Compare the two ticked versions side by side"}))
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
    case VersionCommand::Edit: return act::EditVersion{b.version};
    case VersionCommand::Extract: return act::ExtractVersion{b.version};
    case VersionCommand::Restore: return act::RestorePatch{b.version};
    case VersionCommand::Archive: return act::ArchiveVersion{b.version};
    case VersionCommand::Changes: return act::ShowVersionChanges{b.version};
    case VersionCommand::Patch: return act::PatchVersion{b.version};
    case VersionCommand::Branch: return act::BranchVersion{b.version};
    case VersionCommand::Save: return act::SaveVersion{b.version};
    case VersionCommand::Compare: return act::CompareVersionWithParent{b.parent, b.version};
    case VersionCommand::Reveal: return act::RevealPath{b.path};
    case VersionCommand::Open: return act::ScanFolder{b.path};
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
    ImGui::SetCursorScreenPos(ImVec2(row_right, line_y));
    const std::vector<VersionButton> buttons = version_buttons(
        project, page.path, i, m.links[i], m.rel.is_head[i], ButtonPlace::Graph);
    const float buttons_left = version_row_menu(buttons, row_right, job_running, out);

    ImGui::SetCursorScreenPos(ImVec2(top.x + column_w, line_y));
    ImGui::PushClipRect(top, ImVec2(std::max(top.x + column_w, buttons_left - 8), bottom), true);
    tick_box(page.ticked, i, out);
    ui::same_line();
    ImGui::AlignTextToFramePadding();
    ui::strong(shown_name(v));
    if (!trim_white_space(v.version).empty()) {
        ui::same_line();
        ui::strong(fmt::format("v{}", v.version));
    }
    chips_row(version_chips(project, i, m.rel, m.patch_bases));
    ui::same_line();
    ui::weak(graph_size_text(v, stored_of(page, i)));
    if (std::optional<std::string> age = graph_age_text(v, now)) {
        ui::same_line();
        ui::weak(*age);
    }
    if (std::optional<std::string> d = short_description(v)) {
        ui::same_line();
        {
            ui::ScopedFont italic(ui::FontStyle::Italic);
            ui::weak(fmt::format("\u00b7 {}", *d));
        }
        ui::hover_text(v.description);
    }
    ImGui::PopClipRect();
}

} // namespace

void project_graph_view(const page::ProjectPage& page, u64 now, bool job_running,
                        const Palette& pal, PendingAction& out) {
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
    ImGui::BeginGroup();
    // Heading.
    ui::strong(shown_name(v));
    if (!trim_white_space(v.version).empty()) {
        ui::same_line();
        ui::text(fmt::format("v{}", v.version), {.color = pal.text});
    }
    chips_row(version_chips(project, i, m.rel, m.patch_bases));
    if (!trim_white_space(v.display_name).empty() && v.display_name != v.dir_name) {
        ui::same_line();
        ui::label(v.dir_name);
    }
    // Facts.
    bool first = true;
    auto next = [&] {
        if (!first) ui::same_line();
        first = false;
    };
    if (std::optional<u64> t = version_time(v)) {
        next();
        ui::label(fmt::format("{} ago", age_text(*t, now)));
        ui::hover_text("when this version's content was last modified");
        ui::same_line();
        ui::label("\u00b7");
    }
    next();
    if (v.archived || v.patched) {
        ui::label(size_text(stored_of(page, i)));
        ui::hover_text(fmt::format("{} when restored", size_text(v.size)));
        ui::same_line();
        ui::label(fmt::format("(of {})", size_text(v.size)));
    } else {
        ui::label(size_text(v.size));
    }
    ui::same_line();
    ui::label("\u00b7");
    ui::same_line();
    ui::label(fmt::format("{} files", format_thousands(v.files)));
    if (!trim_white_space(v.engine_version).empty()) {
        ui::same_line();
        ui::label("\u00b7");
        ui::same_line();
        ui::label(fmt::format("engine {}", v.engine_version));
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
    const ComparisonText line = parent_line(project, i, m.links[i]);
    if (line.color)
        ui::label_colored(line.text, *line.color);
    else
        ui::label(line.text);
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
    ImGui::SetCursorScreenPos(ImVec2(right, top.y + (h - ImGui::GetFrameHeight()) / 2));
    const std::vector<VersionButton> buttons =
        version_buttons(page.project, page.path, i, m.links[i], m.rel.is_head[i], ButtonPlace::List);
    const float buttons_left = version_row_menu(buttons, right, job_running, out);
    ImGui::SetCursorScreenPos(top);
    tick_box(page.ticked, i, out);
    ui::same_line();
    const float details_w = std::max(40.0f, buttons_left - 12 - ImGui::GetCursorScreenPos().x);
    ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                        ImVec2(ImGui::GetCursorScreenPos().x + details_w, top.y + h + 4), true);
    version_details(page, m, i, now, details_w, pal);
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h));
    ImGui::Dummy(ImVec2(0, 0));
    ui::end_card(fmt::format("version {}", i));
}

} // namespace

void project_list_view(const page::ProjectPage& page, u64 now, bool job_running,
                       const Palette& pal, PendingAction& out) {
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
