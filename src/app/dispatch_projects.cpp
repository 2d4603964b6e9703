// Project and version handlers. Those whose operations the program does not have yet change
// nothing.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"
#include "projects/project_list.hpp"

namespace twk {

void App::cancel_project_job() {
    if (project_job) project_job->progress->cancel.store(true);
    project_job.reset();
}

void App::close_project_dialogs() {
    mark_project_dialog.reset();
    edit_version_dialog.reset();
    enforce_naming.reset();
}

void handle(App&, act::ChooseProjectFolder&&) {}
void handle(App&, act::MarkProject&&) {}
void handle(App&, act::OpenProject&&) {}
void handle(App&, act::RescanVersions&&) {}
// The folder and its .twk stay; only the list forgets it.
void handle(App& app, act::RemoveProject&& a) {
    forget_project(a.folder);
    app.project_rows_at = 0;
    if (auto* p = std::get_if<page::ProjectPage>(&app.page); p && paths_equal(p->path, a.folder))
        app.handle_action(act::GoHome{});
}
void handle(App&, act::RepairProject&&) {}
void handle(App&, act::EditVersion&&) {}
void handle(App&, act::SaveVersionEdits&&) {}
void handle(App&, act::SaveVersion&&) {}
void handle(App&, act::BranchVersion&&) {}
void handle(App&, act::ArchiveVersion&&) {}
void handle(App&, act::ExtractVersion&&) {}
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
void handle(App&, act::CancelProjectJob&&) {}

} // namespace twk
