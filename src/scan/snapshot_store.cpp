// Snapshot store: saving with What changed, collapse, the per-folder limit, quota pruning and
// the maintenance actions of Manage snapshots.
#include "scan/snapshot_store.hpp"

#include "base/utf8.hpp"
#include "core/binrec.hpp"
#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "scan/what_changed.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace twk {

namespace {

std::atomic<SnapshotStoreHook> g_hook{nullptr};

void hook(std::string_view point) {
    if (SnapshotStoreHook h = g_hook.load()) h(point);
}

// Held around every load-modify-save of an index file, and only there.
std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}

std::string text_of(const std::filesystem::path& root) {
    return path_text(root);
}

enum class IndexFile { Absent, Decoded, Broken };

struct ReadIndex {
    IndexFile state = IndexFile::Absent;
    SnapIndex index;
};

ReadIndex read_index_file(const std::filesystem::path& path) {
    Result<std::vector<u8>> bytes = platform::read_file(path, index_file_limit);
    if (!bytes.ok())
        return {platform::path_exists(path) ? IndexFile::Broken : IndexFile::Absent, {}};
    binrec::Decoded<SnapIndex> index = read_snap_index(bytes.value());
    if (!index.ok()) return {IndexFile::Broken, {}};
    return {IndexFile::Decoded, std::move(index.value())};
}

SnapIndex load_index(std::string_view root_text) {
    std::optional<std::filesystem::path> path = snap_index_path(root_text);
    if (path) {
        ReadIndex got = read_index_file(*path);
        if (got.state == IndexFile::Decoded) return std::move(got.index);
    }
    return SnapIndex{std::string(root_text), {}};
}

// Caller holds store_mutex().
void write_index_locked(const std::filesystem::path& path, const SnapIndex& index) {
    std::vector<u8> bytes = encode_snap_index(index);
    (void)platform::replace_file(path, bytes.data(), bytes.size());
}

// Where a damaged index is kept when a new one takes its place: one copy per folder, replaced by
// the next. Not an "idx_*.bin" name, so no listing ever reads it as an index.
std::filesystem::path damaged_index_path(const std::filesystem::path& index_path) {
    std::filesystem::path p = index_path;
    p += ".damaged";
    return p;
}

// Skip: a missing index stays missing and a damaged one stays as it is. Create: a missing index
// is started afresh, and a damaged one is first moved aside, so a folder whose index was
// damaged gets history again and nothing that was in the file is lost.
enum class IfAbsent { Skip, Create };

// Loads the folder's index afresh under the store lock, lets `change` edit it and saves it when
// `change` returns true. False when `change` did not run.
template <class Change>
bool update_index(std::string_view root_text, IfAbsent if_absent, Change&& change) {
    std::optional<std::filesystem::path> path = snap_index_path(root_text);
    if (!path) return false;
    std::lock_guard lock(store_mutex());
    ReadIndex got = read_index_file(*path);
    if (got.state == IndexFile::Broken) {
        if (if_absent == IfAbsent::Skip) return false;
        std::error_code ec;
        std::filesystem::rename(*path, damaged_index_path(*path), ec);
        if (ec) return false;
        got.state = IndexFile::Absent;
    }
    if (got.state == IndexFile::Absent) {
        if (if_absent == IfAbsent::Skip) return false;
        got.index = SnapIndex{std::string(root_text), {}};
    }
    if (change(got.index)) write_index_locked(*path, got.index);
    return true;
}

// Deletes the snapshot file of an entry just removed from `index`, unless another entry that
// stays names the same file (a damaged index can list one time twice).
void delete_removed_file(std::string_view root_text, const SnapIndex& index, u64 scanned_at) {
    for (const SnapMeta& m : index.snaps)
        if (m.scanned_at == scanned_at) return;
    if (std::optional<std::filesystem::path> p = snap_file_path(root_text, scanned_at)) {
        std::error_code ec;
        std::filesystem::remove(*p, ec);
    }
}

