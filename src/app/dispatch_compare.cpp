// Folder comparison handlers.
#include "app/app.hpp"
#include "app/dispatch.hpp"

namespace twk {

void handle(App& app, act::CompareFolders&& a) {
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
