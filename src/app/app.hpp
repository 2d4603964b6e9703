// App: the single application object with all UI state, the settings, the recent list, the
// history, the current page and the slots of every running job. Built once when the window
// exists; touched only by the UI thread. Workers see only their inputs, their channel and shared
// progress records.
#pragma once

#include "app/action.hpp"
#include "app/page.hpp"
#include "app/recent.hpp"
#include "app/recent_check.hpp"
#include "app/settings.hpp"
#include "app/snapshot_work.hpp"
#include "archive/stored_form.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "compare/compare_job.hpp"
#include "compare/version_compare.hpp"
#include "core/file_ops.hpp"
#include "dups/delete_copy.hpp"
#include "dups/dup_finder.hpp"
#include "dups/dup_search.hpp"
#include "dups/dup_types.hpp"
#include "git/git_types.hpp"
#include "projects/change_tree.hpp"
#include "projects/project_job.hpp"
#include "projects/project_rows_job.hpp"
#include "projects/project_types.hpp"
#include "scan/drives.hpp"
#include "scan/drives_job.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot_job.hpp"
#include "scan/sunburst.hpp"
#include "scan/sunburst_chart.hpp"
#include "scan/top_items.hpp"
#include "update/update_state.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace twk {

namespace fs = std::filesystem;

// What main hands over from the command line: at most one of the two is set.
struct StartupRequest {
    std::optional<fs::path> path;
    std::optional<std::pair<fs::path, fs::path>> compare;
};

using DiskSpace = platform::SpaceInfo;

// Everything the App asks of the operating system and of job threads. Tests replace these to
// deliver a job's result in a chosen frame; the defaults are the real ones.
struct AppServices {
    std::function<ScanJob(fs::path)> spawn_scan;
    std::function<CompareScanJob(fs::path a, fs::path b)> spawn_compare;
    // Why a path cannot be a side of a comparison (missing, not a folder), before any scan.
    std::function<std::optional<std::string>(const fs::path&)> compare_side_problem;
    // A version's files against its reference folder's: `a` the reference, `b` the version.
    std::function<VersionCompareJob(fs::path a, fs::path b)> spawn_version_compare;
    // An archived version's zip against its reference folder (archive_reading reads the zip).
    std::function<ArchiveCompareJob(fs::path folder, fs::path zip)> spawn_archive_compare;
    // Starts a project job in its frame (spawn_project_job); `started` is the App's to set.
    std::function<ProjectJob(ProjectJobStart)> spawn_project_job;
    // Counts what archiving or patching a version would drop (spawn_stored_form_check).
    std::function<StoredFormCheck(fs::path folder, Project project, std::size_t index,
                                  StoredForm form)>
        spawn_stored_form_check;
    // `known`: the stored tree the cached view shows, when it is still unedited.
    std::function<PostScanJob(fs::path root, Node tree, bool track_changes, float seconds,
                              std::optional<KnownSnapshot> known)>
        spawn_post_scan;
    std::function<Receiver<SnapshotLoadMsg>(fs::path root, u64 scanned_at)> spawn_snapshot_load;
    // The Git analysis of a scanned root; the job only reads the tree it is handed.
    std::function<GitRunning(fs::path root, std::shared_ptr<const Node> tree)> spawn_git;
    // The scans of a search across locations: one handle per location, in the given order.
    std::function<std::vector<LocationScanHandle>(std::vector<fs::path> locations)>
        start_location_scan;
    std::function<DupFinderJob(std::vector<DupRoot> roots, DupFinderSettings settings)>
        spawn_duplicate_finder;
    // Reads one drive's space and label; runs on worker threads, may block on a dead mount.
    DriveRefresher::Probe probe_drive;
    std::function<std::vector<fs::path>()> list_drives;
    std::function<bool(const fs::path&)> is_drive_root;
    // The native folder chooser; modal, UI thread.
    std::function<std::optional<fs::path>()> pick_folder;
    // The usage of the file system mounted at the path (a drive root), as last known, for views
    // that ask every frame: it never blocks on a slow or hung mount. Nothing when the path is
    // not a drive root or nothing is known of it yet. Unset: the App's drive refresher answers.
    std::function<std::optional<DiskSpace>(const fs::path&)> cached_disk_space;
    std::function<bool()> system_prefers_light;
    std::function<void(const fs::path&, bool is_dir)> reveal;
    // Moves a held duplicate copy to the Trash (trash_held_item) for the verified deletion.
    std::function<Result<void>(const HeldItem&, const platform::FileIdentity&)> trash_held;
    // Where an item of a scanned tree lies on disk now, reached from its scanned folder without
    // following a link (locate_tree_item): the path Reveal is handed.
    std::function<Result<fs::path>(const ScannedItem&)> locate_item;
    // Moves an item of a scanned tree to the Trash with the checks of trash_tree_item.
    std::function<Result<void>(const ScannedItem&, bool is_dir, u64 size)> trash_item;
    // Starts the verified deletion of a duplicate copy (its own thread by default).
    std::function<Receiver<DeleteCopyMsg>(DeleteCopyInput)> spawn_delete_copy;
    // What lstat says of a path, for the check before a move to the Trash.
    std::function<void(const std::string& url)> open_url;
    // Monotonic seconds, for job start instants and durations.
    std::function<double()> now;
    // Starts an update check on its own thread unless one runs or a release is staged.
    std::function<void(std::shared_ptr<SharedUpdateState>, bool manual)> spawn_update_check;
    // Whether the check at start-up can ever run: a build without a valid release key never
    // checks by itself, whatever the setting says.
    bool checks_at_startup = true;
    // Starts the program's executable (the staged release) with the arguments; UI thread.
    std::function<Result<void>(const std::vector<std::string>& args)> relaunch_app;
};
AppServices default_services();

