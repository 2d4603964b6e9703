// Page: what the window shows, with the data it owns (trees, the viewed folder's index path,
// the receivers and progress of the jobs that will replace it); and the Back/Forward history.
// UI thread only.
#pragma once

#include "base/channel.hpp"
#include "compare/compare_types.hpp"
#include "core/job_progress.hpp"
#include "projects/project_page.hpp"
#include "projects/project_types.hpp"
#include "scan/changes.hpp"
#include "scan/node.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot_files.hpp"
#include "scan/snapshot_job.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace twk {

namespace page {
namespace fs = std::filesystem;

struct Home {};

// A running scan: on the scanning page, or behind a cached view.
struct RunningScan {
    std::optional<u64> expected_bytes; // used space of a drive root
    Receiver<ScanMsg> scan_rx;
    double started = 0; // monotonic seconds
    std::shared_ptr<JobProgress> progress;
};

struct Scanning {
    std::optional<u64> expected_bytes;
    Receiver<ScanMsg> scan_rx;
    std::optional<Receiver<SnapshotLoadMsg>> cached_rx;
    fs::path path;
    double started = 0;
    std::shared_ptr<JobProgress> progress;
    u64 cached_at = 0; // the scanned_at of the snapshot cached_rx loads
};

struct ScanView {
    std::optional<RunningScan> rescan;
    fs::path path; // the root
    // Shared with the jobs that read it; never null. Edits go through edit_tree.
    SharedTree tree = share_tree(Node{});
    IndexPath index_path; // the viewed folder; empty = the root
    SnapIndex snapshots;
    std::optional<ChangeList> changes;
    float scan_seconds = 0;
    // Folders the scan that made `tree` could not open for want of descriptors: it lacks them.
    u64 out_of_descriptors = 0;
    // Folders of `tree` whose contents it does not all hold, as the post-scan work counted them.
    UnscannedFolders unscanned;
    // While `tree` is, unedited, the stored snapshot taken at this time (a cached view): the
    // post-scan work compares with it instead of reading the file again.
    std::optional<u64> stored_at;
};

struct Comparing {
    Receiver<CompareScanMsg> compare_rx;
    fs::path a, b;
    std::optional<fs::path> origin;
    double started = 0;
    std::shared_ptr<JobProgress> progress_a, progress_b;
};

struct CompareView {
    fs::path a, b;
    Node tree;
    IndexPath index_path;
    CompareChanges changes;
    std::vector<std::string> ignore_too_large; // ignore files not read, as path texts
    std::optional<fs::path> origin;
    float scan_seconds = 0;
};

// Where a version's changes come from.
struct FromFolder {};
struct FromArchive {
    fs::path file;
};
struct FromPatch {
    fs::path file;
};
using ChangeSource = std::variant<FromFolder, FromArchive, FromPatch>;

struct FindingChanges {
    Receiver<CompareMsg> compare_rx;
    ChangeSource source;
    VersionChangesRequest request;
    double started = 0;
    std::shared_ptr<JobProgress> progress_a, progress_b;
};

struct VersionChanges {
    std::optional<std::size_t> selected;
    ChangeSource source;
    VersionChangesRequest request;
    std::vector<FileDiffEntry> rows;
    std::optional<TextDiffView> diff;
    // The diff of `selected` while a job builds it; a newer request drops the older one.
    std::optional<Receiver<TextDiffView>> diff_rx;
    bool text_only = true;
    bool show_all_lines = true;
    bool ignore_whitespace = true;
};

struct LocationScan {
    std::vector<fs::path> locations;
    std::vector<LocationScanHandle> scans;
    double started = 0;
};

struct DuplicatesAcross {
    std::vector<fs::path> locations;
    float scan_seconds = 0;
};

// Set through App::show_project_page, which reads the stored sizes and works out the model.
struct ProjectPage {
    fs::path path;
    Project project;
    std::vector<std::size_t> ticked; // oldest first, at most two
    // stored_size of each version, read when the page is set: the file sizes of archives and
    // patches are asked of the file system once, never while drawing, so a slow mount cannot
    // hold up a frame.
    std::vector<u64> stored_sizes;
    // The project.json `project` was read from or written as (inside: absent): a job started
    // from the page refuses when another window has replaced it since. Nothing: not known (the
    // page of a folder being marked), and not checked.
    std::optional<ProjectStamp> stamp;
    // The order, lanes and relations of `project`, worked out when the page is set
    // (App::show_project_page): the project does not change while the page shows it. Absent on
    // a page made otherwise; the view then works it out each frame.
    std::shared_ptr<const ProjectPageModel> model;
};
} // namespace page

using Page = std::variant<page::Home, page::Scanning, page::ScanView, page::Comparing,
                          page::CompareView, page::FindingChanges, page::VersionChanges,
                          page::LocationScan, page::DuplicatesAcross, page::ProjectPage>;

namespace hist {
struct Home {
    bool operator==(const Home&) const = default;
};
// `names` are the names on disk along `index_path` when the location was recorded from a
// loaded tree: a rescan orders folders by their new sizes, and the location is found again by
// these names. They take no part in equality.
struct Scan {
    std::filesystem::path root;
    IndexPath index_path;
    std::vector<std::string> names;
};
// `origin` travels with the entry (a comparison started from a project returns there), but
// takes no part in equality, nor do `names` (as for Scan).
struct Compare {
    std::filesystem::path a, b;
    IndexPath index_path;
    std::optional<std::filesystem::path> origin;
    std::vector<std::string> names;
};
struct Project {
    std::filesystem::path folder;
};
} // namespace hist

struct HistoryLocation {
    std::variant<hist::Home, hist::Scan, hist::Compare, hist::Project> value;
    // Same variant, paths equal component by component, index paths element by element.
    bool operator==(const HistoryLocation& other) const;
};

inline constexpr std::size_t back_history_limit = 100;

// Brings a Scan location of the folder `root` up to date after the removal `r` from that
// folder's tree, as the view's own index path is: a location inside the removed item becomes
// its parent.
void adjust_history_for_removal(HistoryLocation& location, const std::filesystem::path& root,
                                const Removal& r);

// The folder of `tree` that a saved location names: found by `names` when they were recorded
// (else by the positions of `index_path`), as deep as they still lead to a folder, so a
// location whose folder went away opens at its nearest remaining ancestor.
IndexPath resolve_location(const Node& tree, const IndexPath& index_path,
                           const std::vector<std::string>& names);

} // namespace twk
