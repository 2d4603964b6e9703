/*
 * Runs one archive or patch job on a single version of a project and turns its outcome into a
 * printed line and an exit code. The subcommand's name picks the job kind, the project is read
 * from disk and the version is found by its folder name. The worker pool is set up before the job
 * is spawned through the application's default services. The result then arrives over a channel,
 * after an optional timed wait that ends in a cancel request.
 */
#include "bench_version_jobs.hpp"

#include "app/app.hpp"
#include "base/worker_pool.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace twk::bench {

namespace fs = std::filesystem;

namespace {

std::optional<ProjectJobKind> kind_of(std::string_view command) {
    if (command == "archive-version") return ProjectJobKind::ArchiveVersion;
    if (command == "extract-version") return ProjectJobKind::ExtractVersion;
    if (command == "patch-version") return ProjectJobKind::CreatePatch;
    if (command == "restore-version") return ProjectJobKind::RestorePatch;
    return std::nullopt;
}

int report(const std::string& line, bool ok) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int run_version_job(const char* command, int argc, char** args) {
    const std::optional<ProjectJobKind> kind = kind_of(command);
    std::optional<double> cancel_after;
    if (argc == 4 && std::strcmp(args[2], "--cancel-after") == 0)
        cancel_after = std::atof(args[3]);
    // With four arguments cancel_after is set only if the third is the flag itself, so any other
    // option ends here too.
    if (!kind || (argc != 2 && !cancel_after)) {
        fmt::print(stderr, "usage: tarnwick_bench {} PROJECT DIR_NAME [--cancel-after SECONDS]\n",
                   command);
        return 2;
    }
    const fs::path folder = args[0];
    const std::string dir_name = args[1];
    init_worker_pool(worker_pool_size(logical_processor_count()));
    // As the page does: the records as project.json holds them when the button is pressed.
    std::optional<Project> project = read_project_json(folder);
    if (!project) return report(fmt::format("cannot read {}", (folder / ".twk" / "project.json").string()), false);
    std::optional<std::size_t> index;
    // The index is kept rather than a pointer, so it stays valid when the project is moved into
    // the job.
    for (std::size_t i = 0; i < project->versions.size(); ++i)
        if (project->versions[i].dir_name == dir_name) index = i;
    if (!index) return report(fmt::format("no version named {}", dir_name), false);
    ProjectJob job = default_services().spawn_project_job(
        ProjectJobStart{.kind = *kind, .folder = folder, .project = std::move(*project), .version = index});
    // A job that ends before the deadline is reported here and never sees the cancel flag.
    if (cancel_after) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(*cancel_after);
        Recv<ProjectJobMsg> early = job.rx.recv_for(until - std::chrono::steady_clock::now());
        if (early.status == RecvStatus::Message) {
            const auto* p = std::get_if<SavedProject>(&*early.value);
            return report(p ? "ok" : std::get<std::string>(*early.value), p != nullptr);
        }
        job.progress->cancel.store(true);
    }
    // Cancelling is only a request, so the job's own last message is still awaited.
    Recv<ProjectJobMsg> got = job.rx.recv();
    if (got.status != RecvStatus::Message) return report("the job ended without a message", false);
    const auto* p = std::get_if<SavedProject>(&*got.value);
    return report(p ? "ok" : std::get<std::string>(*got.value), p != nullptr);
}

} // namespace twk::bench
