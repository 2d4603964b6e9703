// The scan engine on the shared worker pool.
#include "scan/scan.hpp"

#include "base/thread.hpp"
#include "base/worker_pool.hpp"
#include "platform/process.hpp"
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

// What one thread made of a run of a folder's listed entries: its files as nodes, the positions
// of its sub-folders (scanned afterwards), and whether an entry could not be looked at.
struct LookedAt {
    std::vector<Node> files;
    std::vector<std::size_t> folders;
    bool failed = false;
};

// Looks at entries [begin, end): the one system call per entry that tells its kind, size and
// time, spared where the listing names a folder (opening it tells its kind). Each file becomes
// a node of out.files. Files are counted once per run, so that many threads at it do not
// contend for the counters.
void look_at(std::vector<platform::DirEntry>& entries, std::size_t begin, std::size_t end,
             const platform::OpenFolder& dir, JobProgress& progress, LookedAt& out) {
    const ScanEntryHook hook = g_entry_hook.load(std::memory_order_relaxed);
    u64 counted = 0, bytes = 0;
    out.files.reserve(end - begin);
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
        Node& file = out.files.emplace_back(std::string(), e.size, false, e.mtime);
        set_entry_name(file, std::move(e.name));
    }
    progress.files.fetch_add(counted, std::memory_order_relaxed);
    progress.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

// A folder whose listing goes on past this many entries is looked at on the pool while the
// rest of it is listed: blocks of block_entries listed on one thread, each block looked at on
// the others in runs of entries_per_run as the next is listed. One entry costs a system call,
// and a folder of a million files would otherwise keep one thread busy while the others wait.
// Below it, handing out runs costs more than it saves.
constexpr std::size_t spread_entries_from = 4096;
constexpr std::size_t block_entries = 32768;
constexpr std::size_t entries_per_run = 1024;

// Children of more than twice this many are sorted on the pool (sort_pieces).
constexpr std::size_t sort_part = std::size_t{1} << 14;

// What a folder's entries became once looked at: its files as nodes, in pieces, and the entries
// of its sub-folders, taken out of the listing so that the rest of it can go before the
// sub-folders are scanned.
struct FolderContents {
    std::vector<std::vector<Node>> files;
    std::size_t file_count = 0;
    std::vector<platform::DirEntry> folders;
    bool failed = false;
};

void keep_looked_at(std::vector<platform::DirEntry>& entries, LookedAt& run, FolderContents& out) {
    for (std::size_t i : run.folders) out.folders.push_back(std::move(entries[i]));
    if (run.failed) out.failed = true;
    out.file_count += run.files.size();
    if (!run.files.empty()) out.files.push_back(std::move(run.files));
}

// Looks at a block of listed entries, in runs on the pool when it is large.
void look_at_block(std::vector<platform::DirEntry>& entries, const platform::OpenFolder& dir,
                   JobProgress& progress, FolderContents& out) {
    std::vector<LookedAt> runs((entries.size() + entries_per_run - 1) / entries_per_run);
    pool_for_each(runs.size(), [&](std::size_t r) {
        const std::size_t begin = r * entries_per_run;
        look_at(entries, begin, std::min(begin + entries_per_run, entries.size()), dir, progress,
                runs[r]);
    });
    for (LookedAt& run : runs) keep_looked_at(entries, run, out);
    entries = {};
}

// Lists the folder and looks at its entries: the first of them on this thread alone; past
// spread_entries_from, each block on the pool while the next is listed.
[[gnu::noinline]] FolderContents look_at_folder(const platform::OpenFolder& dir,
                                                JobProgress& progress, bool& complete) {
    FolderContents out;
    platform::FolderListing listing(dir);
    std::vector<platform::DirEntry> block;
    listing.read(block, spread_entries_from + 1);
    if (listing.ended()) {
        LookedAt all;
        look_at(block, 0, block.size(), dir, progress, all);
        keep_looked_at(block, all, out);
    } else {
        while (!block.empty()) {
            if (listing.ended()) {
                look_at_block(block, dir, progress, out);
                break;
            }
            std::vector<platform::DirEntry> next;
            next.reserve(block_entries + block_entries / 8);
            // Index 0 is handed out first, so the listing never waits for the looking.
            pool_for_each(2, [&](std::size_t i) {
                if (i == 0)
                    listing.read(next, block_entries);
                else
                    look_at_block(block, dir, progress, out);
            });
            block = std::move(next);
        }
    }
    if (!listing.complete() || out.failed) complete = false;
    return out;
}

