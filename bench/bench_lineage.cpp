// Bench: the lineage work of the naming preview, an edit's save and a save's record steps.
#include "bench_lineage.hpp"

#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "projects/naming.hpp"
#include "projects/project_json.hpp"
#include "projects/save_version.hpp"
#include "projects/version_edit.hpp"

#include <fmt/format.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace twk::bench {

namespace fs = std::filesystem;

namespace {

// Times the parts of naming, editing and saving that work on a whole project's versions, using a
// real project file as input. The project is read once and stays const, and each step is run
// several times through one helper that keeps the median. Steps that write do so in a temporary
// folder, which is removed before the results are printed. The steps form a chain: once one fails,
// the later ones are skipped, and the edit steps reuse the form that the opening step left behind.
constexpr int runs = 5;

// The median of `runs` runs of `step`, in milliseconds; false from a step stops the bench.
bool median_ms(const std::function<bool()>& step, double& ms) {
    // On failure ms keeps its old value, and the remaining runs are not made.
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const double t0 = platform::monotonic_seconds();
        if (!step()) return false;
        times.push_back((platform::monotonic_seconds() - t0) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    // The run count is odd, so this is the true middle value: of 5 sorted times, index 2. One slow
    // first run therefore does not shift the result.
    ms = times[times.size() / 2];
    return true;
}

} // namespace

int run_lineage(int argc, char** args) {
    if (argc != 1) {
        fmt::print(stderr, "usage: tarnwick_bench lineage FILE\n");
        return 2;
    }
    std::optional<Project> read = read_project_json_file(args[0]);
    // A project without versions is refused here because the code below picks a middle and a last
    // version, and size() - 1 would wrap around on an empty list.
    if (!read || read->versions.empty()) {
        fmt::print(stderr, "not a project.json with versions: {}\n", args[0]);
        return 1;
    }
    const Project& project = *read;
    std::string tmpl = (platform::temp_dir() / "twk-bench-lineage-XXXXXX").string();
    // mkdtemp creates the folder and overwrites the six X in the string itself, so the path may be
    // taken from tmpl only after this call.
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path folder = tmpl;
    // Set by the steps that can fail and printed after the folder is removed.
    std::string failed;

    // Summed over all runs of the preview, then divided by the run count for printing: 5 runs of
    // 200 rows add up to 1000 and print as 200.
    std::size_t rows = 0;
    double preview_ms = 0, open_ms = 0, edit_ms = 0, save_ms = 0;
    bool ok = median_ms(
        [&] {
            rows += naming_preview(project, folder).rows.size();
            return true;
        },
        preview_ms);

    // With 5 versions this is index 2; with a single version it is index 0.
    const std::size_t edited = project.versions.size() / 2;
    EditVersionForm form;
    // The && skips this step when an earlier one failed, yet control still reaches the removal of
    // the folder below.
    ok = ok && median_ms(
                   [&] {
                       form = edit_version_form(folder, project, edited, false);
                       return true;
                   },
                   open_ms);
    // Must follow the opening step, which assigns the whole form in each run and would undo it.
    form.is_current = true;
    ok = ok && median_ms(
                   [&] {
                       // The edit returns a new project and leaves the original alone, so each run
                       // applies the same change to the same state.
                       Project changed = apply_version_edits(project, form);
                       Result<void> w = write_project_json(folder, changed);
                       if (!w) failed = w.error().text;
                       return w.ok();
                   },
                   edit_ms);

    // The parts, for scale: the copy a job takes, the edit alone, the text and the whole write.
    double copy_ms = 0, apply_ms = 0, write_ms = 0;
    ok = ok && median_ms(
                   [&] {
                       Project copy = project;
                       return !copy.versions.empty();
                   },
                   copy_ms);
    ok = ok && median_ms(
                   [&] {
                       Project changed = apply_version_edits(project, form);
                       return !changed.versions.empty();
                   },
                   apply_ms);
    double text_ms = 0;
    ok = ok && median_ms([&] { return project_json_text(project).ok(); }, text_ms);
    ok = ok && median_ms(
                   [&] {
                       Result<void> w = write_project_json(folder, project);
                       if (!w) failed = w.error().text;
                       return w.ok();
                   },
                   write_ms);

    // The newest version, as the first in dir_name order stands for any.
    const std::size_t index = project.versions.size() - 1;
    // The planning and the record step are timed together. The version's own data stands in for
    // the scanned copy, so no files of the version are copied here.
    ok = ok && median_ms(
                   [&] {
                       const SavePlan plan = plan_save(folder, project, index);
                       Version saved = project.versions[index];
                       Result<Project> r =
                           saved_copy_record(folder, project, index, saved, plan, saved);
                       if (!r) failed = r.error().text;
                       return r.ok();
                   },
                   save_ms);

    // Comes before the check of ok, so the folder goes after a failure too. With the error code, a
    // removal that fails neither throws nor changes the exit code.
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok) {
        fmt::print(stderr, "{}\n", failed);
        return 1;
    }
    // The partial figures go to standard error, which leaves standard output with the single line
    // of main figures for a script to read.
    fmt::print(stderr,
               "edit_open_ms={:.3f} copy_ms={:.3f} edit_apply_ms={:.3f} text_ms={:.3f} write_ms={:.3f} "
               "preview_rows={}\n",
               open_ms, copy_ms, apply_ms, text_ms, write_ms, rows / runs);
    fmt::print("versions={} naming_preview_ms={:.3f} edit_save_ms={:.3f} save_plan_ms={:.3f}\n",
               project.versions.size(), preview_ms, edit_ms, save_ms);
    return 0;
}

} // namespace twk::bench
