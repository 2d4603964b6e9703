// Project and version handlers. Those whose operations the program does not have yet change
// nothing. A handler whose precondition fails does nothing; failures of project operations go to
// project_message.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "archive/stored_changes.hpp"
#include "base/thread.hpp"
#include "compare/text_diff.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/mark_project.hpp"
#include "projects/project_page.hpp"
#include "projects/naming.hpp"
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"
#include "projects/version_changes.hpp"
#include "projects/version_edit.hpp"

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

// The entry itself, a link not followed: a reference "folder" that is a link is not one.
bool is_folder(const fs::path& path) {
    if (path.empty()) return false;
    std::optional<platform::EntryStatus> st = platform::entry_status(path);
    return st && st->kind == platform::StrictKind::Folder;
}

constexpr const char* no_previous_version = "This version has no previous version to compare.";

} // namespace

TextDiffView build_row_diff(const RowDiffInput& in) {
    if (auto* a = std::get_if<page::FromArchive>(&in.source))
        return archive_file_diff(in.reference, a->file, in.entry, in.ignore_whitespace);
    if (auto* p = std::get_if<page::FromPatch>(&in.source))
        return patch_file_diff(in.reference, p->file, in.entry.path, in.ignore_whitespace);
    return build_text_diff_view(in.reference, in.version_side, in.entry, in.ignore_whitespace);
}

void start_row_diff(page::VersionChanges& v, std::size_t row) {
    if (row >= v.rows.size()) return;
    auto [tx, rx] = make_channel<TextDiffView>();
    RowDiffInput input{.source = v.source,
                       .reference = v.request.reference,
                       .version_side = v.request.version_side,
                       .entry = v.rows[row],
                       .ignore_whitespace = v.ignore_whitespace};
    v.selected = row;
    v.diff.reset();
    v.diff_rx = std::move(rx);
    spawn_job_thread(
        "twk-row-diff",
        [tx = tx, input = std::move(input)] { tx.send(build_row_diff(input)); },
        [tx = tx](const std::string& why) {
            tx.send(TextDiffView{.note = fmt::format("could not build the diff: {}", why)});
        });
}

void App::cancel_project_job() {
    if (project_job) project_job->progress->cancel.store(true);
    project_job.reset();
}

void App::close_project_dialogs() {
    mark_project_dialog.reset();
    edit_version_dialog.reset();
    enforce_naming.reset();
    drop_store_version_ask();
}

void App::show_project_page(fs::path folder, Project project,
                            std::optional<ProjectStamp> stamp) {
    std::vector<u64> sizes;
    sizes.reserve(project.versions.size());
    for (const Version& v : project.versions) sizes.push_back(stored_size(folder, v));
    auto model = std::make_shared<const ProjectPageModel>(project_page_model(project));
    page = page::ProjectPage{.path = std::move(folder),
                             .project = std::move(project),
                             .stored_sizes = std::move(sizes),
                             .stamp = std::move(stamp),
                             .model = std::move(model)};
}

bool App::refuse_while_project_job() {
    if (!project_job) return false;
    project_message = std::string(project_job_running_text);
    return true;
}

bool App::start_project_job(ProjectJobStart start) {
    if (refuse_while_project_job()) return false;
    if (start.kind != ProjectJobKind::ScanVersions && !start.expected)
        if (page::ProjectPage* p = project_page_of(*this, start.folder)) start.expected = p->stamp;
    // These windows show the project as it was; the job changes it.
    edit_version_dialog.reset();
    enforce_naming.reset();
    ProjectJob job = services.spawn_project_job(std::move(start));
    job.started = services.now();
    project_job = std::move(job);
    return true;
}

void handle(App& app, act::ChooseProjectFolder&&) {
    if (std::optional<fs::path> folder = app.services.pick_folder())
        app.mark_project_dialog = prepare_mark_project(*folder);
}

void handle(App& app, act::MarkProject&& a) {
    if (app.refuse_while_project_job()) return;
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
    std::optional<ReadProject> read = read_project_json_stamped(a.folder);
    if (!read) {
        app.project_message = fmt::format(
            "Could not open {}: its .twk/project.json is missing or broken. Use Repair to "
            "rebuild it.",
            path_text(a.folder));
        return;
    }
    app.push_history();
    app.close_project_dialogs();
    app.show_project_page(std::move(a.folder), std::move(read->project), std::move(read->stamp));
}

// From any page, recording no history: the rescan shows the project's page while it runs. The
// scan reads project.json afresh under the project's lock; the page's copy stands in only when
// there is none.
void handle(App& app, act::RescanVersions&& a) {
    if (app.refuse_while_project_job()) return;
    Project project;
    if (page::ProjectPage* p = project_page_of(app, a.folder)) {
        project = p->project;
    } else {
        std::optional<ReadProject> read = read_project_json_stamped(a.folder);
        project = read ? std::move(read->project) : Project{};
        app.show_project_page(a.folder, project,
                              read ? std::optional<ProjectStamp>(read->stamp) : std::nullopt);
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
void handle(App& app, act::EditVersion&& a) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p || a.version >= p->project.versions.size()) return;
    const bool has_ini = version_folder_has_ini(p->path, p->project.versions[a.version].dir_name);
    app.edit_version_dialog = edit_version_form(p->path, p->project, a.version, has_ini);
}

// A job: with thousands of versions the project-wide steps take longer than a frame, and the
// write must hold the project's lock. project.json first; a version.ini failure is told after.
void handle(App& app, act::SaveVersionEdits&& a) {
    page::ProjectPage* p = project_page_of(app, a.form.root);
    if (!p || app.refuse_while_project_job()) return;
    app.edit_version_dialog.reset();
    if (std::optional<std::string> refusal = version_text_refusal(trim_white_space(a.form.version),
                                                                  trim_white_space(a.form.tag))) {
        app.project_message = *refusal + " Nothing was saved.";
        return;
    }
    app.start_project_job({.kind = ProjectJobKind::SaveEdits,
                           .folder = p->path,
                           .project = p->project,
                           .edit = std::move(a.form)});
}

