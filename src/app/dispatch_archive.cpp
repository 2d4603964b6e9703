// Archive, Extract, Patch and Restore handlers: on the project page, for a version whose state
// allows the move, the job starts through the App's project-job spawner with copies of the
// page's folder and project; anything else does nothing. Archive and Patch first count what the
// stored form would drop and ask when it drops anything (App::store_version_ask).
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"

namespace twk {

namespace {

// Starts `kind` for version `index` when the project page shows it and its archived flag is
// `archived`.
void start_version_job(App& app, ProjectJobKind kind, std::size_t index, bool archived) {
    const auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p || index >= p->project.versions.size()) return;
    if (p->project.versions[index].archived != archived) return;
    app.start_project_job({.kind = kind, .folder = p->path, .project = p->project, .version = index});
}

// A live version with a parent to be stored against.
bool can_patch(const Project& project, std::size_t index) {
    if (index >= project.versions.size()) return false;
    const Version& v = project.versions[index];
    return !v.archived && !v.patched && project.parent_link(index).kind != ParentLinkKind::None;
}

bool can_archive(const Project& project, std::size_t index) {
    return index < project.versions.size() && !project.versions[index].archived;
}

} // namespace

void App::ask_before_storing(StoredForm form, std::size_t index) {
    const auto* p = std::get_if<page::ProjectPage>(&page);
    if (!p) return;
    const Project& project = p->project;
    if (form == StoredForm::Archive ? !can_archive(project, index) : !can_patch(project, index))
        return;
    drop_store_version_ask();
    StoreVersionAsk ask{.form = form,
                        .folder = p->path,
                        .version = index,
                        .dir_name = project.versions[index].dir_name,
                        .asked = services.now()};
    if (form == StoredForm::Patch)
        ask.reference = project.versions[project.parent_link(index).parent].dir_name;
    ask.check = services.spawn_stored_form_check(p->path, project, index, form);
    store_version_ask = std::move(ask);
    // A count that is done already answers at once.
    poll_store_version_ask();
}

void App::drop_store_version_ask() {
    if (store_version_ask && store_version_ask->check)
        store_version_ask->check->progress->cancel.store(true);
    store_version_ask.reset();
}

void App::store_asked_version() {
    if (!store_version_ask) return;
    StoreVersionAsk ask = std::move(*store_version_ask);
    store_version_ask.reset();
    if (ask.check) ask.check->progress->cancel.store(true);
    const auto* p = std::get_if<page::ProjectPage>(&page);
    if (!p || !paths_equal(p->path, ask.folder) || ask.version >= p->project.versions.size() ||
        p->project.versions[ask.version].dir_name != ask.dir_name)
        return;
    const bool archive = ask.form == StoredForm::Archive;
    if (archive ? !can_archive(p->project, ask.version) : !can_patch(p->project, ask.version))
        return;
    start_project_job({.kind = archive ? ProjectJobKind::ArchiveVersion : ProjectJobKind::CreatePatch,
                       .folder = p->path,
                       .project = p->project,
                       .version = ask.version});
}

void handle(App& app, act::ArchiveVersion&& a) {
    app.ask_before_storing(StoredForm::Archive, a.version);
}

void handle(App& app, act::ExtractVersion&& a) {
    start_version_job(app, ProjectJobKind::ExtractVersion, a.version, true);
}

void handle(App& app, act::PatchVersion&& a) {
    app.ask_before_storing(StoredForm::Patch, a.version);
}

void handle(App& app, act::RestorePatch&& a) {
    const auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p || a.version >= p->project.versions.size()) return;
    if (!p->project.versions[a.version].patched) return;
    app.start_project_job({.kind = ProjectJobKind::RestorePatch,
                           .folder = p->path,
                           .project = p->project,
                           .version = a.version});
}

// Only while the window asks: a count still running is no answer to go on with.
void handle(App& app, act::StoreVersionAnyway&&) {
    if (!app.store_version_ask || !app.store_version_ask->losses) return;
    app.store_asked_version();
}

void handle(App& app, act::CancelStoreVersion&&) {
    app.drop_store_version_ask();
}

} // namespace twk
