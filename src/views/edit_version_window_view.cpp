// The "Edit version" window body and its frame.
#include "views/edit_version_window_view.hpp"

#include "core/text.hpp"
#include "projects/project_page.hpp"
#include "ui/ui.hpp"
#include "views/hand_over.hpp"
#include "views/project_page_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace twk {

namespace {

// Draws the edit form of one version row by row, each widget writing straight into the
// EditVersionForm it is given. Nothing is kept between frames except in that form, so the rows can
// be drawn from scratch each time and read what earlier ones just changed. The body reports its
// outcome through two flags, `open` and `save`; draw_edit_version_window turns `save` into a copy
// of the form, which then travels inside act::SaveVersionEdits. Optional texts count as missing
// when they hold nothing but white space.
bool blank(std::string_view s) {
    return trim_white_space(s).empty();
}

void display_name_row(EditVersionForm& form) {
    ui::strong("Display name");
    ui::same_line();
    // Asked for just on the frame the window appears and right before the field it is meant for;
    // asking on each frame would pull the keyboard back here from the other fields.
    if (ImGui::IsWindowAppearing()) ui::focus_next_field();
    (void)ui::text_field("##edit_display_name", form.display_name, 320);
}

void version_row(EditVersionForm& form) {
    ui::strong("Version");
    ui::same_line();
    (void)ui::text_field("##edit_version", form.version, 180, nullptr,
                         "your version label, e.g. 1.2.0");
    // Offered while the detected version differs from the typed one: with "1.3.0" detected and
    // "1.2.0" typed it reads "use 1.3.0", and a click makes the two equal, so it is gone on the
    // next frame. The comparison is exact, so a trailing space counts as a difference.
    if (!blank(form.project_version) && form.project_version != form.version) {
        ui::same_line();
        if (ui::button(fmt::format("use {}", form.project_version),
                       {.hover_text = "Use the detected version"}))
            form.version = form.project_version;
    }
}

// The group makes label and picker one item, so the hover text after EndGroup answers over both. A
// detached version passes false to the picker; form.parent itself is not cleared here.
void parent_row(EditVersionForm& form) {
    ImGui::BeginGroup();
    ui::strong("Parent");
    ui::same_line();
    (void)edit_parent_picker(!form.detached, form.parent, form.choices);
    ImGui::EndGroup();
    ui::hover_text("which version this one came from");
}

void tag_row(EditVersionForm& form) {
    ui::strong("Tag / status");
    ui::same_line();
    (void)ui::text_field("##edit_tag", form.tag, 200, nullptr, "e.g. broken, test, release");
    if (!blank(form.tag)) {
        ui::same_line();
        // A view into form.tag, good only until the field edits it again; the preview drops outer
        // spaces, the stored tag keeps them.
        const std::string_view tag = trim_white_space(form.tag);
        ui::label_colored(fmt::format("[{}]", tag), tag_color(tag));
    }
}

// Each flag is written in one direction only, so the caller must set both before the call.
void edit_version_buttons(bool job_running, bool& open, bool& save) {
    if (ui::button("Cancel")) open = false;
    ui::same_line();
    if (ui::button("Save",
                   {.enabled = !job_running,
                    .hover_text = job_running ? "Wait for the running project job to finish"
                                              : nullptr}))
        save = true;
}

} // namespace

std::string detected_versions_text(const EditVersionForm& form) {
    if (blank(form.engine_version) && blank(form.project_version)) return {};
    std::string first;
    if (!blank(form.engine_version)) first = fmt::format("engine {}", form.engine_version);
    if (!blank(form.project_version)) {
        if (!first.empty()) first += "  \u00b7  ";
        first += fmt::format("{} {}", form.version_source == "version.ini" ? "app" : "game",
                             form.project_version);
    }
    const std::string from = blank(form.version_source)
                                 ? std::string()
                                 : fmt::format("  (from {})", form.version_source);
    return fmt::format("\nDetected: {}{}", first, from);
}

void edit_version_window(EditVersionForm& form, bool job_running, bool& open, bool& save) {
    // The body keeps at least this width, whatever its rows need.
    ImGui::Dummy(ImVec2(480, 0));
    display_name_row(form);
    ui::space(4);
    version_row(form);
    if (form.has_version_ini) {
        ui::space(4);
        (void)ui::checkbox("Also write this version into the project's version.ini",
                           form.write_ini);
        ui::hover_text("Updates the version = ... line in this folder's version.ini, leaving "
                       "everything else intact.");
    }
    ui::space(4);
    parent_row(form);
    ui::space(4);
    (void)ui::checkbox("This is the current version (the one you work in)", form.is_current);
    ui::space(4);
    (void)ui::checkbox("Starting point / different project (its own branch, no parent)",
                       form.detached);
    ui::space(4);
    tag_row(form);
    ui::space(4);
    ui::strong("Description");
    (void)ui::text_area("##edit_description", form.description, 440, 3);
    const std::string detected = detected_versions_text(form);
    if (!detected.empty()) {
        ui::space(8);
        ui::weak(detected);
    }
    ui::space(12);
    edit_version_buttons(job_running, open, save);
}

// The job state is read once, as the body's callback is built. Save answers with a copy of the
// form, so the form being edited stays intact while the second callback moves the copy into the
// action.
void draw_edit_version_window(App& app, PendingAction& pending) {
    hand_over_window<EditVersionForm, EditVersionForm>(
        app.edit_version_dialog, {.title = "Edit version", .min_width = 480}, pending,
        [running = app.project_job.has_value()](EditVersionForm& form, bool& open,
                                                std::optional<EditVersionForm>& answer) {
            bool save = false;
            edit_version_window(form, running, open, save);
            if (save) answer = form;
        },
        [](EditVersionForm form) -> Action { return act::SaveVersionEdits{std::move(form)}; });
}

} // namespace twk
