// The job polls of the frame: at most one message from every live channel, in a fixed order,
// turned into new App and Page state.
#include "app/app.hpp"
#include "base/thread.hpp"
#include "core/paths.hpp"
#include "dups/delete_copy.hpp"
#include "projects/project_list.hpp"
#include "scan/snapshot_store.hpp"
#include "scan/what_changed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace twk {

namespace {

// One receive attempt on a job's channel, the same for every job: nothing yet asks for another
// frame; the job's message goes to `done`; a channel closed without one (its thread could not
// start, or its body was lost) goes to `lost`, which ends the job as well and says so, instead
// of leaving a page that waits and a frame loop that spins for good. The handlers may drop the
// receiver.
template <class T, class Done, class Lost>
void poll_job(App& app, Receiver<T>& rx, Done&& done, Lost&& lost) {
    Recv<T> got = rx.try_recv();
    switch (got.status) {
    case RecvStatus::Empty:
        app.request_repaint();
        return;
    case RecvStatus::Message:
        done(std::move(*got.value));
        return;
    case RecvStatus::Closed:
        lost();
        return;
    }
}

// The message of a job that ended without its result.
std::string no_result_text(std::string_view what) {
    return fmt::format("{} stopped without a result.", what);
}

// The index path in `new_tree` of the item at `old_path` in `old_tree`, found by the names on
// disk along it, as deep as they lead.
IndexPath follow_into(const Node& old_tree, const IndexPath& old_path, const Node& new_tree,
                      bool* whole = nullptr) {
    if (whole) *whole = false;
    if (!try_node_at_path(old_tree, old_path)) return {};
    std::vector<std::string> names = names_along(old_tree, old_path);
    IndexPath found = follow_names(new_tree, names, old_path);
    if (whole) *whole = found.size() == names.size();
    return found;
}

// A fresh tree replaces the one on screen: what the user looks at, has selected or is asked
// about stays on the same items by name; a selection whose item is gone is dropped.
void carry_over_to(App& app, page::ScanView& v, const Node& fresh) {
    v.index_path = resolve_location(fresh, follow_into(*v.tree, v.index_path, fresh), {});
    if (app.selection) {
        bool whole = false;
        IndexPath p = follow_into(*v.tree, app.selection->index_path, fresh, &whole);
        if (whole)
            app.selection->index_path = std::move(p);
        else
            app.selection.reset();
    }
    if (app.recycle_confirm) {
        // The confirmation stays only on the very item, found in the fresh tree by the names on
        // disk it was asked with; otherwise it would stand for whatever now sits at its place.
        RecycleConfirm& c = *app.recycle_confirm;
        IndexPath p = follow_names(fresh, c.names, c.index_path);
        if (p.size() == c.names.size())
            c.index_path = std::move(p);
        else
            app.recycle_confirm.reset();
    }
}

void poll_git(App& app) {
    auto* running = std::get_if<GitRunning>(&app.git);
    if (!running) return;
    poll_job(
        app, running->rx,
        [&](GitAnalysis analysis) {
            fs::path folder = std::move(running->folder);
            app.git = GitDone{std::move(folder), std::move(analysis)};
        },
        [&] {
            app.git = std::monostate{};
            app.job_message = no_result_text("The Git analysis");
        });
}

void start_post_scan(App& app, const fs::path& root, Node tree, double started,
                     const std::shared_ptr<JobProgress>& progress,
                     std::optional<KnownSnapshot> known = {}) {
    float seconds = static_cast<float>(app.services.now() - started);
    app.post_scan_job = app.services.spawn_post_scan(
        root, std::move(tree), app.settings.track_changes, seconds, std::move(known));
    if (progress) app.post_scan_job->out_of_descriptors = progress->out_of_descriptors.load();
}

// A scan page whose job ended without its tree: the scan is over, the home page says so.
void scan_lost(App& app, const fs::path& path) {
    app.job_message = no_result_text(fmt::format("The scan of {}", path_text(path)));
    app.hovered.reset();
    app.zoom_anim.reset();
    app.page = page::Home{};
}

void poll_scanning(App& app) {
    auto* s = std::get_if<page::Scanning>(&app.page);
    if (!s) return;
    // The tree is in and the post-scan job has it: the page waits for that job's answer.
    if (app.post_scan_job && paths_equal(app.post_scan_job->root, s->path)) {
        app.request_repaint();
        return;
    }
    // A drive root's used space may arrive after the scan started: the estimate appears then.
    if (!s->expected_bytes && app.disk_space_asked.count(s->path))
        if (std::optional<DiskSpace> space = app.drive_refresher.disk_space(s->path))
            s->expected_bytes = platform::used_space(*space);
    bool ended = false;
    poll_job(
        app, s->scan_rx,
        [&](ScanMsg msg) {
            start_post_scan(app, s->path, std::move(msg.root), s->started, s->progress);
            s->cached_rx.reset();
            app.request_repaint();
            ended = true;
        },
        [&] {
            scan_lost(app, s->path);
            ended = true;
        });
    if (ended) return;
    // The stored tree shown while the scan runs; without one the scanning screen stays.
    if (s->cached_rx)
        poll_job(
            app, *s->cached_rx,
            [&](SnapshotLoadMsg cached) {
                if (!cached.tree) {
                    s->cached_rx.reset();
                    return;
                }
                page::ScanView view;
                view.rescan = page::RunningScan{s->expected_bytes, std::move(s->scan_rx),
                                                s->started, std::move(s->progress)};
                view.path = std::move(s->path);
                view.tree = share_tree(std::move(*cached.tree));
                view.stored_at = s->cached_at;
                view.snapshots = SnapIndex::load(view.path);
                app.page = std::move(view);
                ++app.tree_generation;
            },
            [&] { s->cached_rx.reset(); });
    app.request_repaint();
}

void poll_rescan(App& app) {
    auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v || !v->rescan) return;
    poll_job(
        app, v->rescan->scan_rx,
        [&](ScanMsg msg) {
            std::optional<KnownSnapshot> known;
            if (v->stored_at) known = KnownSnapshot{*v->stored_at, v->tree};
            start_post_scan(app, v->path, std::move(msg.root), v->rescan->started,
                            v->rescan->progress, std::move(known));
            v->rescan.reset();
        },
        [&] {
            // The stored tree stays on screen, no longer called a cached view of a rescan.
            v->rescan.reset();
            app.job_message = no_result_text(fmt::format("The rescan of {}", path_text(v->path)));
        });
}