// The post-scan job's input as the program runs it: the quota read from settings.bin when the
// job prunes, and the versioned projects looked for under the root.
PostScanInput post_scan_input(fs::path root, Node tree, bool track_changes,
                              std::optional<KnownSnapshot> known = {});

// What the diff of one row of a version's changes is built from, copied out of the page so the
// job that builds it owns everything it reads.
struct RowDiffInput {
    page::ChangeSource source;
    fs::path reference;
    fs::path version_side;
    FileDiffEntry entry;
    bool ignore_whitespace = true;
};

// The text diff of one row, read from the sides its source names (both read whole, up to the
// diff's size limit, a patch's hunks applied): a job's work, never the window's.
TextDiffView build_row_diff(const RowDiffInput& input);

// Starts building the diff of row `row` with the page's white space setting on a job thread:
// the page's diff goes until it arrives through `diff_rx`. A row out of range does nothing.
void start_row_diff(page::VersionChanges& page, std::size_t row);

struct Selection {
    IndexPath index_path;
    std::string name;
    float anchor_x = 0, anchor_y = 0;
};

struct ZoomAnim {
    IndexPath from; // the folder the chart animates from
    double started = 0;
};

struct RecycleConfirm {
    IndexPath index_path;
    fs::path path; // on disk (node_path)
    std::string name;
    std::optional<std::string> error;
    u64 size = 0;
    bool is_dir = false;
    fs::path root; // the scanned folder `path` must lie inside
    // The item's names on disk below `root`, and whether they were read from a stored snapshot
    // (a cached view) rather than listed by the scan.
    std::vector<std::string> names;
    bool names_from_snapshot = false;
};

// True when the view shows a tree decoded from a stored snapshot while its rescan runs.
inline bool shows_cached_tree(const page::ScanView& v) {
    return v.rescan.has_value();
}

// True when a file operation may name the item at `path` of the view: always on a scanned
// tree; on a cached one only when no name on the way is lossy, as a snapshot keeps names as
// text and a name whose bytes were not UTF-8 reads like a neighbour spelled with U+FFFD.
bool item_operations_offered(const page::ScanView& v, std::span<const u32> path);

// The hover text of the Reveal and Trash controls of an item that is not offered.
inline constexpr const char* wait_for_rescan_text =
    "Wait for the rescan: this name is not known exactly until then.";

// What changed against a loaded baseline, worked out on a job thread: the viewed tree with
// its change marks, and the list.
struct BaselineDiffMsg {
    SharedTree source; // the tree the marks were made on a copy of
    SharedTree marked;
    ChangeList changes;
};

struct BaselineLoad {
    SnapMeta meta;
    Receiver<SnapshotLoadMsg> rx;
    SharedTree baseline{};                         // once loaded
    std::optional<Receiver<BaselineDiffMsg>> diff; // while the comparison runs
};

// What the renderer says about itself, for the diagnostics overlay and the Settings window.
struct RendererInfo {
    std::string adapter;     // GL_RENDERER
    std::string backend;     // "OpenGL"
    std::string device_type; // "Cpu" for a software renderer, else "Other"
    std::string driver;      // GL_VENDOR
    std::string driver_info; // GL_VERSION
};

// "{adapter}  [{backend} / {device type}]", or "renderer unavailable".
std::string renderer_text(const std::optional<RendererInfo>& info);

enum class SettingsTab : u8 { General, ChangeTracking, DuplicateScan, Diagnostics, Experimental };

