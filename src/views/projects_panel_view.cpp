// The versioned-projects panel and its two windows.
#include "views/projects_panel_view.hpp"

#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "views/hand_over.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

namespace {

// Red goes with what cannot be used or must be dealt with first: a broken row's note, a folder
// without sub-folders, a .twk that is not a folder, and the message window's text.
constexpr Rgba note_red = rgb(240, 120, 120);
// Amber only cautions: the overwrite warning shown in it does not by itself disable the confirm
// button.
constexpr Rgba warn_amber = rgb(228, 170, 72);

// One card; its height is the same for every card of its kind (readable or broken).
void project_card(const ProjectListRow& row, float width, bool job_running, PendingAction& out) {
    // An empty note is the sole mark of a readable project. projects_panel and project_row_buttons
    // make the same test, so the three must change together.
    const bool readable = row.note.empty();
    const Palette& pal = palette();
    ui::begin_card(
        {.width = width, .clickable = readable, .fill = pal.surface_raised, .border = pal.border});
    const float right = ui::card_content_right();
    ImGui::AlignTextToFramePadding();
    if (readable)
        ui::label("\U0001F4C1");
    else
        ui::label_colored("\u26A0", warn_amber);
    ui::same_line();
    ui::strong(ellipsize_end(row.name, 22));
    ui::same_line();
    project_row_buttons(row, right, job_running, out);
    if (readable)
        ui::weak(project_usage_line(row));
    else
        ui::label_colored(row.note, note_red);
    ui::weak(ellipsize_start(path_text(row.folder), 42));
    if (readable) {
        ui::space(3);
        // Open spans from the cursor to the card's right content edge: with the cursor at x 500
        // and the edge at 780 it is at least 280 wide.
        const float inner = right - ImGui::GetCursorScreenPos().x;
        if (ui::button("Open", {.min_size = ImVec2(inner, 26)})) out = act::OpenProject{row.folder};
    }
    const std::string key = path_text(row.folder);
    // end_card stands first in the condition so that a broken row's card is closed too; with the
    // operands swapped, the short circuit would skip it.
    if (ui::end_card(key) && readable) out = act::OpenProject{row.folder};
}

} // namespace

ui::PanelSpec projects_panel_spec() {
    return {.id = "##projects_panel",
            .side = ui::Side::Right,
            .default_size = 300,
            .min_size = 240,
            .max_size = 480,
            .resizable = true};
}

// Three versions give "3 version(s)  ·  " followed by the disk usage as size_text words it.
std::string project_usage_line(const ProjectListRow& row) {
    return fmt::format("{} version(s)  \u00b7  {}", row.versions, size_text(row.disk_usage));
}

// Buttons are placed from `right` leftwards, so the code order is the reverse of the screen order:
// × ends up rightmost, the folder button beside it, then Rescan for a readable row or Repair for a
// broken one.
void project_row_buttons(const ProjectListRow& row, float right, bool job_running,
                         PendingAction& out) {
    ui::RightToLeft buttons(right);
    // Reserves room for the next button from its label's width, so each call must come just before
    // its button and be given the same label.
    auto place = [&](const char* label) { buttons.place(ui::button_width(label)); };

    place("\u00d7");
    if (ui::button("\u00d7", {.hover_text = "Remove from this list (keeps the files and .twk)"}))
        out = act::RemoveProject{row.folder};
    // Kept in a local because hover_text is given only a pointer into it, which must stay valid
    // during the button call.
    const std::string reveal = platform::host_words(host_text::reveal_copy);
    place("\U0001F4C2");
    if (ui::button("\U0001F4C2", {.hover_text = reveal.c_str()})) out = act::RevealPath{row.folder};
    if (row.note.empty()) {
        place("\u27F3");
        if (ui::button("\u27F3", {.enabled = !job_running, .hover_text = "Rescan all versions"}))
            out = act::RescanVersions{row.folder};
    } else {
        place("Repair");
        if (ui::button("Repair", {.hover_text = "Re-detect and rebuild project.json"}))
            out = act::RepairProject{row.folder};
    }
}

