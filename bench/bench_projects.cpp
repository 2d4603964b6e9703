// Bench: project.json read and write times, find_marked_projects against the scan it follows,
// and the versions scan of a project folder.
#include "bench_projects.hpp"

#include "base/worker_pool.hpp"
#include "core/job_progress.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"
#include "projects/project_lock.hpp"
#include "projects/version_scan.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace twk::bench {

namespace fs = std::filesystem;

// Times the program's own project functions and prints their figures as key=value lines. Each
// subcommand first checks its argument count and returns 2 with a usage line when it is wrong;
// later failures that end the run return 1. The clock is read right around the measured calls, so
// argument checks and printing stay out of the figures. The versions scan needs its steps in
// order: worker pool, previous project, open folder, lock, then the scan that is handed the lock.
int run_projects_json(int argc, char** args) {
    if (argc != 1 && argc != 2) {
        fmt::print(stderr, "usage: tarnwick_bench projects-json FILE [OUT]\n");
        return 2;
    }
    // The program's own reading, from opening the file to the finished record.
    const double t0 = platform::monotonic_seconds();
    std::optional<Project> project = read_project_json_file(args[0]);
    const double t1 = platform::monotonic_seconds();
    double write_ms = 0;
    // A file that can't be read as a project is a result here, not a failure: the write is skipped
    // and the line says read=absent, versions=0 and write_ms=0.000, with status 0.
    if (project) {
        std::string tmpl;
        fs::path out;
        if (argc == 2) {
            out = args[1];
        } else {
            tmpl = (platform::temp_dir() / "twk-bench-project-XXXXXX").string();
            // mkdtemp overwrites the six X's in place, so tmpl then holds the real folder name.
            // With OUT given tmpl stays empty, which later tells that there is no folder to
            // remove.
            if (!mkdtemp(tmpl.data())) return 1;
            out = fs::path(tmpl) / "project.json";
        }
        const double w0 = platform::monotonic_seconds();
        Result<std::string> text = project_json_text(*project);
        // A failure to make the text is carried into w, so one check below covers both steps.
        Result<void> w = text ? platform::replace_file(out, text.value().data(), text.value().size())
                              : Result<void>(text.error());
        write_ms = (platform::monotonic_seconds() - w0) * 1000.0;
        // The folder goes before w is checked, so a failed write leaves none behind. The
        // error_code overload keeps a failed removal from throwing.
        if (!tmpl.empty()) {
            std::error_code ec;
            fs::remove_all(tmpl, ec);
        }
        if (!w) {
            fmt::print(stderr, "{}\n", w.error().text);
            return 1;
        }
    }
    fmt::print("read={} versions={} read_ms={:.3f} write_ms={:.3f}\n", project ? "ok" : "absent",
               project ? project->versions.size() : 0, (t1 - t0) * 1000.0, write_ms);
    return 0;
}

int run_marked_projects(int argc, char** args) {
    if (argc != 1) {
        fmt::print(stderr, "usage: tarnwick_bench marked-projects PATH\n");
        return 2;
    }
    const fs::path root = args[0];
    JobProgress progress;
    const double t0 = platform::monotonic_seconds();
    Node tree = scan_folder(root, root.string(), progress);
    const double t1 = platform::monotonic_seconds();
    // The search works on the tree just scanned, so find_seconds is the cost added after
    // scan_seconds.
    std::vector<MarkedProject> found = find_marked_projects(root, tree);
    const double t2 = platform::monotonic_seconds();
    fmt::print("files={} scan_seconds={:.3f} find_seconds={:.6f} found={}\n",
               progress.files.load(), t1 - t0, t2 - t1, found.size());
    return 0;
}

int run_scan_versions(int argc, char** args) {
    if (argc != 1) {
        fmt::print(stderr, "usage: tarnwick_bench scan-versions PROJECT\n");
        return 2;
    }
    const fs::path folder = args[0];
    init_worker_pool(worker_pool_size(logical_processor_count()));
    // A rescan when the folder is a project already, else the scan that follows marking it.
    Project previous = read_project_json(folder).value_or(Project{});
    // As the window's Rescan does: under the project's lock, so what interrupted jobs left goes.
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) {
        fmt::print("error=open project folder: {}\n", std::strerror(errno));
        return 1;
    }
    // Declared after held, so on return the lock is destroyed before the open folder it was taken
    // on.
    Result<ProjectLock> lock = lock_project(*held, project_busy_wait);
    if (!lock) {
        fmt::print("error={}\n", lock.error().text);
        return 1;
    }
    JobProgress progress;
    VersionScanTimes times;
    const double t0 = platform::monotonic_seconds();
    // The scan gets pointers to times and to the lock, so both must outlive the call; previous is
    // moved from and must not be read afterwards.
    Result<Project> r = scan_versions(folder, std::move(previous), progress,
                                      {.times = &times, .lock = &lock.value()});
    const double seconds = platform::monotonic_seconds() - t0;
    if (!r) {
        fmt::print("error={}\n", r.error().text);
        return 1;
    }
    fmt::print("versions={} files={} bytes={} seconds={:.3f} infer_ms={:.3f}\n",
               r.value().versions.size(), progress.files.load(), progress.bytes.load(), seconds,
               times.infer_seconds * 1000.0);
    return 0;
}

} // namespace twk::bench