// The question before a version is archived or patched. The count of what its stored form
// drops runs first, off the UI thread; when it finds something the window asks, with the
// counts and the first paths, otherwise the job starts at once.
struct StoreVersionAsk {
    StoredForm form = StoredForm::Archive;
    fs::path folder;      // the project's, whose page asked
    std::size_t version = 0;
    std::string dir_name; // the version's, so the answer goes to the version that was asked about
    std::string reference; // a patch's reference version (its dir_name)
    double asked = 0;      // services.now() when the count started
    std::optional<StoredFormCheck> check;   // while the count runs
    std::optional<StoredFormLosses> losses; // what it found, while the window asks
};

// The two folder texts of the "Compare two folders" window.
struct CompareInputs {
    std::string a;
    std::string b;
    // Why the last comparison of these texts was refused, shown under each field.
    std::optional<std::string> problem_a;
    std::optional<std::string> problem_b;
};

class App {
public:
    // Out of line: the members' destructors are compiled once, not in every file that holds an
    // App.
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Builds the App (reads the recent list and the settings, sets the theme, starts the update
    // check when enabled) and executes the start-up request at once, before the first frame.
    static std::unique_ptr<App> create(ImGuiContext* ctx, StartupRequest request,
                                       AppServices services = default_services());

    // Executes one Action to the end; may execute further Actions itself.
    void handle_action(Action action);

    // [SECTION] page and navigation
    Page page = page::Home{};
    std::vector<HistoryLocation> back_stack;
    std::vector<HistoryLocation> forward_stack;
    bool restoring_history = false;
    std::optional<Selection> selection;
    std::optional<HoveredItem> hovered;
    std::optional<ZoomAnim> zoom_anim;
    std::optional<std::string> address_edit;
    bool address_editing = false;
    bool on_home = false;
    std::optional<fs::path> compare_origin;

    // [SECTION] jobs
    std::optional<ProjectJob> project_job;
    std::optional<PostScanJob> post_scan_job;
    std::optional<DeleteCopyJob> delete_copy_job;
    std::optional<BaselineLoad> baseline_load;
    GitState git;
    DupState dups;
    std::shared_ptr<SharedUpdateState> update_state = std::make_shared<SharedUpdateState>();

    // [SECTION] recent list
    std::vector<RecentEntry> recent;
    std::vector<bool> recent_exists;

    // [SECTION] dialogs and confirmations
    std::optional<RecycleConfirm> recycle_confirm;
    std::optional<DeleteConfirm> delete_copy_confirm;
    std::optional<DeleteConfirm> delete_folder_confirm;
    std::optional<CompareInputs> compare_inputs;
    std::optional<DupSearchDialog> drives;
    std::optional<std::string> project_message;
    // A job that ended without its result, or could not save it: shown until dismissed.
    std::optional<std::string> job_message;
    std::optional<MarkProjectForm> mark_project_dialog;
    std::optional<EditVersionForm> edit_version_dialog;
    std::optional<EnforceNamingState> enforce_naming;
    std::optional<StoreVersionAsk> store_version_ask;

    // [SECTION] settings, theme and caches
    Settings settings;
    bool is_light = false;
    double last_theme_check = 0; // toolkit seconds
    // When the last frame drew relative times (Unix seconds); nothing: none on screen.
    std::optional<u64> clock_texts_at;
    u64 git_size_limit = default_git_size_limit;
    DriveInfoMap drive_info;
    double drive_info_at = 0; // toolkit seconds; 0 = never
    std::vector<ProjectListRow> project_rows;
    double project_rows_at = 0;
    ProjectRowsReader project_rows_reader; // the rows are read on a job thread
    SettingsTab settings_tab = SettingsTab::General;
    bool project_view = true;

    // [SECTION] panel and window flags
    bool show_old_big = false;
    bool show_activity = false;
    bool show_git = false;
    bool show_duplicates = false;
    bool show_projects = false;
    bool show_snapshot_manager = false;
    bool show_settings = false;
    bool show_about = false;
    bool use_ignore_files = true;
    bool perf_overlay = false;
    bool update_ready_dismissed = false;
    bool close_requested = false;

    // [SECTION] diagnostics overlay
    float cpu_ms = 0;
    float worst_dt = 0;
    double worst_since = 0;
    std::optional<RendererInfo> renderer; // none without a real renderer (headless)

    TopItemsState top_items_state;
    // The version changes panel's tree, kept while the page's rows and filters stay.
    ChangeTreeCache version_changes_tree;

    // Bumped whenever a page's tree changes, so views can key their cached rows on it.
    u64 tree_generation = 1;

    // The chart's buffers, reused from frame to frame.
    ChartViewState chart_view;

    AppServices services;
    ImGuiContext* imgui = nullptr;
    // Drive space and labels are read off the UI thread; the frame reads the last answers.
    DriveRefresher drive_refresher;
    // Snapshot store work and the Manage snapshots window's rows (nothing before the first
    // reading), off the UI thread.
    SnapshotWorker snapshot_worker;
    std::optional<std::vector<SnapshotRow>> snapshot_rows;
    // So are the RECENT paths: entering the home page asks, the job polls take the answers.
    RecentChecker recent_checker;
    std::map<fs::path, double> disk_space_asked; // when each root's space was last asked for

    // The last known space of the volume at a drive root, asking for a fresh reading at most
    // every few seconds. Never blocks.
    std::optional<DiskSpace> known_disk_space(const fs::path& root);

    // [SECTION] operations shared by handlers and polls
    std::optional<HistoryLocation> current_location() const;
    void push_history();
    void restore_location(HistoryLocation location);
    void enter_folder(IndexPath path);
    std::vector<std::string> relaunch_args() const;

    void add_recent(RecentEntry entry);
    void refresh_recent_exists();

    void clear_duplicates();
    // Takes the pending file (or folder) confirmation and starts its verified deletion against
    // the copy its group keeps; without a separate kept copy the confirmation stays open with
    // the reason. Does nothing while a deletion runs.
    void spawn_delete_copy(bool is_folder);

    // Starts the finder on the roots with the current settings; `label` names the search, and
    // `scanned` are the folders its trees were scanned from (where a deletion finds its way).
    void start_duplicate_finder(std::vector<DupRoot> roots, fs::path label,
                                std::vector<fs::path> scanned);
    void cancel_project_job();
    void close_project_dialogs();
    // The one way the project page is set: the project of `folder` with the stamp of the
    // project.json it came from, no ticked versions, the stored sizes of its archived and
    // patched versions read now and its model worked out now.
    void show_project_page(fs::path folder, Project project,
                           std::optional<ProjectStamp> stamp = std::nullopt);
    // Starts a project job into the one slot, or, while a job holds it, refuses with a message
    // and returns false: one project job runs at a time, and a running job is never dropped. A
    // job on the shown project's folder other than a versions scan checks project.json against
    // the page's stamp.
    bool start_project_job(ProjectJobStart start);
    // While a project job runs: says so in the project message and returns true, for the
    // actions that must not start their work then.
    bool refuse_while_project_job();
    // Archiving or patching version `index` of the shown project: first the count of what the
    // stored form drops (replacing any question still open).
    void ask_before_storing(StoredForm form, std::size_t index);
    // Starts the job the open question is about, when the project page still shows that version
    // in a state that allows it; the question is closed either way.
    void store_asked_version();
    // Closes the question, stopping its count.
    void drop_store_version_ask();
    void duplicate_rerun_action();
    // A setter changed the settings: they are saved, and a duplicate search they change is
    // started again, by settle_settings at the end of a frame in which no control is held, so a
    // drag over a number field saves and restarts once, when it ends.
    bool settings_unsaved = false;
    bool duplicates_rerun_due = false;
    void settle_settings(bool control_held);
    void clear_item_state();
    void stop_page_scans();
    void recycle_selected();
    // Takes the item at `removed` out of the scan view's tree, after it went to the Trash, with
    // everything that holds positions in that tree (the Git analysis, the viewed folder, the
    // change rows, the selection, the history).
    void remove_from_view(page::ScanView& v, const IndexPath& removed);
    // The same for an item named by its path on disk (a duplicate copy): only when the view's
    // tree holds it below its root with this size.
    void remove_trashed_path(const fs::path& path, u64 size);
    // Starts the Git analysis of the scan view's root, replacing the held Git state.
    void start_git_analysis(const page::ScanView& view);

    // [SECTION] frame steps
    void poll_jobs();
    // Takes the answer of the count before archiving or patching, when it has come: the window
    // then asks, or the job starts. A question whose project page is no longer shown is dropped.
    void poll_store_version_ask();
    // Another frame is wanted now, or after a delay (seconds; negative: none).
    bool frame_wants_repaint = false;
    double repaint_after = -1;
    int layout_settle_frames = 0; // frames in a row asked for because a window was still fitting
    void request_repaint() { frame_wants_repaint = true; }
    void request_repaint_after(double seconds) {
        if (repaint_after < 0 || seconds < repaint_after) repaint_after = seconds;
    }
};

} // namespace twk
