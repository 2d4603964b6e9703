// The central panel: one branch per page.
#include "views/central_panel_view.hpp"

#include "ui/ui.hpp"
#include "views/compare_progress_view.hpp"
#include "views/dup_comparing_view.hpp"
#include "views/dup_indexing_view.hpp"
#include "views/home_view.hpp"
#include "views/project_page_view.hpp"
#include "views/sunburst_view.hpp"
#include "views/text_diff_pane_view.hpp"

#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"
#include "dups/dup_search.hpp"
#include "scan/what_changed_rows.hpp"
#include "views/progress_view.hpp"

#include <string>

namespace twk {

namespace {

// Finds which page the App holds and draws that page's body with the figures it needs. Pages with
// work under way get counters read anew from their progress objects each frame, and elapsed time
// from the App's clock. The charts of a scan and of a comparison go through two helpers, which
// choose the tree, the colouring and the hint for the one chart function they share. The App is
// only read: clicks come back as actions in `out`, and the item under the pointer through
// `hover_slot`.
float seconds_since(const App& app, double started) {
    return static_cast<float>(app.services.now() - started);
}

// One page, two possible charts: the Git analysis's tree when it is asked for and ready, else the
// scan's own tree. Both share the index path, the zoom, the free space and the cached mark, which
// are therefore worked out before the choice.
void scan_view_chart(const page::ScanView& v, bool what_changed_shown, const GitState& git,
                     bool git_tree_shown, u64 git_size_limit, const App& app,
                     const std::optional<ChartTransition>& zoom, ChartViewState& chart,
                     std::optional<HoveredItem>& hover_slot, PendingAction& out) {
    // Only the root of a scan of a drive root shows the drive's free space.
    std::optional<u64> free;
    // A non-empty index path means the view is below the scan's root, and `free` stays unset; it
    // also does when the cached lookup has no answer. The lookup is the cached one, so drawing
    // does not wait for a disk.
    if (v.index_path.empty())
        if (std::optional<DiskSpace> space = app.services.cached_disk_space(v.path))
            free = space->free;

    // The tree on screen stays the stored snapshot until the post-scan answer replaces it, also
    // after the rescan itself has finished.
    const bool cached =
        v.rescan || (app.post_scan_job && paths_equal(app.post_scan_job->root, v.path));
    // The flag alone is not enough: unless the Git state holds a finished analysis, get_if gives
    // null and the scan's tree is drawn.
    const GitDone* done = git_tree_shown ? std::get_if<GitDone>(&git) : nullptr;
    if (done) {
        const GitAnalysis& g = done->analysis;
        const std::string hint = git_chart_hint(g.uncommitted, git_size_limit);
        sunburst_chart(g.tree, v.index_path, v.scan_seconds, zoom, ChartMode::Git, git_size_limit,
                       free, hint, cached, palette(), chart, hover_slot, out);
        return;
    }
    std::optional<std::string> hint;
    // The hint depends on the changes alone, so it is there even while the What changed panel is
    // closed; the flag decides only the chart's mode. Without changes it stays unset.
    if (v.changes) hint = change_summary_text(*v.changes);
    sunburst_chart(*v.tree, v.index_path, v.scan_seconds, zoom,
                   activity_chart_mode(what_changed_shown && v.changes.has_value()), std::nullopt,
                   free, hint, cached, palette(), chart, hover_slot, out, v.unscanned);
}

// The counts are stored with the page, so the hint needs no walk through the tree. The size limit
// and the free space are passed as unset and the cached mark as false, as these come from a single
// scan's page.
void compare_view_chart(const page::CompareView& c, const std::optional<ChartTransition>& zoom,
                        ChartViewState& chart, std::optional<HoveredItem>& hover_slot,
                        PendingAction& out) {
    const CompareChanges& ch = c.changes;
    const std::string hint = compare_chart_hint({.only_in_a = ch.only_a,
                                                 .only_in_b = ch.only_b,
                                                 .differ = ch.differ,
                                                 .identical = ch.identical,
                                                 .bytes_only_in_a = ch.only_a_bytes,
                                                 .bytes_only_in_b = ch.only_b_bytes});
    sunburst_chart(c.tree, c.index_path, c.scan_seconds, zoom, ChartMode::Compare, std::nullopt,
                   std::nullopt, hint, false, palette(), chart, hover_slot, out);
}

} // namespace

void central_panel(const App& app, bool what_changed_shown, bool git_tree_shown,
                   const std::optional<ChartTransition>& zoom, ChartViewState& chart,
                   std::optional<HoveredItem>& hover_slot, PendingAction& out) {
    // The page is a variant, so at most one branch runs. A page type without a branch here would
    // compile and leave the panel blank.
    const Page& page = app.page;
    if (std::holds_alternative<page::Home>(page)) {
        // The result of BeginChild is ignored because EndChild must be called whatever it returns.
        ImGui::BeginChild("##home_scroll", ImVec2(0, 0), false);
        home_page(out, app.recent, app.recent_exists, app.services.pick_folder);
        ImGui::EndChild();
    } else if (auto* s = std::get_if<page::Scanning>(&page)) {
        // The counters are loaded one after the other while the scan may go on, so the files and
        // the bytes can be a moment apart.
        scan_progress(s->path, s->expected_bytes, s->progress->files.load(),
                      s->progress->bytes.load(), seconds_since(app, s->started), palette(), out);
    } else if (auto* v = std::get_if<page::ScanView>(&page)) {
        scan_view_chart(*v, what_changed_shown, app.git, git_tree_shown, app.git_size_limit, app,
                        zoom, chart, hover_slot, out);
    } else if (auto* cmp = std::get_if<page::Comparing>(&page)) {
        // The two scans are shown as one figure: 300 files so far in A and 200 in B give 500.
        compare_progress(cmp->a, cmp->b,
                         cmp->progress_a->files.load() + cmp->progress_b->files.load(),
                         cmp->progress_a->bytes.load() + cmp->progress_b->bytes.load(),
                         seconds_since(app, cmp->started), palette(), out);
    } else if (auto* c = std::get_if<page::CompareView>(&page)) {
        compare_view_chart(*c, zoom, chart, hover_slot, out);
    } else if (auto* fc = std::get_if<page::FindingChanges>(&page)) {
        // The archive's own file stands for the version while its changes are read from the zip.
        const fs::path* shown = &fc->request.version_side;
        if (auto* from = std::get_if<page::FromArchive>(&fc->source)) shown = &from->file;
        u64 files = 0, bytes = 0;
        // Either pointer may be null; a side without a progress object adds nothing to the sums.
        for (const JobProgress* progress : {fc->progress_a.get(), fc->progress_b.get()})
            if (progress) {
                files += progress->files.load();
                bytes += progress->bytes.load();
            }
        finding_changes_page(*shown, app.services.now() - fc->started, files, bytes,
                             fc->request.project_folder, palette(), out);
    } else if (auto* vc = std::get_if<page::VersionChanges>(&page)) {
        text_diff_page(*vc, palette(), out);
    } else if (auto* l = std::get_if<page::LocationScan>(&page)) {
        IndexingInputs in{.locations = l->locations, .scans = l->scans};
        for (const LocationScanHandle& h : l->scans) {
            // A scan is done once it has a result, and the test adds 1 or 0: with results for two
            // of three locations `done` is 2, while the files and bytes of the third are counted
            // as well.
            in.done += h.result.has_value();
            in.files += h.progress->files.load();
            in.bytes += h.progress->bytes.load();
        }
        // Only a location searched whole has a size known in advance: its drive's used space,
        // as last read (a hung mount never holds up the frame).
        for (const fs::path& location : l->locations)
            in.total += used_bytes(app.services.cached_disk_space(location));
        in.elapsed = seconds_since(app, l->started);
        dup_indexing_page(in, palette());
    } else if (auto* d = std::get_if<page::DuplicatesAcross>(&page)) {
        dup_comparing_page(d->locations.size(), d->scan_seconds, app.show_duplicates,
                           std::holds_alternative<DupsDone>(app.dups), palette(), out);
    } else if (auto* p = std::get_if<page::ProjectPage>(&page)) {
        const std::optional<ProjectJob>& job = app.project_job;
        // A job takes over the page only when it works on this page's folder. With a job for
        // another folder the project stays in view, and the view is told of it through
        // `job.has_value()`.
        if (job && paths_equal(job->folder, p->path)) {
            project_job_progress(job->label,
                                 project_job_total(job->expected_bytes, job->progress->total.load()),
                                 p->project.name,
                                 job->progress->files.load(), job->progress->bytes.load(),
                                 seconds_since(app, job->started), job->cancelling, palette(),
                                 out);
        } else {
            // Both views take the same arguments, so the App's flag changes only how the project
            // is drawn.
            if (app.project_view)
                project_graph_view(*p, unix_now(), job.has_value(), palette(), out);
            else
                project_list_view(*p, unix_now(), job.has_value(), palette(), out);
        }
    }
}

} // namespace twk