// Draws the panel for one frame. `out` is written only on a click, so an action already pending
// stays when nothing is pressed.
void projects_panel(const std::vector<ProjectListRow>& rows, bool job_running, PendingAction& out) {
    ui::space(12);
    ui::strong("  VERSIONED PROJECTS");
    ui::space(8);
    {
        ui::ScopedFont font(ui::FontStyle::Regular, 13);
        const float w = ImGui::GetContentRegionAvail().x;
        if (ui::button("\u2795  Mark a folder as a versioned project...",
                       {.min_size = ImVec2(w, 32),
                        .hover_text = "Track copy-based versions (MyGame.001, MyGame.002, ...) of "
                                      "one project folder"}))
            out = act::ChooseProjectFolder{};
    }
    ui::space(10);
    if (rows.empty()) {
        ui::label("No projects tracked yet.");
        ui::space(2);
        ui::wrapped("Pick a folder whose sub-folders are versions (copies or backups) of one "
                    "project.");
        // Leaves before BeginChild, so no child window is left open.
        return;
    }
    // A zero size takes all the remaining room, so only the cards scroll while the title and the
    // button above stay in place.
    ImGui::BeginChild("##project_cards", ImVec2(0, 0), false);
    const float width = ImGui::GetContentRegionAvail().x;
    // Cards of one kind are equally tall: the first of each kind is measured, and cards out of
    // sight only take that room.
    std::optional<float> height[2];
    for (const ProjectListRow& row : rows) {
        // Readable and broken cards are measured apart because only readable ones have the Open
        // button row.
        const std::size_t kind = row.note.empty() ? 0 : 1;
        // The rectangle tested starts at the cursor. Heights last for one call only, so the first
        // card of each kind is drawn and measured every frame, even when scrolled out of sight.
        // With 100 readable cards of height 110, the first and those in view are drawn and the
        // rest become blanks of 110.
        if (height[kind] && !ImGui::IsRectVisible(ImVec2(width, *height[kind]))) {
            ImGui::Dummy(ImVec2(width, *height[kind]));
        } else {
            const float top = ImGui::GetCursorScreenPos().y;
            const std::string id = path_text(row.folder);
            // Cards repeat the same button labels; scoping them by folder path keeps their ImGui
            // ids apart.
            ui::ScopedId scoped(id.c_str());
            project_card(row, width, job_running, out);
            // Reads the last submitted item, so it must directly follow project_card, which ends
            // with end_card.
            height[kind] = ImGui::GetItemRectMax().y - top;
        }
        ui::space(8);
    }
    // ImGui requires EndChild whatever BeginChild returned, which is why that result is not
    // tested.
    ImGui::EndChild();
}

// Says what overwriting an existing project.json keeps and resets. Gives nothing when there is
// none, a single line when it is unreadable, otherwise an optional "Kept" line and then the
// "Reset" line.
std::vector<std::string> remark_lines(const MarkProjectForm& form) {
    if (!form.exists) return {};
    if (!form.readable) return {"It cannot be read, so nothing of it is kept."};
    std::vector<std::string> lines;
    if (form.keeps_folders || form.keeps_stored) {
        std::string kept = "Kept:";
        if (form.keeps_folders)
            kept += fmt::format(" the display names, descriptions, tags, parents and current "
                                "version of the {} version(s) whose folders are here",
                                form.keeps_folders);
        // The semicolon joins the two parts only when both counts are above zero: 3 folders and 1
        // stored give one sentence with both, 3 and 0 just the first part.
        if (form.keeps_folders && form.keeps_stored) kept += ";";
        if (form.keeps_stored)
            kept += fmt::format(" the records of the {} archived or patched version(s) whose "
                                "files are here",
                                form.keeps_stored);
        lines.push_back(kept + ".");
    }
    std::string reset = "Reset: the project's name, engine and naming to this form's; sizes, file "
                        "counts, times and inferred parents read again from the folders";
    if (form.drops)
        reset += fmt::format("; the {} record(s) of versions no longer here are dropped", form.drops);
    lines.push_back(reset + ".");
    return lines;
}

