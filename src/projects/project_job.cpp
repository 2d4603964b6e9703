// The project-job frame and the workers it runs.
#include "projects/project_job.hpp"

#include "base/thread.hpp"
#include "projects/mark_project.hpp"
#include "projects/naming.hpp"
#include "projects/project_json.hpp"
#include "projects/save_version.hpp"
#include "projects/version_edit.hpp"
#include "projects/version_scan.hpp"

#include <cerrno>
#include <memory>
#include <utility>

namespace twk {

namespace fs = std::filesystem;

// The switch has no default and each case returns, so only a value outside the listed kinds
// reaches the end, where it gets an empty label instead of undefined behaviour.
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
    case ProjectJobKind::SaveEdits:
        return "Saving changes";
    case ProjectJobKind::ApplyNaming:
        return "Renaming folders";
    }
    return {};
}

namespace {

// Names from project.json may hold a NUL; a text shown holds none.
std::string visible_nuls(std::string text) {
    // The replacement is two characters, a backslash and a zero digit, so the search resumes two
    // places on. In "a", NUL, "b" the NUL is found at 1, the text becomes four characters, and the
    // next search starts at 3, on the "b".
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2))
        text.replace(at, 1, "\\0");
    return text;
}

ProjectJobMsg failure(const Error& e) {
    return visible_nuls(e.text);
}

// The steps around a worker: the lock, the check, the worker, the stamp of what it wrote.
// `check` runs under the lock before the worker and may refuse.
ProjectJobMsg in_frame(const fs::path& folder, double busy_wait,
                       const std::function<std::optional<Error>(const platform::OpenFolder&)>& check,
                       const std::function<Result<SavedProject>(const platform::OpenFolder&,
                                                                const ProjectLock&)>& worker) {
    // The folder is opened once, and the lock, the check and the stamp all go through this one
    // handle, so they speak of the same folder even if its path is renamed meanwhile.
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return failure(sys_error("open project folder", errno ? errno : EIO));
    // Declared after the folder handle and kept to the end of the function, so the lock outlives
    // the worker and the stamp, and is destroyed before the handle.
    Result<ProjectLock> lock = lock_project(*held, busy_wait);
    if (!lock) return failure(lock.error());
    // Starts as an error only because a Result needs some value; both branches below replace it.
    Result<SavedProject> r = Error{};
    if (std::optional<Error> refused = check(*held))
        r = *refused;
    else
        r = worker(*held, lock.value());
    // A refusal by the check and a failure of the worker both arrive here, so either one also
    // cleans up after the lock.
    if (!r) {
        // A ".twk" made for the lock alone goes again.
        if (lock.value().made_twk() && !project_json_stamp_in(*held))
            remove_made_twk(*held, std::move(lock).value());
        return failure(r.error());
    }
    SavedProject saved = std::move(r).value();
    // Read before the lock goes, so no other job that takes the lock can have replaced
    // project.json between the worker's write and this stamp.
    saved.stamp = project_json_stamp_in(*held);
    return saved;
}

// Leaves the stamp and the notes at their defaults; in_frame fills in the stamp afterwards.
Result<SavedProject> saved(Result<Project> r) {
    if (!r) return r.error();
    return SavedProject{.project = std::move(r).value()};
}

