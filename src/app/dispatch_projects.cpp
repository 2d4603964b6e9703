// Project and version handlers. Those whose operations the program does not have yet change
// nothing. A handler whose precondition fails does nothing; failures of project operations go to
// project_message.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "projects/mark_project.hpp"
#include "projects/project_page.hpp"
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"

#include <fmt/format.h>

#include <algorithm>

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

void App::show_project_page(fs::path folder, Project project) {
    std::vector<u64> sizes;
    sizes.reserve(project.versions.size());
    for (const Version& v : project.versions) sizes.push_back(stored_size(folder, v));
    page = page::ProjectPage{
        .path = std::move(folder), .project = std::move(project), .stored_sizes = std::move(sizes)};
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
    app.show_project_page(a.form.folder, project);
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
    app.show_project_page(std::move(a.folder), std::move(*project));
}

// From any page, recording no history: the rescan shows the project's page while it runs.
void handle(App& app, act::RescanVersions&& a) {
    Project project;
    if (page::ProjectPage* p = project_page_of(app, a.folder)) {
        project = p->project;
    } else {
        project = read_project_json(a.folder).value_or(Project{});
        app.show_project_page(a.folder, project);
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
void handle(App&, act::ArchiveVersion&&) {}
void handle(App&, act::ExtractVersion&&) {}
void handle(App&, act::PatchVersion&&) {}
void handle(App&, act::RestorePatch&&) {}
// The index is not checked here: a tick of a version that is gone only takes a place.
void handle(App& app, act::ToggleVersionTick&& a) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p) return;
    std::vector<std::size_t>& ticked = p->ticked;
    if (auto it = std::find(ticked.begin(), ticked.end(), a.version); it != ticked.end()) {
        ticked.erase(it);
        return;
    }
    ticked.push_back(a.version);
    if (ticked.size() > 2) ticked.erase(ticked.begin());
}
// Side A is the ticked version the other descends from, so that what the newer one added shows
// as added; two unrelated versions go in index order.
void handle(App& app, act::CompareTickedVersions&&) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p || p->ticked.size() != 2) return;
    const auto [a, b] = compare_sides(p->project, p->ticked[0], p->ticked[1]);
    app.handle_action(act::CompareVersionWithParent{a, b});
}
void handle(App&, act::OpenEnforceNaming&&) {}
void handle(App&, act::ApplyNamingConvention&&) {}
// A name project.json gives that is no plain child of the project folder is never compared.
void handle(App& app, act::CompareVersionWithParent&& a) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p) return;
    const std::vector<Version>& versions = p->project.versions;
    if (a.a >= versions.size() || a.b >= versions.size()) return;
    std::optional<fs::path> side_a = version_child_path(p->path, versions[a.a].dir_name);
    std::optional<fs::path> side_b = version_child_path(p->path, versions[a.b].dir_name);
    if (!side_a || !side_b) return;
    app.compare_origin = p->path;
    app.handle_action(act::CompareFolders{std::move(*side_a), std::move(*side_b)});
    // A side the comparison refused leaves no origin behind for a later, unrelated comparison.
    app.compare_origin.reset();
}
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