void post_scan_done(App& app, PostScanJob slot, PostScanMsg msg);

void poll_post_scan(App& app) {
    if (!app.post_scan_job) return;
    poll_job(
        app, app.post_scan_job->rx,
        [&](PostScanMsg msg) {
            PostScanJob slot = std::move(*app.post_scan_job);
            app.post_scan_job.reset();
            post_scan_done(app, std::move(slot), std::move(msg));
        },
        [&] {
            const fs::path root = std::move(app.post_scan_job->root);
            app.post_scan_job.reset();
            // The tree went with the job: a page still waiting for it has nothing to show.
            if (auto* s = std::get_if<page::Scanning>(&app.page); s && paths_equal(s->path, root))
                scan_lost(app, root);
            else
                app.job_message =
                    no_result_text(fmt::format("Saving the snapshot of {}", path_text(root)));
        });
}

void post_scan_done(App& app, PostScanJob slot, PostScanMsg msg) {
    if (msg.failure)
        app.job_message =
            fmt::format("The snapshot of {} was not saved: {}", path_text(slot.root), *msg.failure);
    // Marked projects whose project.json reads join the list; the panel reloads at once.
    {
        std::vector<std::filesystem::path> found;
        for (const MarkedProject& m : msg.projects)
            if (m.has_metadata) found.push_back(m.path);
        if (!found.empty()) {
            add_known_projects(found);
            app.project_rows_at = 0;
        }
    }

    if (auto* s = std::get_if<page::Scanning>(&app.page); s && paths_equal(s->path, slot.root)) {
        app.git = std::monostate{};
        app.show_git = false;
        page::ScanView view;
        view.path = std::move(s->path);
        view.tree = share_tree(std::move(msg.tree));
        view.snapshots = std::move(msg.index);
        view.changes = std::move(msg.changes);
        view.scan_seconds = slot.scan_seconds;
        view.out_of_descriptors = slot.out_of_descriptors;
        view.unscanned = msg.unscanned;
        app.page = std::move(view);
        ++app.tree_generation;
    } else if (auto* v = std::get_if<page::ScanView>(&app.page);
               v && paths_equal(v->path, slot.root)) {
        app.git = std::monostate{};
        app.show_git = false;
        carry_over_to(app, *v, msg.tree);
        v->tree = share_tree(std::move(msg.tree));
        v->stored_at.reset();
        v->snapshots = std::move(msg.index);
        v->changes = std::move(msg.changes);
        v->scan_seconds = slot.scan_seconds;
        v->out_of_descriptors = slot.out_of_descriptors;
        v->unscanned = msg.unscanned;
        ++app.tree_generation;
    }
    app.zoom_anim.reset();
}