// Works on the caller's start in place and moves the project out of it, so one start serves one
// run.
Result<SavedProject> run_worker(ProjectJobStart& start, const platform::OpenFolder& held,
                                const ProjectLock& lock, JobProgress& progress) {
    const fs::path& folder = start.folder;
    // No index is no version: the workers say "version not found".
    const std::size_t index = start.version.value_or(start.project.versions.size());
    // The index was worked out before this point because the cases move start.project away. With
    // three versions and none chosen it is 3, one past the last.
    switch (start.kind) {
    case ProjectJobKind::ScanVersions: {
        // The project as the file holds it now, not as the page read it: the scan rebuilds
        // from the folders and the records of now. A folder being marked keeps of an existing
        // file what re-marking keeps.
        std::optional<ReadProject> on_disk = read_project_json_stamped_in(held);
        Project previous;
        // A folder being marked combines both sources. A rescan takes the file's project whole and
        // falls back on the page's copy only when no readable project.json is there.
        if (start.new_project)
            previous = remark_previous(std::move(start.project),
                                       on_disk ? std::optional<Project>(std::move(on_disk->project))
                                               : std::nullopt,
                                       held);
        else
            previous = on_disk ? std::move(on_disk->project) : std::move(start.project);
        SavedProject out;
        // The notes go straight into the result being built, so they reach the caller only if the
        // scan succeeds.
        Result<Project> r = scan_versions(folder, std::move(previous), progress,
                                          {.lock = &lock, .notes = &out.notes});
        if (!r) return r.error();
        out.project = std::move(r).value();
        return out;
    }
    case ProjectJobKind::SaveVersion:
        return saved(save_current_version(folder, std::move(start.project), index, progress));
    case ProjectJobKind::BranchVersion:
        return saved(branch_version(folder, std::move(start.project), index, progress));
    case ProjectJobKind::SaveEdits: {
        if (!start.edit) return Error{"no changes to save"};
        const EditVersionForm& form = *start.edit;
        SavedProject out{.project = apply_version_edits(std::move(start.project), form)};
        // A failure here ends the job before version.ini is touched, so the ini file never gets
        // ahead of project.json.
        if (Result<void> w = write_project_json_in(held, out.project); !w) return w.error();
        // project.json first; a version.ini that cannot be written is told, the rest stays.
        if (form.write_ini && form.index < out.project.versions.size()) {
            // Taken from the edited project, so the ini file receives the version text just saved,
            // not the one from before the edit.
            const Version& v = out.project.versions[form.index];
            if (Result<void> ini = write_version_ini(folder, v.dir_name, v.version); !ini)
                out.notes.push_back(visible_nuls(ini.error().text));
        }
        return out;
    }
    case ProjectJobKind::ApplyNaming: {
        SavedProject out{.project = std::move(start.project)};
        if (Result<void> r = apply_naming_convention(folder, out.project, &out.notes); !r)
            return r.error();
        for (std::string& note : out.notes) note = visible_nuls(std::move(note));
        return out;
    }
    case ProjectJobKind::ArchiveVersion:
    case ProjectJobKind::ExtractVersion:
    case ProjectJobKind::CreatePatch:
    case ProjectJobKind::RestorePatch:
        // Calling an empty std::function would throw; breaking out instead ends in the error
        // below.
        if (!start.version_worker) break;
        return saved(start.version_worker(folder, std::move(start.project), index, progress));
    }
    (void)lock;
    return Error{"unknown project job"};
}

} // namespace

// The lambdas hold references to start and progress, which is sound because in_frame calls them
// before it returns.
ProjectJobMsg run_project_job(ProjectJobStart start, JobProgress& progress) {
    const fs::path folder = start.folder;
    const double wait = start.busy_wait;
    return in_frame(
        folder, wait,
        [&](const platform::OpenFolder& held) -> std::optional<Error> {
            // Two kinds of nothing differ here: an unset `expected` skips the check, while one
            // that is set but holds an empty stamp demands that there is still no project.json.
            if (start.expected && project_json_stamp_in(held) != *start.expected)
                return Error{std::string(project_changed_text)};
            return std::nullopt;
        },
        [&](const platform::OpenFolder& held, const ProjectLock& lock) {
            return run_worker(start, held, lock, progress);
        });
}

ProjectJobMsg run_locked_worker(const fs::path& folder, double busy_wait,
                                const std::function<Result<Project>(JobProgress&)>& worker,
                                JobProgress& progress) {
    // The check never refuses, and the worker is given neither handle nor lock, though both are
    // held while it runs.
    return in_frame(
        folder, busy_wait, [](const platform::OpenFolder&) { return std::optional<Error>(); },
        [&](const platform::OpenFolder&, const ProjectLock&) { return saved(worker(progress)); });
}

ProjectJob spawn_project_worker(std::string_view label, std::filesystem::path folder,
                                std::optional<u64> expected_bytes, bool return_home,
                                ProjectWorker worker) {
    // Shared between the thread and the returned job, so it lives until the last of them lets go.
    auto progress = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<ProjectJobMsg>();
    spawn_job_thread(
        "twk-project",
        [tx, progress, worker = std::move(worker)] {
            ProjectJobMsg msg = worker(*progress);
            // Set before the send, so whoever has received the message also finds the job marked
            // done.
            progress->done.store(true);
            tx.send(std::move(msg));
        },
        [tx, progress](const std::string& what) {
            progress->done.store(true);
            // The string alternative is named outright, so the text is sent as an error and not as
            // a project.
            tx.send(ProjectJobMsg(std::in_place_type<std::string>, visible_nuls(what)));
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
    // Read before start is moved below. A job without a valid version gets no total, so its byte
    // count has nothing to be measured against.
    if (start.version && *start.version < start.project.versions.size())
        total = start.project.versions[*start.version].size;
    const std::string_view label = project_job_label(start.kind);
    std::filesystem::path folder = start.folder;
    const bool return_home = start.new_project;
    // std::function wants a copyable worker: the start travels behind a pointer.
    auto shared = std::make_shared<ProjectJobStart>(std::move(start));
    // The lambda moves the start out from behind the pointer, so although the function can be
    // copied, it must run only once.
    return spawn_project_worker(
        label, std::move(folder), total, return_home,
        [shared](JobProgress& progress) { return run_project_job(std::move(*shared), progress); });
}

} // namespace twk