// The hash of the tree inside an encoded snapshot file, hashed in place: the tree's bytes are
// exactly what encoding the decoded tree alone would give, and the 8 bytes before them (the
// stored scanned_at, not part of the hash) are overwritten with the length prefix.
std::optional<u64> tree_hash_in_place(std::vector<u8>& bytes) {
    binrec::Reader r(bytes);
    (void)r.get_text();
    (void)r.get_u64();
    if (!r.ok()) return std::nullopt;
    const std::size_t start = bytes.size() - r.remaining();
    skip_node(r);
    if (!r.ok()) return std::nullopt;
    const std::size_t end = bytes.size() - r.remaining();
    u64 len = end - start;
    for (int i = 0; i < 8; ++i)
        bytes[start - 8 + static_cast<std::size_t>(i)] = static_cast<u8>(len >> (8 * i));
    return siphash13(std::span<const u8>(bytes.data() + start - 8, len + 8));
}

std::optional<u64> tree_hash(std::string_view root_text, u64 scanned_at) {
    std::optional<std::filesystem::path> path = snap_file_path(root_text, scanned_at);
    if (!path) return std::nullopt;
    return stored_tree_hash(*path);
}

using Hashes = std::map<u64, std::optional<u64>>; // by scanned_at

// The hashes of the index's snapshots; those in `known` are taken from there, not read again.
Hashes hashes_of(std::string_view root_text, const SnapIndex& index, Hashes known = {}) {
    Hashes out = std::move(known);
    for (const SnapMeta& m : index.snaps)
        if (!out.contains(m.scanned_at)) out[m.scanned_at] = tree_hash(root_text, m.scanned_at);
    return out;
}

// The collapse with hashes worked out beforehand (outside the store lock). An entry without a
// hash, because it cannot be read or appeared after the hashing, takes part in no group.
void collapse_with(std::string_view root_text, SnapIndex& index, const Hashes& hashes) {
    std::vector<SnapMeta>& snaps = index.snaps;
    const std::size_t n = snaps.size();
    std::vector<std::optional<u64>> hash(n);
    for (std::size_t i = 0; i < n; ++i)
        if (auto it = hashes.find(snaps[i].scanned_at); it != hashes.end()) hash[i] = it->second;

    std::vector<bool> drop(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (drop[i] || !hash[i]) continue;
        std::vector<std::size_t> group{i};
        for (std::size_t j = i + 1; j < n; ++j)
            if (!drop[j] && hash[j] == hash[i]) group.push_back(j);
        if (group.size() == 1) continue;
        // The survivor: the newest locked member, else the newest; the later one on ties.
        bool any_locked =
            std::any_of(group.begin(), group.end(), [&](std::size_t k) { return snaps[k].locked; });
        std::size_t survivor = group.front();
        bool chosen = false;
        for (std::size_t k : group) {
            if (any_locked && !snaps[k].locked) continue;
            if (!chosen || snaps[k].scanned_at >= snaps[survivor].scanned_at) survivor = k;
            chosen = true;
        }
        for (std::size_t k : group)
            if (k != survivor && !snaps[k].locked) drop[k] = true;
    }
    for (std::size_t k = n; k-- > 0;) {
        if (!drop[k]) continue;
        u64 at = snaps[k].scanned_at;
        snaps.erase(snaps.begin() + static_cast<std::ptrdiff_t>(k));
        delete_removed_file(root_text, index, at);
    }

    while (snaps.size() > snapshots_per_folder) {
        auto oldest =
            std::find_if(snaps.begin(), snaps.end(), [](const SnapMeta& m) { return !m.locked; });
        if (oldest == snaps.end()) break;
        u64 at = oldest->scanned_at;
        snaps.erase(oldest);
        delete_removed_file(root_text, index, at);
    }
}

bool is_index_file_name(std::string_view name) {
    return name.starts_with("idx_") && name.ends_with(".bin");
}

bool is_snapshot_file_name(std::string_view name) {
    return name.starts_with("snap_") && name.ends_with(".bin");
}

// A regular file that is larger than any snapshot or whose bytes do not decode as one. A file
// that cannot be read is not known to be one.
// `whole`: the whole record is checked (its tree read a block at a time); otherwise only its
// size and the start of its record, which costs a few bytes however large the file is.
bool is_snapshot_fragment(const std::filesystem::path& path, bool whole) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(st)) return false;
    return whole ? is_damaged_snapshot_file(path) : snapshot_header_refutes(path);
}

// Names of the data folder's entries, read whole before anything in it changes.
std::vector<std::string> data_folder_names() {
    std::vector<std::string> names;
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().native());
    return names;
}

