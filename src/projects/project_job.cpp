// The project-job frame and the workers it runs.
#include "projects/project_job.hpp"

#include "base/thread.hpp"
#include "projects/save_version.hpp"
#include "projects/version_scan.hpp"

#include <memory>
#include <utility>

namespace twk {

std::string_view project_job_label(ProjectJobKind kind) {
    switch (kind) {
    case ProjectJobKind::ScanVersions:
        return "Scanning versions";
    case ProjectJobKind::SaveVersion:
        return "Saving version";
    case ProjectJobKind::BranchVersion:
        return "Branching";
    case ProjectJobKind::ArchiveVersion:
        return "Archiving";
    case ProjectJobKind::ExtractVersion:
        return "Extracting";
    case ProjectJobKind::CreatePatch:
        return "Creating patch";
    case ProjectJobKind::RestorePatch:
        return "Restoring patch";
    }
    return {};
}

ProjectJobMsg run_project_job(ProjectJobStart start, JobProgress& progress) {
    switch (start.kind) {
    case ProjectJobKind::ScanVersions: {
        Result<Project> r = scan_versions(start.folder, std::move(start.project), progress);
        if (!r) return r.error().text;
        return std::move(r).value();
    }
    case ProjectJobKind::SaveVersion:
    case ProjectJobKind::BranchVersion: {
        // No index is no version: the workers say "version not found".
        const std::size_t index = start.version.value_or(start.project.versions.size());
        Result<Project> r =
            start.kind == ProjectJobKind::SaveVersion
                ? save_current_version(start.folder, std::move(start.project), index, progress)
                : branch_version(start.folder, std::move(start.project), index, progress);
        if (!r) return r.error().text;
        return std::move(r).value();
    }
    case ProjectJobKind::ArchiveVersion:
    case ProjectJobKind::ExtractVersion:
    case ProjectJobKind::CreatePatch:
    case ProjectJobKind::RestorePatch:
        break;
    }
    return std::string("unknown project job");
}

ProjectJob spawn_project_worker(std::string_view label, std::filesystem::path folder,
                                std::optional<u64> expected_bytes, bool return_home,
                                ProjectWorker worker) {
    auto progress = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<ProjectJobMsg>();
    spawn_job_thread(
        "twk-project",
        [tx, progress, worker = std::move(worker)] {
            ProjectJobMsg msg = worker(*progress);
            progress->done.store(true);
            tx.send(std::move(msg));
        },
        [tx, progress](const std::string& what) {
            progress->done.store(true);
            tx.send(ProjectJobMsg(std::in_place_type<std::string>, what));
        });
    return ProjectJob{.label = std::string(label),
                      .rx = std::move(rx),
                      .progress = std::move(progress),
                      .folder = std::move(folder),
                      .return_home = return_home,
                      .expected_bytes = expected_bytes};
}

ProjectJob spawn_project_job(ProjectJobStart start) {
    std::optional<u64> total;
    if (start.version && *start.version < start.project.versions.size())
        total = start.project.versions[*start.version].size;
    const std::string_view label = project_job_label(start.kind);
    std::filesystem::path folder = start.folder;
    const bool return_home = start.new_project;
    // std::function wants a copyable worker: the start travels behind a pointer.
    auto shared = std::make_shared<ProjectJobStart>(std::move(start));
    return spawn_project_worker(
        label, std::move(folder), total, return_home,
        [shared](JobProgress& progress) { return run_project_job(std::move(*shared), progress); });
}

} // namespace twk
