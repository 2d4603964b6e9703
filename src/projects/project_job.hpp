// The frame every project job runs in: a worker on a detached thread of its own that takes over
// a copy of the Project, changes files and project.json, and sends back the changed Project or
// an error text as its one message; progress goes through the shared JobProgress only. Jobs
// differ in their label, worker and argument.
#pragma once

#include "projects/project_types.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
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
};

// "Scanning versions", "Saving version", "Branching", "Archiving", "Extracting", "Creating
// patch", "Restoring patch".
std::string_view project_job_label(ProjectJobKind kind);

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
};

// The worker of `start.kind`, run to the end on the calling thread: the changed Project, or
// an error text ("cancelled" once the job saw its cancel flag). The archive and patch jobs are
// not run here (the archive code builds on this folder, not the other way round): the App's
// spawner starts them with their own spawners.
ProjectJobMsg run_project_job(ProjectJobStart start, JobProgress& progress);

using ProjectWorker = std::function<ProjectJobMsg(JobProgress&)>;

// The frame itself: `worker` runs on a new thread, then the done flag is set and its result
// sent. A worker that throws sends the exception's text instead, so the channel never closes
// without its one message; a thread that cannot be started sends why. `started` is left for the
// caller's clock.
ProjectJob spawn_project_worker(std::string_view label, std::filesystem::path folder,
                                std::optional<u64> expected_bytes, bool return_home,
                                ProjectWorker worker);

// run_project_job in the frame. UI thread (it only starts the thread).
ProjectJob spawn_project_job(ProjectJobStart start);

} // namespace twk