// A verified deletion: success takes the copy out of the shown results; a text gives the
// confirmation back with it, so its window opens again and says why nothing was deleted.
void delete_copy_done(App& app, DeleteConfirm confirm, DeleteCopyMsg msg);

void poll_delete_copy(App& app) {
    if (!app.delete_copy_job) return;
    auto take = [&] {
        DeleteConfirm confirm = std::move(app.delete_copy_job->confirm);
        app.delete_copy_job.reset();
        return confirm;
    };
    poll_job(
        app, app.delete_copy_job->rx,
        [&](DeleteCopyMsg msg) { delete_copy_done(app, take(), std::move(msg)); },
        [&] {
            DeleteConfirm confirm = take();
            app.job_message =
                no_result_text(fmt::format("Moving {} to the Trash", path_text(confirm.path)));
        });
}

void delete_copy_done(App& app, DeleteConfirm confirm, DeleteCopyMsg msg) {
    if (DeleteCopyMsg& failure = msg) {
        confirm.message = std::move(*failure);
        std::optional<DeleteConfirm>& slot =
            confirm.is_folder ? app.delete_folder_confirm : app.delete_copy_confirm;
        slot = std::move(confirm);
        return;
    }
    if (auto* done = std::get_if<DupsDone>(&app.dups))
        prune_report_after_delete(done->report, confirm.path, confirm.is_folder);
    // The scan view beside the results no longer counts the copy.
    app.remove_trashed_path(confirm.path, confirm.size);
}

void poll_dups(App& app) {
    auto* running = std::get_if<DupsRunning>(&app.dups);
    if (!running) return;
    poll_job(
        app, running->rx,
        [&](DupReport report) {
            fs::path label = std::move(running->label);
            std::vector<fs::path> scanned = std::move(running->scanned_roots);
            app.dups = DupsDone{std::move(label), std::move(report), std::move(scanned)};
        },
        [&] {
            // Nothing more will come: the search ends as a cancel would end it.
            app.clear_duplicates();
            app.job_message = no_result_text("The duplicate search");
        });
}

void poll_location_scans(App& app) {
    auto* l = std::get_if<page::LocationScan>(&app.page);
    if (!l) return;
    app.request_repaint();
    bool all_in = true;
    std::optional<fs::path> lost;
    for (std::size_t i = 0; i < l->scans.size(); ++i) {
        LocationScanHandle& h = l->scans[i];
        if (h.result) continue;
        poll_job(
            app, h.rx, [&](ScanMsg msg) { h.result = std::move(msg.root); },
            [&] {
                if (!lost && i < l->locations.size()) lost = l->locations[i];
            });
        if (!h.result) all_in = false;
    }
    if (lost) {
        // One location will never arrive: the search cannot be made, and stops with its scans.
        for (LocationScanHandle& h : l->scans) h.progress->cancel.store(true);
        scan_lost(app, *lost);
        return;
    }
    if (!all_in) return;
    const float seconds = static_cast<float>(app.services.now() - l->started);
    std::vector<DupRoot> roots;
    roots.reserve(l->locations.size());
    for (std::size_t i = 0; i < l->locations.size() && i < l->scans.size(); ++i)
        roots.push_back({.path = l->locations[i],
                         .tree = std::make_shared<const Node>(std::move(*l->scans[i].result))});
    std::vector<fs::path> locations = std::move(l->locations);
    app.start_duplicate_finder(std::move(roots), locations.front(), locations);
    app.show_duplicates = true;
    app.page = page::DuplicatesAcross{.locations = std::move(locations), .scan_seconds = seconds};
}

void comparing_done(App& app, page::Comparing& c, CompareScanMsg msg);

