// The scan engine on the shared worker pool.
#include "scan/scan.hpp"

#include "base/thread.hpp"
#include "base/worker_pool.hpp"
#include "scan/snapshot_files.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>

namespace twk {

namespace {

std::atomic<ScanEntryHook> g_entry_hook{nullptr};

Node empty_folder(std::string name) {
    return Node(std::move(name), 0, true, 0);
}

// The mount points inside the scanned folder, as a tree of names below it. A folder passes on
// only the branch of its own name, so the check costs nothing where no mount lies below.
struct MountTree {
    bool is_mount = false;
    std::map<std::string, MountTree, std::less<>> below;
};

MountTree mounts_inside(const std::filesystem::path& root) {
    MountTree tree;
    std::error_code ec;
    // The table holds resolved paths: so must the root compared with it.
    std::filesystem::path real = std::filesystem::canonical(root, ec);
    if (ec) return tree;
    std::vector<std::string> base = path_components(real.native());
    for (const std::string& point : platform::mount_points()) {
        std::vector<std::string> parts = path_components(point);
        if (parts.size() <= base.size() || !std::equal(base.begin(), base.end(), parts.begin()))
            continue;
        MountTree* at = &tree;
        for (std::size_t i = base.size(); i < parts.size(); ++i) at = &at->below[parts[i]];
        at->is_mount = true;
    }
    return tree;
}

// A sub-folder's claim on its parent's descriptor, needed only until the sub-folder itself is
// open: the last claim let go closes it, so a chain of single sub-folders holds one descriptor
// per thread rather than one per level.
class ParentClaim {
public:
    ParentClaim(std::atomic<std::size_t>& left, platform::OpenFolder& parent)
        : left_(&left), parent_(&parent) {}
    ParentClaim(const ParentClaim&) = delete;
    ParentClaim& operator=(const ParentClaim&) = delete;
    ~ParentClaim() { release(); }
    void release() {
        if (left_ && left_->fetch_sub(1, std::memory_order_acq_rel) == 1) parent_->close();
        left_ = nullptr;
    }

private:
    std::atomic<std::size_t>* left_;
    platform::OpenFolder* parent_;
};

Node scan_open_folder(platform::OpenFolder dir, std::string name, JobProgress& progress,
                      std::size_t depth, const MountTree* mounts);

// An entry the listing called a folder, not looked at, and not opened as one: looked at now,
// as every other entry is, so what it has become decides. True when it is still a folder of
// this device (kept, though not entered); a file becomes `file` and is counted; anything else
// is left out, `failed` set when it could not be looked at.
[[gnu::noinline]] bool still_a_folder(platform::DirEntry& entry, const platform::OpenFolder& parent,
                                      JobProgress& progress, std::optional<Node>& file,
                                      bool& failed) {
    const platform::Measured m = platform::measure_entry(parent, entry);
    if (m == platform::Measured::Failed) failed = true;
    if (entry.type == platform::EntryType::File) {
        progress.files.fetch_add(1, std::memory_order_relaxed);
        progress.bytes.fetch_add(entry.size, std::memory_order_relaxed);
        file.emplace(std::string(), entry.size, false, entry.mtime);
        set_entry_name(*file, std::move(entry.name));
    }
    return entry.type == platform::EntryType::Folder;
}

// The sub-folder `entry` of `parent` at `depth` (the root's children are at 1): nothing when
// skipped or cancelled; otherwise opened from its parent's descriptor and scanned in full
// (`claim` let go once it is open). `failed` is set when the entry could not be looked at.
std::optional<Node> scan_subfolder(platform::DirEntry& entry, const platform::OpenFolder& parent,
                                   JobProgress& progress, std::size_t depth,
                                   const MountTree* mounts, ParentClaim* claim, bool& failed) {
    if (ScanEntryHook hook = g_entry_hook.load(std::memory_order_relaxed)) hook(entry.name);
    if (progress.cancel.load(std::memory_order_relaxed)) return std::nullopt;
    const MountTree* below = nullptr;
    if (mounts) {
        auto it = mounts->below.find(entry.name);
        if (it != mounts->below.end()) {
            if (it->second.is_mount) return std::nullopt; // counted where it is mounted
            below = &it->second;
        }
    }
    // Deeper folders than a snapshot can hold are kept, but not entered.
    std::optional<platform::OpenFolder> dir;
    bool refused = false, no_descriptor = false;
    if (depth < max_node_depth)
        dir = platform::open_child_folder(parent, entry.name, &refused, &no_descriptor);
    if (!dir && entry.unmeasured) {
        // Only the listing named it a folder: it may have changed since, be another device's
        // folder mounted here, or lie too deep to be entered.
        std::optional<Node> file;
        if (!still_a_folder(entry, parent, progress, file, failed)) {
            if (claim) claim->release();
            return file;
        }
    }
    if (claim) claim->release();
    if (no_descriptor) progress.out_of_descriptors.fetch_add(1, std::memory_order_relaxed);
    Node folder = dir ? scan_open_folder(std::move(*dir), std::string(), progress, depth, below)
                      : empty_folder(std::string());
    if (refused) folder.unreadable = true;
    set_entry_name(folder, std::move(entry.name));
    return folder;
}

// What one thread made of a run of a folder's listed entries: the positions of its sub-folders
// (scanned afterwards), and whether an entry could not be looked at.
struct LookedAt {
    std::vector<std::size_t> folders;
    bool failed = false;
};

// Looks at entries [begin, end): the one system call per entry that tells its kind, size and
// time, spared where the listing names a folder (opening it tells its kind). Each file becomes
// a node, appended to `files`, or with `at_position` put at the entry's own position in it.
// Files are counted once per run, so that many threads at it do not contend for the counters.
void look_at(std::vector<platform::DirEntry>& entries, std::size_t begin, std::size_t end,
             const platform::OpenFolder& dir, JobProgress& progress, std::vector<Node>& files,
             bool at_position, LookedAt& out) {
    const ScanEntryHook hook = g_entry_hook.load(std::memory_order_relaxed);
    u64 counted = 0, bytes = 0;
    for (std::size_t i = begin; i < end; ++i) {
        platform::DirEntry& e = entries[i];
        // A folder's own size and time count for nothing, and opening it tells the rest.
        if (e.unmeasured && e.type == platform::EntryType::Folder) {
            out.folders.push_back(i);
            continue;
        }
        if (platform::measure_entry(dir, e) == platform::Measured::Failed) out.failed = true;
        if (e.type == platform::EntryType::Folder) {
            out.folders.push_back(i);
            continue;
        }
        if (hook) hook(e.name);
        if (e.type != platform::EntryType::File || progress.cancel.load(std::memory_order_relaxed))
            continue;
        ++counted;
        bytes += e.size;
        Node& file = at_position ? files[i] : files.emplace_back();
        file = Node(std::string(), e.size, false, e.mtime);
        set_entry_name(file, std::move(e.name));
    }
    progress.files.fetch_add(counted, std::memory_order_relaxed);
    progress.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

// A folder of more entries than this is looked at on the pool, in runs of entries_per_run:
// one entry costs a system call, and a folder of a million files would otherwise keep one
// thread busy while the others wait for it. Below it, handing out runs costs more than it saves.
constexpr std::size_t spread_entries_from = 4096;
constexpr std::size_t entries_per_run = 1024;

// Children of more than twice this many are sorted in parts on the pool, then merged a round
// at a time, each round's merges on the pool too, between the children and one second vector.
constexpr std::size_t sort_part = std::size_t{1} << 14;

// Not inlined, here and below: the scan recurses through scan_open_folder, whose frame must stay
// small, while these steps run before or after the recursion.
[[gnu::noinline]] void sort_children(std::vector<Node>& kids) {
    if (kids.size() < 2 * sort_part) {
        std::sort(kids.begin(), kids.end(), comes_before);
        return;
    }
    const std::size_t parts = std::min<std::size_t>(64, (kids.size() + sort_part - 1) / sort_part);
    auto bound = [&](std::size_t k) {
        return static_cast<std::ptrdiff_t>(kids.size() * std::min(k, parts) / parts);
    };
    pool_for_each(parts, [&](std::size_t k) {
        std::sort(kids.begin() + bound(k), kids.begin() + bound(k + 1), comes_before);
    });
    // Merging in place would take a fresh buffer for every merge, each the size of its halves.
    std::vector<Node> other(kids.size());
    std::vector<Node>* from = &kids;
    std::vector<Node>* to = &other;
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
        pool_for_each(pairs, [&](std::size_t p) {
            const std::size_t first = p * 2 * width;
            auto at = [&](std::size_t k) { return std::make_move_iterator(from->begin() + bound(k)); };
            std::merge(at(first), at(first + width), at(first + width), at(first + 2 * width),
                       to->begin() + bound(first), comes_before);
        });
        std::swap(from, to);
    }
    if (from != &kids) kids.swap(other);
}

// Looks at every listed entry: `kids` gets the files, `folders` the positions of the
// sub-folders; `complete` goes false when an entry could not be looked at.
[[gnu::noinline]] void look_at_all(std::vector<platform::DirEntry>& entries,
                                   const platform::OpenFolder& dir, JobProgress& progress,
                                   std::vector<Node>& kids, std::vector<std::size_t>& folders,
                                   bool& complete) {
    kids.reserve(entries.size());
    if (entries.size() <= spread_entries_from) {
        LookedAt all;
        look_at(entries, 0, entries.size(), dir, progress, kids, false, all);
        folders = std::move(all.folders);
        if (all.failed) complete = false;
        return;
    }
    // Each run fills the places of its own entries; the places of folders and skipped entries,
    // left without a name, are closed up afterwards.
    kids.resize(entries.size());
    std::vector<LookedAt> runs((entries.size() + entries_per_run - 1) / entries_per_run);
    pool_for_each(runs.size(), [&](std::size_t r) {
        const std::size_t begin = r * entries_per_run;
        look_at(entries, begin, std::min(begin + entries_per_run, entries.size()), dir, progress,
                kids, true, runs[r]);
    });
    std::erase_if(kids, [](const Node& n) { return n.name.empty(); });
    for (LookedAt& run : runs) {
        folders.insert(folders.end(), run.folders.begin(), run.folders.end());
        if (run.failed) complete = false;
    }
}

Node scan_open_folder(platform::OpenFolder dir, std::string name, JobProgress& progress,
                      std::size_t depth, const MountTree* mounts) {
    bool complete = true;
    std::vector<platform::DirEntry> entries = platform::list_folder(dir, &complete);

    // Files cost nothing beyond being looked at and become nodes where that happens; folders go
    // to the pool one task each.
    std::vector<Node> kids;
    std::vector<std::size_t> folders;
    look_at_all(entries, dir, progress, kids, folders, complete);
    if (folders.empty()) {
        dir.close();
    } else {
        std::vector<std::optional<Node>> sub(folders.size());
        // The last claim on `dir` is let go inside its task, so the close is ordered before the
        // pool's join and the reads below.
        std::atomic<std::size_t> unclaimed{folders.size()};
        std::atomic<bool> failed{false};
        pool_for_each(folders.size(), [&](std::size_t k) {
            ParentClaim claim(unclaimed, dir);
            bool lost = false;
            sub[k] =
                scan_subfolder(entries[folders[k]], dir, progress, depth + 1, mounts, &claim, lost);
            if (lost) failed.store(true, std::memory_order_relaxed);
        });
        if (failed.load(std::memory_order_relaxed)) complete = false;
        for (std::optional<Node>& n : sub)
            if (n) kids.push_back(std::move(*n));
    }
    entries = {}; // free the listing before the parent folder goes on
    if (kids.capacity() > kids.size() + kids.size() / 4) kids.shrink_to_fit();

    sort_children(kids);
    u64 size = 0, mtime = 0;
    for (const Node& k : kids) {
        size += k.size;
        mtime = std::max(mtime, k.mtime);
    }
    Node folder(std::move(name), size, true, mtime, std::move(kids));
    folder.unreadable = !complete;
    return folder;
}

} // namespace

Node scan_folder(const std::filesystem::path& path, std::string name, JobProgress& progress) {
    bool no_descriptor = false;
    std::optional<platform::OpenFolder> dir = platform::open_folder(path.native(), &no_descriptor);
    if (!dir) {
        if (no_descriptor) progress.out_of_descriptors.fetch_add(1, std::memory_order_relaxed);
        Node none = empty_folder(std::move(name));
        none.unreadable = true;
        return none;
    }
    MountTree mounts = mounts_inside(path);
    const MountTree* below = mounts.below.empty() ? nullptr : &mounts;
    return scan_open_folder(std::move(*dir), std::move(name), progress, 0, below);
}

Node scan_held_folder(const platform::OpenFolder& folder, std::string name,
                      JobProgress& progress) {
    std::optional<platform::OpenFolder> dir = platform::reopen_folder(folder);
    if (!dir) {
        Node none = empty_folder(std::move(name));
        none.unreadable = true;
        return none;
    }
    std::optional<std::filesystem::path> path = platform::folder_path_now(folder);
    MountTree mounts = path ? mounts_inside(*path) : MountTree{};
    const MountTree* below = mounts.below.empty() ? nullptr : &mounts;
    return scan_open_folder(std::move(*dir), std::move(name), progress, 0, below);
}

void run_scan_job(const Sender<ScanMsg>& tx, const std::filesystem::path& path,
                  JobProgress& progress) {
    Node tree = scan_folder(path, path_text(path), progress);
    progress.done.store(true);
    tx.send(ScanMsg{std::move(tree)});
}

ScanJob spawn_scan_job(std::filesystem::path path) {
    auto progress = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<ScanMsg>();
    spawn_job_thread(
        "twk-scan", [tx, path = std::move(path), progress] { run_scan_job(tx, path, *progress); },
        [progress](const std::string&) {
            // No thread, or out of memory: nothing is sent, for an empty folder would pass for
            // the scan's result. The channel closes with the captures, which ends the page.
            progress->done.store(true);
        });
    return {std::move(progress), std::move(rx)};
}

void location_scan_job(std::vector<LocationScanItem> group) {
    for (LocationScanItem& item : group) {
        if (item.progress->cancel.load()) {
            item.tx.close();
            continue;
        }
        std::string name = path_text(item.path);
        try {
            Node tree = scan_folder(item.path, name, *item.progress);
            item.progress->done.store(true);
            item.tx.send(ScanMsg{std::move(tree)});
        } catch (...) {
            item.progress->done.store(true);
            item.tx.send(ScanMsg{empty_folder(std::move(name))});
        }
        item.tx.close();
    }
}

std::string location_group_key(const std::filesystem::path& path) {
    std::optional<u64> dev = platform::device_of(path);
    return dev ? std::to_string(*dev) : std::string();
}

std::vector<std::vector<std::size_t>> group_by_key(const std::vector<std::string>& keys) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> group_of;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto [it, fresh] = group_of.try_emplace(keys[i], groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

std::string windows_drive_key(std::string_view path) {
    std::vector<std::string> parts = path_components(path, PathStyle::Windows);
    if (parts.empty()) return {};
    return parts.front();
}

std::vector<LocationScanHandle> start_location_scan(std::vector<std::filesystem::path> locations) {
    std::vector<LocationScanHandle> handles;
    std::vector<LocationScanItem> items;
    std::vector<std::string> keys;
    for (std::filesystem::path& p : locations) {
        auto progress = std::make_shared<JobProgress>();
        auto [tx, rx] = make_channel<ScanMsg>();
        handles.push_back(LocationScanHandle{std::move(rx), std::nullopt, progress});
        keys.push_back(location_group_key(p));
        items.push_back(LocationScanItem{std::move(p), std::move(progress), std::move(tx)});
    }
    for (const std::vector<std::size_t>& g : group_by_key(keys)) {
        std::vector<LocationScanItem> group;
        for (std::size_t i : g) group.push_back(std::move(items[i]));
        // std::function wants a copyable task: the group travels behind a pointer.
        auto shared = std::make_shared<std::vector<LocationScanItem>>(std::move(group));
        pool_submit([shared] { location_scan_job(std::move(*shared)); });
    }
    return handles;
}

void normalize_roots(std::vector<std::filesystem::path>& locations, PathStyle style) {
    auto count = [style](const std::filesystem::path& p) {
        return path_components(p.native(), style).size();
    };
    std::stable_sort(locations.begin(), locations.end(),
                     [&](const auto& a, const auto& b) { return count(a) < count(b); });
    std::vector<std::filesystem::path> kept;
    for (std::filesystem::path& p : locations) {
        bool inside = std::any_of(kept.begin(), kept.end(), [&](const std::filesystem::path& k) {
            return path_starts_with_ci(p.native(), k.native(), style);
        });
        if (!inside) kept.push_back(std::move(p));
    }
    locations = std::move(kept);
}

void set_scan_entry_hook(ScanEntryHook hook) {
    g_entry_hook.store(hook);
}

} // namespace twk