// Sorts the nodes of `pieces`, `total` of them, into one list in comes_before order; the pieces
// are used up. A large list is cut into buckets at splitters drawn from a sample of the nodes,
// each bucket moved into its place and sorted on its own, all on the pool: every step spreads,
// where a merge sort's last rounds run on one or two threads.
[[gnu::noinline]] std::vector<Node> sort_pieces(std::vector<std::vector<Node>>& pieces,
                                                std::size_t total) {
    std::vector<Node> out;
    if (total < 2 * sort_part) {
        // The first piece, a folder's files, has room for its sub-folders too.
        for (std::vector<Node>& p : pieces) {
            if (out.empty()) {
                out = std::move(p);
                out.reserve(total);
            } else {
                std::move(p.begin(), p.end(), std::back_inserter(out));
            }
            p = {};
        }
        pieces.clear();
        std::sort(out.begin(), out.end(), comes_before);
        if (out.capacity() > out.size() + out.size() / 4) out.shrink_to_fit();
        return out;
    }
    // Units of work: stretches of at most sort_part nodes within the pieces.
    struct Unit {
        std::vector<Node>* piece;
        std::size_t begin, end;
    };
    std::vector<Unit> units;
    for (std::vector<Node>& p : pieces)
        for (std::size_t b = 0; b < p.size(); b += sort_part)
            units.push_back({&p, b, std::min(p.size(), b + sort_part)});

    // Splitters from a sample spread evenly over the units.
    const std::size_t buckets = std::min<std::size_t>(256, total / (sort_part / 4));
    constexpr std::size_t per_bucket = 16;
    std::vector<const Node*> sample;
    sample.reserve(buckets * per_bucket);
    for (std::size_t k = 0; k < buckets * per_bucket; ++k) {
        const Unit& u = units[k * units.size() / (buckets * per_bucket)];
        const std::size_t span = u.end - u.begin;
        sample.push_back(&(*u.piece)[u.begin + (k * 7919) % span]);
    }
    auto before = [](const Node* a, const Node* b) { return comes_before(*a, *b); };
    std::sort(sample.begin(), sample.end(), before);
    std::vector<const Node*> splitters;
    for (std::size_t b = 1; b < buckets; ++b) splitters.push_back(sample[b * per_bucket]);

    // Each node's bucket, and how many of each bucket every unit holds.
    std::vector<std::vector<u16>> bucket_of(units.size());
    std::vector<std::size_t> counts(units.size() * buckets, 0);
    pool_for_each(units.size(), [&](std::size_t k) {
        const Unit& u = units[k];
        std::vector<u16>& of = bucket_of[k];
        of.resize(u.end - u.begin);
        std::size_t* count = &counts[k * buckets];
        for (std::size_t i = u.begin; i < u.end; ++i) {
            const Node& n = (*u.piece)[i];
            const auto b = static_cast<u16>(
                std::upper_bound(splitters.begin(), splitters.end(), &n, before) - splitters.begin());
            of[i - u.begin] = b;
            ++count[b];
        }
    });
    // Where each unit's share of each bucket goes: buckets in order, units in order within one.
    std::vector<std::size_t> bucket_start(buckets + 1, 0);
    std::vector<std::size_t> at(units.size() * buckets);
    std::size_t pos = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucket_start[b] = pos;
        for (std::size_t k = 0; k < units.size(); ++k) {
            at[k * buckets + b] = pos;
            pos += counts[k * buckets + b];
        }
    }
    bucket_start[buckets] = pos;

    // A fresh block of this size comes straight from the system, and constructing the nodes
    // on one thread would fault it in there a page at a time: it is faulted in on the pool.
    out.reserve(total);
    {
        constexpr std::size_t stretch = std::size_t{4} << 20;
        const std::size_t bytes = total * sizeof(Node);
        auto* start = reinterpret_cast<unsigned char*>(out.data());
        pool_for_each((bytes + stretch - 1) / stretch, [&](std::size_t k) {
            platform::populate_memory(start + k * stretch, std::min(stretch, bytes - k * stretch));
        });
    }
    out.resize(total);
    pool_for_each(units.size(), [&](std::size_t k) {
        const Unit& u = units[k];
        std::size_t* next = &at[k * buckets];
        for (std::size_t i = u.begin; i < u.end; ++i)
            out[next[bucket_of[k][i - u.begin]]++] = std::move((*u.piece)[i]);
        bucket_of[k] = {};
    });
    pool_for_each(pieces.size(), [&](std::size_t p) { pieces[p] = {}; });
    pool_for_each(buckets, [&](std::size_t b) {
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(bucket_start[b]),
                  out.begin() + static_cast<std::ptrdiff_t>(bucket_start[b + 1]), comes_before);
    });
    pieces.clear();
    return out;
}

Node scan_open_folder(platform::OpenFolder dir, std::string name, JobProgress& progress,
                      std::size_t depth, const MountTree* mounts) {
    bool complete = true;
    // Files cost nothing beyond being looked at and become nodes where that happens; folders go
    // to the pool one task each, once the rest of the listing is let go.
    FolderContents contents = look_at_folder(dir, progress, complete);
    std::vector<platform::DirEntry>& folders = contents.folders;
    if (folders.empty()) {
        dir.close();
    } else {
        std::vector<Node> sub;
        {
            std::vector<std::optional<Node>> scanned(folders.size());
            // The last claim on `dir` is let go inside its task, so the close is ordered before
            // the pool's join and the reads below.
            std::atomic<std::size_t> unclaimed{folders.size()};
            std::atomic<bool> failed{false};
            pool_for_each(folders.size(), [&](std::size_t k) {
                ParentClaim claim(unclaimed, dir);
                bool lost = false;
                scanned[k] =
                    scan_subfolder(folders[k], dir, progress, depth + 1, mounts, &claim, lost);
                if (lost) failed.store(true, std::memory_order_relaxed);
            });
            if (failed.load(std::memory_order_relaxed)) complete = false;
            sub.reserve(folders.size());
            for (std::optional<Node>& n : scanned)
                if (n) sub.push_back(std::move(*n));
        }
        folders = {};
        contents.file_count += sub.size();
        if (!sub.empty()) contents.files.push_back(std::move(sub));
    }

    std::vector<Node> kids = sort_pieces(contents.files, contents.file_count);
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
