// The "Enforce naming convention" window.
#include "views/enforce_naming_window_view.hpp"

#include "app/theme.hpp"
#include "core/text.hpp"
#include "projects/naming.hpp"
#include "ui/ui.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>

namespace twk {

namespace {

// Shows a rename plan and lets the user cancel it or have it carried out. Nothing is renamed here:
// the code reads EnforceNamingState and posts an action into the PendingAction. The frame function
// counts the changes afresh on each call and hands that count to the body, where it feeds the
// header, the button's enabled state and the closing note. Rows whose new name is taken are
// counted separately by clash_count, with the same test that colours them red.
constexpr Rgba old_blue = rgb(74, 136, 222);
constexpr Rgba new_green = rgb(86, 188, 122);
constexpr Rgba clash_red = rgb(240, 120, 120);
constexpr std::size_t name_chars = 34;
constexpr float rows_max_height = 320;
// Used both as the grid's vertical spacing and in the height of the scroll area; the two must
// agree or the area no longer fits its rows.
constexpr float row_gap = 4;

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

} // namespace

// A grid that fails to begin is left without end_grid. Must be called inside the scroll area,
// since the clipper works out the visible rows from it.
void rename_preview_rows(const EnforceNamingState& state) {
    if (!ui::begin_grid("##rename_preview",
                        {.columns = 3, .spacing = {10, row_gap}, .striped = true}))
        return;
    // Thousands of rows: only those in view are laid out.
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(state.rows.size()));
    while (clip.Step()) {
        for (int r = clip.DisplayStart; r < clip.DisplayEnd; ++r) {
            const std::size_t i = static_cast<std::size_t>(r);
            const RenamePlanRow& row = state.rows[i];
            // Tested before the clash, so an unchanged row shows "(unchanged)" even if its clash
            // text is set; clash_count leaves such rows out too.
            const bool same = row.renamed == row.current;
            // Keyed by the row's index in the plan, not its place on screen, so a row keeps its id
            // while scrolling.
            ui::ScopedId id(r);
            ui::grid_row();
            ui::grid_cell();
            ui::label_colored(ellipsize_start(visible_name(row.current), name_chars),
                              same ? palette().text_muted : old_blue);
            ui::grid_cell();
            ui::label("->");
            ui::grid_cell();
            if (same) {
                ui::weak("(unchanged)");
            } else if (!row.clash.empty()) {
                ui::label_colored(
                    fmt::format("{}  (keeps its name: taken)",
                                ellipsize_start(visible_name(row.renamed), name_chars)),
                    clash_red);
                ui::hover_text(visible_name(row.clash));
            } else {
                ui::label_colored(ellipsize_start(visible_name(row.renamed), name_chars),
                                  new_green);
            }
        }
    }
    ui::end_grid();
}

// Enter does the same as a click, but it is not bound to the button, so the enabled condition has
// to be repeated for it. Change both together.
void rename_folders_button(std::size_t changes, bool job_running, PendingAction& out) {
    if (ui::button("Rename folders", {.enabled = changes != 0 && !job_running,
                                      .hover_text = "Rename on disk and update .twk/project.json"}))
        out = act::ApplyNamingConvention{};
    else if (changes != 0 && !job_running && ui::enter_confirms())
        out = act::ApplyNamingConvention{};
}

std::size_t clash_count(const EnforceNamingState& state) {
    return static_cast<std::size_t>(
        std::count_if(state.rows.begin(), state.rows.end(), [](const RenamePlanRow& r) {
            return r.renamed != r.current && !r.clash.empty();
        }));
}

void enforce_naming_window(const EnforceNamingState& state, std::size_t changes, bool job_running,
                           PendingAction& out) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 540);
    ui::label(fmt::format(
        "{} folder(s) will be renamed to <project>.<version>. Each project is named under its own "
        "name (a different project like Quillhaven keeps its own), and the current version you "
        "work in is left alone.",
        changes));
    ImGui::PopTextWrapPos();

    ui::space(8);
    if (!state.rows.empty()) {
        // With a 16-point text line the pitch is 20: 3 rows take 60 plus the padding and the area
        // shrinks to fit, while 16 rows already reach the 320 limit and scroll from there.
        const float pitch = ImGui::GetTextLineHeight() + row_gap;
        const float h = std::min(rows_max_height, pitch * static_cast<float>(state.rows.size()) +
                                                      ImGui::GetStyle().WindowPadding.y);
        ImGui::BeginChild("##rename_rows", ImVec2(0, h), false);
        rename_preview_rows(state);
        ImGui::EndChild();
    }
    // Zero clashes skip the block, so the red note and its spacing take no room.
    if (const std::size_t clashes = clash_count(state)) {
        ui::space(6);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 540);
        ui::label_colored(fmt::format("{} folder(s) keep their names: the new name is another "
                                      "version's or an entry's of the folder (in red; hover for "
                                      "which).",
                                      clashes),
                          clash_red);
        ImGui::PopTextWrapPos();
    }
    if (!state.kept.empty()) {
        ui::space(6);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 540);
        ui::label(fmt::format("Left untouched: {}", joined(state.kept)));
        ImGui::PopTextWrapPos();
    }

    ui::space(12);
    if (ui::button("Cancel")) out = act::CancelEnforceNaming{};
    ui::same_line();
    rename_folders_button(changes, job_running, out);
    if (changes == 0) {
        ui::same_line();
        ui::label("already follows the convention");
    }
}

// The check comes first because everything below dereferences the state.
void draw_enforce_naming_window(App& app, PendingAction& pending) {
    if (!app.enforce_naming) return;
    const std::size_t changes = renamed_count(app.enforce_naming->rows);
    bool open = true;
    if (ui::begin_window({.title = "Enforce naming convention", .min_width = 560}, &open))
        enforce_naming_window(*app.enforce_naming, changes, app.project_job.has_value(), pending);
    // Looked at after the body and whatever begin_window returned, so Escape also works when the
    // body was not drawn. end_window likewise stands outside the condition and must be reached on
    // each path.
    if (ui::escape_closes()) pending = act::CancelEnforceNaming{}; // as its Cancel does
    ui::end_window();
}

} // namespace twk