u64 file_size_or_zero(const std::optional<std::filesystem::path>& p) {
    if (!p) return 0;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(*p, ec);
    return ec ? 0 : static_cast<u64>(size);
}

} // namespace

SnapIndex SnapIndex::load(const std::filesystem::path& root) {
    return load_index(text_of(root));
}

void SnapIndex::save(const std::filesystem::path& root, const SnapIndex& index) {
    std::optional<std::filesystem::path> path = snap_index_path(text_of(root));
    if (!path) return;
    std::lock_guard lock(store_mutex());
    write_index_locked(*path, index);
}

std::optional<SnapMeta> preferred_snapshot(const SnapIndex& index) {
    for (const SnapMeta& m : index.snaps)
        if (m.locked) return m;
    std::optional<SnapMeta> best;
    for (const SnapMeta& m : index.snaps)
        if (!best || m.scanned_at >= best->scanned_at) best = m;
    return best;
}

std::vector<SnapIndex> list_snap_indexes() {
    std::vector<SnapIndex> out;
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return out;
    for (const std::string& name : data_folder_names()) {
        if (!is_index_file_name(name)) continue;
        ReadIndex got = read_index_file(*dir / name);
        if (got.state == IndexFile::Decoded) out.push_back(std::move(got.index));
    }
    return out;
}

SavedSnapshot save_snapshot_and_diff(std::string_view root_text, bool track_changes, Node& tree,
                                     const QuotaReader& read_quota,
                                     const std::optional<KnownSnapshot>& known) {
    if (!track_changes) return {std::nullopt, SnapIndex{}};
    SnapIndex index = load_index(root_text);

    // Baseline: the preferred snapshot, then every other one newest first, then the legacy
    // file; missing or broken files are passed over.
    std::vector<u64> candidates;
    if (std::optional<SnapMeta> first = preferred_snapshot(index)) {
        candidates.push_back(first->scanned_at);
        for (auto m = index.snaps.rbegin(); m != index.snaps.rend(); ++m)
            if (m->scanned_at != first->scanned_at) candidates.push_back(m->scanned_at);
    }
    std::optional<ChangeList> changes;
    // Each snapshot is read once: the baseline's hash comes from its decoded tree.
    Hashes known_hashes;
    {
        std::optional<StoredSnapshot> baseline;
        const Node* baseline_tree = nullptr;
        u64 baseline_at = 0;
        for (u64 at : candidates) {
            if (known && known->scanned_at == at) {
                baseline_tree = known->tree.get();
                baseline_at = at;
                break;
            }
            std::optional<std::filesystem::path> p = snap_file_path(root_text, at);
            if (!p) break;
            if ((baseline = read_snapshot_file(*p))) {
                baseline_tree = &baseline->tree;
                baseline_at = at;
                break;
            }
        }
        if (baseline_tree) known_hashes[baseline_at] = tree_hash_of(*baseline_tree);
        if (!baseline_tree)
            if (std::optional<std::filesystem::path> legacy = legacy_snap_path(root_text))
                if ((baseline = read_snapshot_file(*legacy))) {
                    baseline_tree = &baseline->tree;
                    baseline_at = baseline->scanned_at;
                }
        // Always compared before the new snapshot is written: it may be the baseline's file.
        if (baseline_tree)
            changes = changes_with_ignore_flags(*baseline_tree, tree, baseline_at, root_text);
    }
    hook("diffed");

    const u64 now = unix_now();
    std::optional<std::filesystem::path> path = snap_file_path(root_text, now);
    if (!path) return {std::move(changes), std::move(index)};
    std::vector<u8> bytes = binrec::encode_record([&](auto& w) {
        w.put_text(root_text);
        w.put_u64(now);
        put_node(w, tree);
    });
    // A file no reader would take is not written. Through a temporary file: two saves of one
    // folder in the same second each rename a whole file, and never write into one.
    if (bytes.size() > snapshot_file_limit || !write_bin_file(*path, bytes).ok())
        return {std::move(changes), std::move(index)};
    hook("written");

    // Hashes first, outside the lock: the new tree's from the bytes just written, the others
    // from their files as the index lists them now.
    Hashes hashes = hashes_of(root_text, load_index(root_text), std::move(known_hashes));
    hashes[now] = tree_hash_in_place(bytes);
    bytes = {};

    bool indexed = update_index(root_text, IfAbsent::Create, [&](SnapIndex& fresh) {
        fresh.root = std::string(root_text);
        bool was_locked =
            std::any_of(fresh.snaps.begin(), fresh.snaps.end(),
                        [&](const SnapMeta& m) { return m.scanned_at == now && m.locked; });
        std::erase_if(fresh.snaps, [&](const SnapMeta& m) { return m.scanned_at == now; });
        fresh.snaps.push_back({now, was_locked});
        std::stable_sort(
            fresh.snaps.begin(), fresh.snaps.end(),
            [](const SnapMeta& a, const SnapMeta& b) { return a.scanned_at < b.scanned_at; });
        collapse_with(root_text, fresh, hashes);
        return true;
    });
    if (!indexed) {
        // No index will ever list this file (its index could not be moved aside), so neither
        // pruning nor collapse would find it: kept, it would be one more lost file per scan.
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    }

    if (read_quota) prune_snapshots(read_quota());
    return {std::move(changes), load_index(root_text)};
}