void poll_comparing(App& app) {
    auto* c = std::get_if<page::Comparing>(&app.page);
    if (!c) return;
    poll_job(
        app, c->compare_rx, [&](CompareScanMsg msg) { comparing_done(app, *c, std::move(msg)); },
        [&] {
            app.job_message = no_result_text(
                fmt::format("The comparison of {} and {}", path_text(c->a), path_text(c->b)));
            app.page = page::Home{};
        });
}

// The job made the whole comparison: this frame only stores it.
void comparing_done(App& app, page::Comparing& c, CompareScanMsg msg) {
    float seconds = static_cast<float>(app.services.now() - c.started);
    app.page = page::CompareView{.a = std::move(c.a),
                                 .b = std::move(c.b),
                                 .tree = std::move(msg.view.tree),
                                 .changes = std::move(msg.view.changes),
                                 .ignore_too_large = std::move(msg.ignore_too_large),
                                 .origin = std::move(c.origin),
                                 .scan_seconds = seconds};
    ++app.tree_generation;
}

void finding_changes_done(App& app, page::FindingChanges& f, CompareMsg msg);

void poll_finding_changes(App& app) {
    auto* f = std::get_if<page::FindingChanges>(&app.page);
    if (!f) return;
    poll_job(
        app, f->compare_rx, [&](CompareMsg msg) { finding_changes_done(app, *f, std::move(msg)); },
        [&] {
            app.job_message = no_result_text("Finding the changes");
            app.page = page::Home{};
        });
}

// The changes page opens on the first text file (not an ignored one while the ignore files are
// used), its diff built at once with white space ignored.
void finding_changes_done(App& app, page::FindingChanges& f, CompareMsg msg) {
    page::VersionChanges v{.source = std::move(f.source),
                           .request = std::move(f.request),
                           .rows = std::move(msg.entries),
                           .text_only = true,
                           .show_all_lines = true,
                           .ignore_whitespace = true};
    for (std::size_t i = 0; i < v.rows.size(); ++i) {
        const FileDiffEntry& e = v.rows[i];
        if (!e.is_text || (app.use_ignore_files && e.ignored)) continue;
        start_row_diff(v, i);
        break;
    }
    app.page = std::move(v); // the receiver and the progress records go with the old page
    ++app.tree_generation;
}

// A row's diff, once its job has built it.
void poll_row_diff(App& app) {
    auto* v = std::get_if<page::VersionChanges>(&app.page);
    if (!v || !v->diff_rx) return;
    poll_job(
        app, *v->diff_rx,
        [v](TextDiffView diff) {
            v->diff = std::move(diff);
            v->diff_rx.reset();
        },
        [v] {
            v->diff = TextDiffView{.note = std::string("could not build the diff")};
            v->diff_rx.reset();
        });
}

// Compares a copy of the viewed tree with the baseline on a job thread; the ignore files are
// read there too.
void start_baseline_diff(BaselineLoad& slot, const page::ScanView& v) {
    auto [tx, rx] = make_channel<BaselineDiffMsg>();
    slot.diff = std::move(rx);
    spawn_job_thread("twk-baseline", [tx = tx, source = v.tree, baseline = slot.baseline,
                                      at = slot.meta.scanned_at, root = path_text(v.path)] {
        Node tree = *source;
        tree.clear_marks();
        ChangeList changes = changes_with_ignore_flags(*baseline, tree, at, root);
        tx.send({source, share_tree(std::move(tree)), std::move(changes)});
    });
}

void poll_baseline(App& app) {
    if (!app.baseline_load) return;
    BaselineLoad& slot = *app.baseline_load;
    auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v) {
        app.baseline_load.reset();
        return;
    }
    auto lost = [&] {
        app.baseline_load.reset();
        app.job_message = no_result_text("Comparing with the snapshot");
    };
    if (!slot.baseline) {
        poll_job(
            app, slot.rx,
            [&](SnapshotLoadMsg msg) {
                if (!msg.tree) {
                    // The snapshot file is gone or unreadable: the view stays as it is.
                    app.baseline_load.reset();
                    return;
                }
                slot.baseline = share_tree(std::move(*msg.tree));
                start_baseline_diff(slot, *v);
                app.request_repaint();
            },
            lost);
        return;
    }
    poll_job(
        app, *slot.diff,
        [&](BaselineDiffMsg msg) {
            // The view's tree changed while the comparison ran (a removal): compare the new one.
            if (msg.source != v->tree) {
                start_baseline_diff(slot, *v);
                app.request_repaint();
                return;
            }
            v->tree = std::move(msg.marked);
            v->stored_at.reset();
            v->changes = std::move(msg.changes);
            app.baseline_load.reset();
            ++app.tree_generation;
        },
        lost);
}

