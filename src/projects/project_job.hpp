// The frame every project job runs in: a worker on a detached thread of its own that takes over
// a copy of the Project, changes files and project.json, and sends back the changed Project or
// an error text as its one message; progress goes through the shared JobProgress only. Jobs
// differ in their label, worker and argument. The frame holds the project's lock (project_lock)
// from before the worker reads project.json to after it wrote it, so one job of a project runs
// at a time in all windows.
#pragma once

#include "projects/project_lock.hpp"
#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

enum class ProjectJobKind : u8 {
    ScanVersions,   // the versions scan, after marking a folder or on a rescan
    SaveVersion,    // a saved copy of the version one works in
    BranchVersion,  // a new line of versions from a version
    ArchiveVersion, // a version into its zip archive; its worker lives with the archives
    ExtractVersion, // an archived version back into its folder; likewise
    CreatePatch,    // a version into a patch against its parent; likewise
    RestorePatch,   // a patched version rebuilt in its folder; likewise
    SaveEdits,      // the Edit version window's changes into project.json (and version.ini)
    ApplyNaming,    // the version folders renamed to the naming convention
};

// "Scanning versions", "Saving version", "Branching", "Archiving", "Extracting", "Creating
// patch", "Restoring patch", "Saving changes", "Renaming folders".
std::string_view project_job_label(ProjectJobKind kind);

// The worker of a job that works on one version and lives in another part of the program (the
// archive and patch jobs): the App hands it in.
using VersionWorker = std::function<Result<Project>(const std::filesystem::path& folder,
                                                    Project project, std::size_t index,
                                                    JobProgress& progress)>;

// What a project job is started with. Moved into the job, which owns it from then on.
struct ProjectJobStart {
    ProjectJobKind kind = ProjectJobKind::ScanVersions;
    std::filesystem::path folder; // the project folder
    Project project;              // the job's own copy
    // The version a job of one version works on; its size, when the index is valid, is the
    // total the progress display counts bytes against.
    std::optional<std::size_t> version;
    // A versions scan of a folder just marked: its result adds the folder to the project list,
    // and its failure leaves the project's page for the home page.
    bool new_project = false;
    // The project.json `project` was read from or written as: a job that finds another one
    // there (another window saved the project meanwhile) changes nothing and says so. Nothing:
    // not checked. A versions scan reads project.json afresh instead.
    std::optional<ProjectStamp> expected;
    // SaveEdits: the window's form.
    std::optional<EditVersionForm> edit;
    // The archive and patch jobs' worker.
    VersionWorker version_worker;
    // How long the job waits for another job of the project before it says the project is busy.
    double busy_wait = project_busy_wait;
};

// The text of a job start refused because another project job is running in the window.
inline constexpr std::string_view project_job_running_text =
    "Another project job is running: start this one when it has finished.";

// The text of a job that finds project.json changed since its copy of the project was read.
inline constexpr std::string_view project_changed_text =
    "project.json was changed by another window since this page read it, so nothing was done: "
    "rescan the project to see it as it is now";

// The worker of `start.kind` in the frame's steps, run to the end on the calling thread: the
// project's lock taken (waiting up to start.busy_wait), project.json checked against
// `start.expected`, the worker run, and the stamp of the project.json it left read, all under the
// lock; then the changed Project, or an error text ("cancelled" once the job saw its cancel
// flag). A ".twk" the lock needed is removed again when the job wrote no project.json. A NUL in
// an error text is written "\0".
ProjectJobMsg run_project_job(ProjectJobStart start, JobProgress& progress);

// `worker` in the same steps (no check of project.json), for a job started with a worker alone.
ProjectJobMsg run_locked_worker(const std::filesystem::path& folder, double busy_wait,
                                const std::function<Result<Project>(JobProgress&)>& worker,
                                JobProgress& progress);

using ProjectWorker = std::function<ProjectJobMsg(JobProgress&)>;

// The thread of a job: `worker` runs on a new thread, then the done flag is set and its result
// sent. A worker that throws sends the exception's text instead, so the channel never closes
// without its one message; a thread that cannot be started sends why. `started` is left for the
// caller's clock.
ProjectJob spawn_project_worker(std::string_view label, std::filesystem::path folder,
                                std::optional<u64> expected_bytes, bool return_home,
                                ProjectWorker worker);

// run_project_job on its thread. UI thread (it only starts the thread).
ProjectJob spawn_project_job(ProjectJobStart start);

} // namespace twk
