// Archive, Extract, Patch and Restore handlers: on the project page, for a version whose state
// allows the move, the job starts through the App's project-job spawner with copies of the
// page's folder and project; anything else does nothing.
#include "app/app.hpp"
#include "app/dispatch.hpp"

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

} // namespace

void handle(App& app, act::ArchiveVersion&& a) {
    start_version_job(app, ProjectJobKind::ArchiveVersion, a.version, false);
}

void handle(App& app, act::ExtractVersion&& a) {
    start_version_job(app, ProjectJobKind::ExtractVersion, a.version, true);
}

// A live version with a parent to be stored against.
void handle(App& app, act::PatchVersion&& a) {
    const auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p || a.version >= p->project.versions.size()) return;
    const Version& v = p->project.versions[a.version];
    if (v.archived || v.patched) return;
    if (p->project.parent_link(a.version).kind == ParentLinkKind::None) return;
    app.start_project_job({.kind = ProjectJobKind::CreatePatch,
                           .folder = p->path,
                           .project = p->project,
                           .version = a.version});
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

} // namespace twk
