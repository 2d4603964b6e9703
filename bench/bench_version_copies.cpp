// Bench: the copy of a version folder, the save and branch jobs, and the naming convention.
#include "bench_version_copies.hpp"

#include "base/worker_pool.hpp"
#include "core/job_progress.hpp"
#include "platform/clock.hpp"
#include "projects/copy_folder.hpp"
#include "projects/engine.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace twk::bench {

namespace fs = std::filesystem;

namespace {

// Times the work done on version folders: a plain folder copy, and the save, branch and naming
// jobs. The jobs share one path: project.json is read together with its stamp, both go into
// run_project_job, and the returned message is turned into a Result that is printed as seconds or
// as an error. The copy calls copy_folder directly and prints its own line, since it also reports
// files and bytes.
int print_outcome(const Result<void>& r, double seconds) {
    if (!r) {
        fmt::print("error={}\n", r.error().text);
        return 1;
    }
    fmt::print("seconds={:.3f}\n", seconds);
    return 0;
}

// The outcome of a job run in the project-job frame.
Result<void> outcome(const ProjectJobMsg& msg) {
    // A message holding a string is the job's error text; whatever else it holds counts as
    // success.
    if (const std::string* text = std::get_if<std::string>(&msg)) return Error{*text};
    return {};
}

// The save or branch job on the version named `dir_name` of the project, in the frame a
// window's job runs in: the project's lock, and project.json checked against the stamp of the
// file read here.
int run_version_job(int argc, char** args, bool save) {
    if (argc != 2) {
        fmt::print(stderr, "usage: tarnwick_bench {} PROJECT DIR_NAME\n", save ? "save" : "branch");
        return 2;
    }
    const fs::path folder = args[0];
    const std::string_view dir_name = args[1];
    // The stamp comes from the same read as the project, so the two describe one state of the
    // file.
    std::optional<ReadProject> read = read_project_json_stamped(folder);
    if (!read) return print_outcome(Error{"project.json is missing or broken"}, 0);
    const std::vector<Version>& versions = read->project.versions;
    // The job takes a position, not a name. A name that matches no version leaves index equal to
    // versions.size(), and that value is passed on.
    std::size_t index = 0;
    while (index < versions.size() && versions[index].dir_name != dir_name) ++index;
    // Started before the clock, so starting the pool isn't counted in the job's seconds.
    init_worker_pool(worker_pool_size(logical_processor_count()));
    JobProgress progress;
    const double t0 = platform::monotonic_seconds();
    // versions refers into read->project, which is moved from here, so the index has to be found
    // before this call and versions left alone after it.
    ProjectJobMsg msg = run_project_job(
        {.kind = save ? ProjectJobKind::SaveVersion : ProjectJobKind::BranchVersion,
         .folder = folder,
         .project = std::move(read->project),
         .version = index,
         .expected = read->stamp},
        progress);
    const double seconds = platform::monotonic_seconds() - t0;
    return print_outcome(outcome(msg), seconds);
}

} // namespace

int run_copy(int argc, char** args) {
    if (argc != 2) {
        fmt::print(stderr, "usage: tarnwick_bench copy SRC DST\n");
        return 2;
    }
    const fs::path source = args[0], destination = args[1];
    const double t0 = platform::monotonic_seconds();
    // Engine detection is inside the timed span, because its answer picks the folders the copy
    // skips. With no engine found, the list for EngineKind::None is used.
    const std::optional<EngineInfo> engine = detect_engine(source);
    JobProgress progress;
    Result<void> r =
        copy_folder(source, destination,
                    engine_skip_folders(engine ? engine->kind : EngineKind::None), progress);
    const double seconds = platform::monotonic_seconds() - t0;
    if (!r) {
        fmt::print("error={}\n", r.error().text);
        return 1;
    }
    fmt::print("files={} bytes={} seconds={:.3f}\n", progress.files.load(), progress.bytes.load(),
               seconds);
    return 0;
}

// Save and branch differ only in this flag, which picks the job kind and the name in the usage
// line.
int run_save(int argc, char** args) {
    return run_version_job(argc, args, true);
}

int run_branch(int argc, char** args) {
    return run_version_job(argc, args, false);
}

int run_naming(int argc, char** args) {
    if (argc != 1) {
        fmt::print(stderr, "usage: tarnwick_bench naming PROJECT\n");
        return 2;
    }
    const fs::path folder = args[0];
    std::optional<ReadProject> read = read_project_json_stamped(folder);
    if (!read) return print_outcome(Error{"project.json is missing or broken"}, 0);
    JobProgress progress;
    const double t0 = platform::monotonic_seconds();
    // Naming applies to the project as a whole, so no version index is set. The first read of
    // project.json is outside the measured time, as it is for save and branch.
    ProjectJobMsg msg = run_project_job({.kind = ProjectJobKind::ApplyNaming,
                                         .folder = folder,
                                         .project = std::move(read->project),
                                         .expected = read->stamp},
                                        progress);
    return print_outcome(outcome(msg), platform::monotonic_seconds() - t0);
}

} // namespace twk::bench