void collapse_snapshots(const std::filesystem::path& root, SnapIndex& index) {
    std::string root_text = text_of(root);
    collapse_with(root_text, index, hashes_of(root_text, index));
}

std::optional<u64> snapshot_tree_hash(const std::filesystem::path& root, u64 scanned_at) {
    return tree_hash(text_of(root), scanned_at);
}

void prune_snapshots(u64 quota) {
    struct Record {
        std::string root;
        u64 scanned_at = 0;
        bool locked = false;
        u64 size = 0;
    };
    std::vector<Record> records;
    u64 total = 0;
    for (const SnapIndex& index : list_snap_indexes())
        for (const SnapMeta& m : index.snaps) {
            u64 size = file_size_or_zero(snap_file_path(index.root, m.scanned_at));
            records.push_back({index.root, m.scanned_at, m.locked, size});
            total = size > ~u64{0} - total ? ~u64{0} : total + size;
        }
    if (total <= quota) return;

    std::erase_if(records, [](const Record& r) { return r.locked; });
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.scanned_at < b.scanned_at; });
    for (const Record& rec : records) {
        if (total <= quota) break;
        bool deleted = false;
        update_index(rec.root, IfAbsent::Skip, [&](SnapIndex& fresh) {
            // Checked again under the lock: the user may have locked it since the listing.
            for (const SnapMeta& m : fresh.snaps)
                if (m.scanned_at == rec.scanned_at && m.locked) return false;
            std::size_t before = fresh.snaps.size();
            std::erase_if(fresh.snaps,
                          [&](const SnapMeta& m) { return m.scanned_at == rec.scanned_at; });
            delete_removed_file(rec.root, fresh, rec.scanned_at);
            deleted = true;
            return fresh.snaps.size() != before;
        });
        if (deleted) total -= std::min(total, rec.size);
    }
}

namespace {

// The unlisted snapshot files: by name, with the keys of the indexes that exist.
struct Unlisted {
    std::vector<std::string> names;
    std::set<std::string> indexed_keys;
};

Unlisted unlisted_snapshot_files() {
    Unlisted out;
    // Names first, then the indexes: a snapshot saved in between is either not among the names
    // or already listed.
    std::vector<std::string> names = data_folder_names();
    std::set<std::string> listed;
    for (const SnapIndex& index : list_snap_indexes()) {
        out.indexed_keys.insert(root_key(index.root));
        for (const SnapMeta& m : index.snaps)
            if (std::optional<std::filesystem::path> p = snap_file_path(index.root, m.scanned_at))
                listed.insert(p->filename().native());
    }
    for (std::string& name : names)
        if (is_snapshot_file_name(name) && !listed.contains(name))
            out.names.push_back(std::move(name));
    return out;
}

// The key of "snap_{key}_{scanned_at}.bin"; nothing for the legacy "snap_{key}.bin" and any
// other name.
std::optional<std::string> listed_kind_key(std::string_view name) {
    constexpr std::size_t key_length = 16;
    if (name.size() <= 5 + key_length + 1 + 4 || name[5 + key_length] != '_') return std::nullopt;
    return std::string(name.substr(5, key_length));
}

} // namespace

void remove_snapshot_fragments() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return;
    for (const std::string& name : unlisted_snapshot_files().names) {
        const std::filesystem::path path = *dir / name;
        std::error_code ec;
        if (is_snapshot_fragment(path, false)) std::filesystem::remove(path, ec);
    }
}

