// Project and version handlers. Those whose operations the program does not have yet change
// nothing. A handler whose precondition fails does nothing; failures of project operations go to
// project_message.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "projects/mark_project.hpp"
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"

#include <fmt/format.h>

namespace twk {

namespace {

std::string trimmed(std::string_view s) {
    return std::string(trim_white_space(s));
}

page::ProjectPage* project_page_of(App& app, const fs::path& folder) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    return p && paths_equal(p->path, folder) ? p : nullptr;
}

} // namespace

void App::cancel_project_job() {
    if (project_job) project_job->progress->cancel.store(true);
    project_job.reset();
}

void App::close_project_dialogs() {
    mark_project_dialog.reset();
    edit_version_dialog.reset();
    enforce_naming.reset();
}

void App::start_project_job(ProjectJobStart start) {
    // These two windows save on the UI thread; the job's older copy of project.json would
    // overwrite what they save when it ends.
    edit_version_dialog.reset();
    enforce_naming.reset();
    ProjectJob job = services.spawn_project_job(std::move(start));
    job.started = services.now();
    project_job = std::move(job);
}

void handle(App& app, act::ChooseProjectFolder&&) {
    if (std::optional<fs::path> folder = app.services.pick_folder())
        app.mark_project_dialog = prepare_mark_project(*folder);
}

void handle(App& app, act::MarkProject&& a) {
    Project project{.schema = 1,
                    .name = trimmed(a.form.name),
                    .engine = trimmed(a.form.engine),
                    .naming = trimmed(a.form.naming)};
    app.close_project_dialogs();
    app.page = page::ProjectPage{.path = a.form.folder, .project = project};
    app.start_project_job({.kind = ProjectJobKind::ScanVersions,
                           .folder = std::move(a.form.folder),
                           .project = std::move(project),
                           .new_project = true});
}

void handle(App& app, act::OpenProject&& a) {
    std::optional<Project> project = read_project_json(a.folder);
    if (!project) {
        app.project_message = fmt::format(
            "Could not open {}: its .twk/project.json is missing or broken. Use Repair to "
            "rebuild it.",
            path_text(a.folder));
        return;
    }
    app.push_history();
    app.close_project_dialogs();
    app.page = page::ProjectPage{.path = std::move(a.folder), .project = std::move(*project)};
}

// From any page, recording no history: the rescan shows the project's page while it runs.
void handle(App& app, act::RescanVersions&& a) {
    Project project;
    if (page::ProjectPage* p = project_page_of(app, a.folder)) {
        project = p->project;
    } else {
        project = read_project_json(a.folder).value_or(Project{});
        app.page = page::ProjectPage{.path = a.folder, .project = project};
    }
    app.start_project_job({.kind = ProjectJobKind::ScanVersions,
                           .folder = std::move(a.folder),
                           .project = std::move(project)});
}

// The folder and its .twk stay; only the list forgets it.
void handle(App& app, act::RemoveProject&& a) {
    forget_project(a.folder);
    app.project_rows_at = 0;
    if (auto* p = std::get_if<page::ProjectPage>(&app.page); p && paths_equal(p->path, a.folder))
        app.handle_action(act::GoHome{});
}
void handle(App& app, act::RepairProject&& a) {
    app.mark_project_dialog = prepare_mark_project(a.folder);
}
void handle(App&, act::EditVersion&&) {}
void handle(App&, act::SaveVersionEdits&&) {}
void handle(App&, act::SaveVersion&&) {}
void handle(App&, act::BranchVersion&&) {}
void handle(App&, act::PatchVersion&&) {}
void handle(App&, act::RestorePatch&&) {}
void handle(App&, act::ToggleVersionTick&&) {}
void handle(App&, act::CompareTickedVersions&&) {}
void handle(App&, act::OpenEnforceNaming&&) {}
void handle(App&, act::ApplyNamingConvention&&) {}
void handle(App&, act::CompareVersionWithParent&&) {}
void handle(App&, act::ShowVersionChanges&&) {}
void handle(App&, act::OpenFileDiff&&) {}
void handle(App&, act::ToggleIgnoreWhitespace&&) {}
// A cancelled scan of a folder just marked leaves nothing to show: its page goes.
void handle(App& app, act::CancelProjectJob&&) {
    if (!app.project_job) return;
    const bool home = app.project_job->return_home;
    app.cancel_project_job();
    app.project_rows_at = 0;
    if (home) app.page = page::Home{};
}

} // namespace twk
