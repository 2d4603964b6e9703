// Folder comparison handlers.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"

namespace twk {

void handle(App& app, act::CompareFolders&& a) {
    // A side that cannot be compared is refused before anything is scanned: the window shows
    // the pair again with the reason under the field, whoever asked for the comparison.
    std::optional<std::string> problem_a = app.services.compare_side_problem(a.a);
    std::optional<std::string> problem_b = app.services.compare_side_problem(a.b);
    if (problem_a || problem_b) {
        app.compare_inputs = CompareInputs{path_text(a.a), path_text(a.b), std::move(problem_a),
                                           std::move(problem_b)};
        return;
    }
    app.push_history();
    app.add_recent(RecentEntry::compare(a.a, a.b));
    CompareScanJob job = app.services.spawn_compare(a.a, a.b);
    app.clear_item_state();
    app.compare_inputs.reset();
    app.stop_page_scans();
    app.clear_duplicates();
    app.cancel_project_job();
    app.close_project_dialogs();
    std::optional<fs::path> origin = std::move(app.compare_origin);
    app.compare_origin.reset();
    app.page = page::Comparing{.compare_rx = std::move(job.rx),
                               .a = std::move(a.a),
                               .b = std::move(a.b),
                               .origin = std::move(origin),
                               .started = app.services.now(),
                               .progress_a = std::move(job.progress_a),
                               .progress_b = std::move(job.progress_b)};
}

} // namespace twk