namespace {

// A job on version `index` of the shown project, with copies of its folder and record.
void start_version_job(App& app, ProjectJobKind kind, std::size_t index) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p || index >= p->project.versions.size()) return;
    app.start_project_job(
        {.kind = kind, .folder = p->path, .project = p->project, .version = index});
}

} // namespace

void handle(App& app, act::SaveVersion&& a) {
    start_version_job(app, ProjectJobKind::SaveVersion, a.version);
}
void handle(App& app, act::BranchVersion&& a) {
    start_version_job(app, ProjectJobKind::BranchVersion, a.version);
}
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
// The preview counts the names of the folder's entries as taken, as the renames will.
void handle(App& app, act::OpenEnforceNaming&&) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p) return;
    RenamePlan plan = naming_preview(p->project, p->path);
    app.enforce_naming =
        EnforceNamingState{.rows = std::move(plan.rows), .kept = std::move(plan.kept)};
}
// A job, under the project's lock; the page shows the renamed project when it ends.
void handle(App& app, act::ApplyNamingConvention&&) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p) return;
    if (app.start_project_job(
            {.kind = ProjectJobKind::ApplyNaming, .folder = p->path, .project = p->project}))
        app.enforce_naming.reset();
}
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
// A patch shows the list its file holds at once, an archive is compared with its reference
// folder, any other version with its parent's folder.
void handle(App& app, act::ShowVersionChanges&& a) {
    auto* p = std::get_if<page::ProjectPage>(&app.page);
    if (!p) return;
    const Project& project = p->project;
    const std::size_t i = a.version;
    const bool valid = i < project.versions.size();
    if (valid && project.versions[i].patched) {
        VersionChangesRequest request =
            patch_changes_request(project.versions, p->path, project.versions[i]);
        if (!is_folder(request.reference)) {
            app.project_message =
                "the reference version's folder must be present to view a patch (restore it "
                "first)";
            return;
        }
        Result<std::vector<FileDiffEntry>> rows =
            load_patch_changes(request.version_side, request.reference);
        if (!rows) {
            app.project_message = rows.error().text;
            return;
        }
        app.push_history();
        page::VersionChanges v{.source = page::FromPatch{request.version_side},
                               .rows = std::move(rows).value(),
                               .text_only = true,
                               .show_all_lines = false,
                               .ignore_whitespace = true};
        v.request = std::move(request);
        for (std::size_t r = 0; r < v.rows.size(); ++r)
            if (v.rows[r].is_text) {
                start_row_diff(v, r);
                break;
            }
        app.page = std::move(v);
        ++app.tree_generation; // the change tree is built anew for these rows
        return;
    }
    const std::optional<std::size_t> parent =
        valid ? project.parent_index(i) : std::optional<std::size_t>();
    if (!parent) {
        app.project_message = no_previous_version;
        return;
    }
    if (project.versions[i].archived) {
        VersionChangesRequest request = archive_changes_request(p->path, project, i, *parent);
        if (!is_folder(request.reference)) {
            app.project_message =
                "the reference version's folder must be present to view this archive's changes "
                "(restore/extract it first)";
            return;
        }
        app.push_history();
        ArchiveCompareJob job =
            app.services.spawn_archive_compare(request.reference, request.version_side);
        fs::path zip = request.version_side;
        // Only the folder is scanned; the second record, which stays at zero, keeps the page's
        // two counters for both kinds of comparison.
        app.page = page::FindingChanges{.compare_rx = std::move(job.rx),
                                        .source = page::FromArchive{std::move(zip)},
                                        .request = std::move(request),
                                        .started = app.services.now(),
                                        .progress_a = std::move(job.progress),
                                        .progress_b = std::make_shared<JobProgress>()};
        return;
    }
    // Neither folder is looked at: a parent folder that is gone compares as an empty one.
    VersionChangesRequest request = folder_changes_request(p->path, project, i, *parent);
    app.push_history();
    VersionCompareJob job =
        app.services.spawn_version_compare(request.reference, request.version_side);
    app.page = page::FindingChanges{.compare_rx = std::move(job.rx),
                                    .source = page::FromFolder{},
                                    .request = std::move(request),
                                    .started = app.services.now(),
                                    .progress_a = std::move(job.progress_a),
                                    .progress_b = std::move(job.progress_b)};
}

void handle(App& app, act::OpenFileDiff&& a) {
    auto* v = std::get_if<page::VersionChanges>(&app.page);
    if (!v || a.row >= v->rows.size()) return;
    start_row_diff(*v, a.row);
    v->show_all_lines = false;
}

void handle(App& app, act::ToggleIgnoreWhitespace&&) {
    auto* v = std::get_if<page::VersionChanges>(&app.page);
    if (!v) return;
    v->ignore_whitespace = !v->ignore_whitespace;
    if (v->selected) start_row_diff(*v, *v->selected);
}
// A cancelled scan of a folder just marked leaves nothing to show: its page goes. Any other job
// is asked to stop and still heard: one that had already saved project.json ends with its
// result, which the page then shows.
void handle(App& app, act::CancelProjectJob&&) {
    if (!app.project_job || app.project_job->cancelling) return;
    const bool home = app.project_job->return_home;
    app.project_rows_at = 0;
    if (!home) {
        app.project_job->progress->cancel.store(true);
        app.project_job->cancelling = true;
        return;
    }
    app.cancel_project_job();
    app.project_rows_at = 0;
    app.page = page::Home{};
}

} // namespace twk