// A project job's one message: the changed project opens its page, wherever the window is, and
// its notes are shown; an error is shown (a cancel is not), and a folder just marked whose first
// scan failed leaves its page for the home page.
void project_job_done(App& app, ProjectJobMsg msg);

void poll_project_job(App& app) {
    if (!app.project_job) return;
    poll_job(
        app, app.project_job->rx, [&](ProjectJobMsg msg) { project_job_done(app, std::move(msg)); },
        // Ended without its message: told like a job's own failure text.
        [&] { project_job_done(app, no_result_text(app.project_job->label)); });
}

void project_job_done(App& app, ProjectJobMsg msg) {
    const fs::path folder = std::move(app.project_job->folder);
    const bool return_home = app.project_job->return_home;
    const bool cancelling = app.project_job->cancelling;
    app.project_job.reset();
    if (auto* text = std::get_if<std::string>(&msg)) {
        if (*text != "cancelled") app.project_message = std::move(*text);
        if (auto* p = std::get_if<page::ProjectPage>(&app.page);
            return_home && p && paths_equal(p->path, folder)) {
            app.page = page::Home{};
            app.project_rows_at = 0;
        }
        return;
    }
    if (return_home) add_known_projects({folder});
    SavedProject saved = std::get<SavedProject>(std::move(msg));
    app.show_project_page(folder, std::move(saved.project), std::move(saved.stamp));
    app.project_rows_at = 0;
    std::string told;
    if (cancelling)
        told = "Cancel came after the job had saved its result, so it finished: the page shows "
               "the project as it now is.";
    for (const std::string& note : saved.notes) told += (told.empty() ? "" : "\n") + note;
    if (!told.empty()) app.project_message = std::move(told);
}

} // namespace

void App::poll_store_version_ask() {
    if (!store_version_ask) return;
    StoreVersionAsk& ask = *store_version_ask;
    const auto* p = std::get_if<page::ProjectPage>(&page);
    if (!p || !paths_equal(p->path, ask.folder)) {
        drop_store_version_ask();
        return;
    }
    if (!ask.check) return;
    // Nothing dropped, or a version the count could not walk: the job starts as it always
    // did, and its own checks say what stops it.
    poll_job(
        *this, ask.check->rx,
        [this, &ask](Result<StoredFormLosses> counted) {
            ask.check.reset();
            if (counted && counted.value().any()) {
                ask.losses = std::move(counted).value();
                request_repaint();
            } else if (!counted && counted.error().text == "cancelled") {
                store_version_ask.reset();
            } else {
                store_asked_version();
            }
        },
        [this, &ask] {
            ask.check.reset();
            store_asked_version();
        });
}

namespace {

void poll_snapshot_work(App& app) {
    while (std::optional<SnapshotWorkResult> r = app.snapshot_worker.poll()) {
        app.snapshot_rows = std::move(r->rows);
        auto* v = std::get_if<page::ScanView>(&app.page);
        if (!v || !r->root || !paths_equal(*r->root, v->path)) continue;
        v->snapshots = std::move(r->index);
        if (r->unlocked_deleted) v->changes.reset();
    }
}

} // namespace

void App::poll_jobs() {
    const u64 generation = tree_generation;
    drive_refresher.poll();
    if (recent_checker.poll()) recent_exists = recent_checker.flags(recent);
    if (std::optional<std::vector<ProjectListRow>> rows = project_rows_reader.poll())
        project_rows = std::move(*rows);
    poll_git(*this);
    poll_scanning(*this);
    poll_rescan(*this);
    poll_post_scan(*this);
    poll_delete_copy(*this);
    poll_dups(*this);
    poll_location_scans(*this);
    poll_comparing(*this);
    poll_finding_changes(*this);
    poll_row_diff(*this);
    poll_baseline(*this);
    poll_project_job(*this);
    poll_store_version_ask();
    poll_snapshot_work(*this);
    // The status bar, drawn before the views that hover, would show last frame's item of a tree
    // that is no longer there.
    if (tree_generation != generation) hovered.reset();
}

} // namespace twk