// Edits `form` in place and reports through the flags: Cancel clears `open`, the confirm button
// sets `confirmed`. Neither is set the other way here, so the caller must start `confirmed` as
// false.
void mark_project_window(MarkProjectForm& form, bool job_running, bool& open, bool& confirmed) {
    const float field_x = 110;
    ui::label("Each direct sub-folder of this folder is treated as one version.");
    ui::weak(ellipsize_start(path_text(form.folder), 64));

    ui::space(10);
    ImGui::AlignTextToFramePadding();
    ui::label("Project name");
    ImGui::SameLine(field_x);
    ui::text_field("##mark_name", form.name, 360);

    ui::space(4);
    ImGui::AlignTextToFramePadding();
    ui::label("Engine");
    ImGui::SameLine(field_x);
    ui::text_field("##mark_engine", form.engine, 240, nullptr, "auto-detected; blank = generic");
    ui::same_line();
    ui::weak("(detected; edit if wrong)");

    ui::space(4);
    ImGui::AlignTextToFramePadding();
    ui::label("Naming");
    ImGui::SameLine(field_x);
    ui::text_field("##mark_naming", form.naming, 240);
    ui::same_line();
    ui::weak("used to suggest the next version name");

    ui::space(8);
    ui::label(fmt::format("{} version folder(s) detected:", form.subfolders.size()));
    if (!form.subfolders.empty()) {
        const float line = ImGui::GetTextLineHeightWithSpacing();
        // Grows with the list up to 120, then scrolls. With a line of 20 and padding of 8, 3
        // folders take 68, while 10 would need 208 and get 120.
        const float h = std::min(120.0f, line * static_cast<float>(form.subfolders.size()) +
                                             ImGui::GetStyle().WindowPadding.y);
        ImGui::BeginChild("##mark_subfolders", ImVec2(0, h), false);
        // Submits only the rows in view, which relies on every row being one line of equal height.
        ImGuiListClipper clip;
        clip.Begin(static_cast<int>(form.subfolders.size()));
        while (clip.Step())
            for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i)
                ui::label(fmt::format("   {}",
                                      visible_name(form.subfolders[static_cast<std::size_t>(i)])));
        ImGui::EndChild();
    } else {
        ui::label_colored("This folder has no sub-folders to treat as versions.", note_red);
    }
    // Tested before `exists`, so the overwrite warning never appears for a folder that cannot be
    // saved to; can_confirm also refuses it.
    if (form.not_a_project) {
        ui::space(6);
        ui::label_colored("This folder's .twk is a link or not a folder, so this is not a project. "
                          "Nothing is written through it: remove or rename it first.",
                          note_red);
    } else if (form.exists) {
        ui::space(6);
        ui::label_colored("A .twk/project.json already exists here. Saving will overwrite it.",
                          warn_amber);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 540);
        for (const std::string& line : remark_lines(form)) ui::label_colored(line, warn_amber);
        ImGui::PopTextWrapPos();
    }

    ui::space(12);
    if (ui::button("Cancel")) open = false;
    ui::same_line();
    // A name of white space alone counts as blank once trimmed.
    const bool can_confirm = !form.subfolders.empty() && !trim_white_space(form.name).empty() &&
                             !form.not_a_project && !job_running;
    if (ui::button(form.exists ? "Overwrite & scan" : "Create & scan", {.enabled = can_confirm}))
        confirmed = true;
}

void projects_message_window(const std::string& message, PendingAction& out) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ui::label_colored(message, note_red);
    ImGui::PopTextWrapPos();
    ui::space(10);
    if (ui::button("OK") || ui::enter_confirms()) out = act::DismissProjectMessage{};
}

void draw_mark_project_window(App& app, PendingAction& pending) {
    // The first lambda draws the form and copies it into `answer` only when confirmed; the second
    // moves that answer into act::MarkProject.
    hand_over_window<MarkProjectForm, MarkProjectForm>(
        app.mark_project_dialog, {.title = "Mark as a versioned project", .min_width = 560},
        pending,
        [running = app.project_job.has_value()](MarkProjectForm& form, bool& open,
                                                std::optional<MarkProjectForm>& answer) {
            // Starts false on each call because mark_project_window only ever sets it to true.
            bool confirmed = false;
            mark_project_window(form, running, open, confirmed);
            if (confirmed) answer = form;
        },
        [](MarkProjectForm form) -> Action { return act::MarkProject{std::move(form)}; });
}

void draw_projects_message_window(App& app, PendingAction& pending) {
    if (!app.project_message) return;
    const std::string message = *app.project_message;
    bool open = true;
    if (ui::begin_window({.title = "Versioned projects", .min_width = 420}, &open))
        projects_message_window(message, pending);
    if (ui::escape_closes()) pending = act::DismissProjectMessage{}; // as its OK does
    // Called whether or not begin_window returned true, so it must stay outside that condition.
    ui::end_window();
}

} // namespace twk