void remove_snapshot_orphans() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return;
    Unlisted unlisted = unlisted_snapshot_files();
    for (const std::string& name : unlisted.names) {
        const std::filesystem::path path = *dir / name;
        std::error_code ec;
        if (is_snapshot_fragment(path, true)) {
            std::filesystem::remove(path, ec);
            continue;
        }
        // A whole snapshot of a folder whose index does not list it: the index was damaged and
        // started afresh, or it was pruned from it while being read. One written in the last
        // minute may be a save that lists it in a moment.
        std::optional<std::string> key = listed_kind_key(name);
        if (!key || !unlisted.indexed_keys.contains(*key)) continue;
        std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
        if (ec) continue;
        auto age = std::chrono::file_clock::now() - written;
        if (age < std::chrono::minutes(1)) continue;
        std::filesystem::remove(path, ec);
    }
    // The indexes set aside when they were found damaged: what they listed is gone now.
    for (const std::string& name : data_folder_names())
        if (name.starts_with("idx_") && name.ends_with(".bin.damaged")) {
            std::error_code ec;
            std::filesystem::remove(*dir / name, ec);
        }
}

void clean_up_snapshots(u64 quota) {
    remove_snapshot_orphans();
    for (const SnapIndex& listed : list_snap_indexes()) {
        Hashes hashes = hashes_of(listed.root, listed);
        update_index(listed.root, IfAbsent::Skip, [&](SnapIndex& fresh) {
            collapse_with(listed.root, fresh, hashes);
            return true;
        });
    }
    prune_snapshots(quota);
}

void delete_unlocked_snapshots() {
    for (const SnapIndex& listed : list_snap_indexes()) {
        update_index(listed.root, IfAbsent::Skip, [&](SnapIndex& fresh) {
            std::vector<u64> gone;
            for (const SnapMeta& m : fresh.snaps)
                if (!m.locked) gone.push_back(m.scanned_at);
            std::erase_if(fresh.snaps, [](const SnapMeta& m) { return !m.locked; });
            for (u64 at : gone) delete_removed_file(listed.root, fresh, at);
            return true;
        });
    }
}

bool retain_existing_snapshots(SnapIndex& index) {
    std::size_t before = index.snaps.size();
    std::erase_if(index.snaps, [&](const SnapMeta& m) {
        std::optional<std::filesystem::path> p = snap_file_path(index.root, m.scanned_at);
        return !p || !platform::path_exists(*p);
    });
    return index.snaps.size() != before;
}

void drop_missing_snapshots() {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return;
    for (const std::string& name : data_folder_names()) {
        if (!is_valid_utf8(name) || name.size() < 4 || !is_index_file_name(name)) continue;
        const std::filesystem::path path = *dir / name;
        std::lock_guard lock(store_mutex());
        ReadIndex got = read_index_file(path);
        if (got.state != IndexFile::Decoded) continue;
        bool dropped = retain_existing_snapshots(got.index);
        if (got.index.snaps.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        } else if (dropped) {
            write_index_locked(path, got.index);
        }
    }
}

void delete_snapshot(const std::filesystem::path& file) {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return;
    const std::string name = file.filename().native();
    bool inside = file.parent_path() == *dir && name.starts_with("snap_") && name.ends_with(".bin");
    std::error_code ec;
    if (inside && !std::filesystem::is_directory(std::filesystem::symlink_status(file, ec)))
        std::filesystem::remove(file, ec);
    drop_missing_snapshots();
}

SnapIndex toggle_snapshot_lock(const std::filesystem::path& root, u64 scanned_at) {
    std::string root_text = text_of(root);
    update_index(root_text, IfAbsent::Skip, [&](SnapIndex& fresh) {
        bool locked_now =
            std::any_of(fresh.snaps.begin(), fresh.snaps.end(),
                        [&](const SnapMeta& m) { return m.scanned_at == scanned_at && m.locked; });
        for (SnapMeta& m : fresh.snaps) m.locked = !locked_now && m.scanned_at == scanned_at;
        return true;
    });
    return load_index(root_text);
}

void set_snapshot_store_hook(SnapshotStoreHook h) {
    g_hook.store(h);
}

} // namespace twk
