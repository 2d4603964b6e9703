// The snapshot store: one index and one snapshot file per kept scan of each folder, identical
// snapshots collapsed, at most three per folder unless locked, all of them under the quota.
// Any thread. Every change of an index file is a load-modify-save under one process-wide lock,
// so the post-scan job and the dispatcher never overwrite each other's changes; trees are
// read, encoded and compared outside it. A file error is never reported: a missing or broken
// file counts as absent; an index file that exists but does not decode is never overwritten:
// a save moves it aside and starts a new one.
#pragma once

#include "base/types.hpp"
#include "scan/changes.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_files.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr std::size_t snapshots_per_folder = 3;

// The baseline of What changed and the cached view of a rescan: the first locked entry, else
// the newest (the later one on equal times).
std::optional<SnapMeta> preferred_snapshot(const SnapIndex& index);

// Every readable "idx_*.bin" of the data folder, in listing order; broken files are skipped.
std::vector<SnapIndex> list_snap_indexes();

struct SavedSnapshot {
    std::optional<ChangeList> changes; // present when a baseline was found
    SnapIndex index;                   // the folder's index as on disk afterwards
    bool operator==(const SavedSnapshot&) const = default;
};

// The snapshot quota in bytes as it is now; asked once per save, after the new snapshot is
// stored, so a quota changed while the scan ran is honoured.
using QuotaReader = std::function<u64()>;

// After a scan: compares `tree` with the folder's baseline (marking it), stores it as a new
// snapshot, collapses and prunes to the quota `read_quota` gives (an empty reader prunes
// nothing). With tracking off nothing is read or written and the index is empty with an empty
// root.
//
// `known` is a stored tree the caller already holds, as it decoded it from the snapshot taken
// at `known->scanned_at` (the cached view of the rescan): when that snapshot is the baseline,
// it is not read again.
struct KnownSnapshot {
    u64 scanned_at = 0;
    std::shared_ptr<const Node> tree; // never null
};
SavedSnapshot save_snapshot_and_diff(std::string_view root_text, bool track_changes, Node& tree,
                                     const QuotaReader& read_quota,
                                     const std::optional<KnownSnapshot>& known = {});

// Removes from `index` the snapshots identical to a kept one and then the oldest unlocked ones
// beyond snapshots_per_folder, deleting their files; the caller saves the index.
void collapse_snapshots(const std::filesystem::path& root, SnapIndex& index);

// SipHash-1-3 of a stored tree's encoding (length-prefixed), or nothing when the snapshot
// cannot be read. Equal hashes: identical trees, whatever their root text and time.
std::optional<u64> snapshot_tree_hash(const std::filesystem::path& root, u64 scanned_at);

// Deletes unlocked snapshots of all folders, oldest first, until the total size of all
// snapshot files is at most `quota` bytes. Locked ones are never deleted.
void prune_snapshots(u64 quota);

// Removes the "snap_*.bin" files of the data folder that no index lists and that cannot be a
// snapshot by their size and the start of their record (start-up runs it: it reads a few bytes
// of each, never a tree). A file that may be one (an old single snapshot, one just saved and
// not yet listed, or one a damaged index listed) or cannot be read stays.
void remove_snapshot_fragments();

// Removes what remove_snapshot_fragments leaves of the unlisted "snap_*.bin" files: those whose
// record does not decode, and whole snapshots of folders that have an index that does not list
// them (an index found damaged was started afresh without them), unless written in the last
// minute; and the damaged indexes set aside. The legacy single snapshots stay.
void remove_snapshot_orphans();

// "Clean up now": removes snapshot fragments and orphans, collapses every folder's snapshots,
// then prunes to `quota`.
void clean_up_snapshots(u64 quota);

// "Delete all unlocked": every index keeps only its locked entries (an index may end up
// empty and stays on disk).
void delete_unlocked_snapshots();

// Drops from every index the entries whose snapshot file is gone, and deletes an index left
// with none.
void drop_missing_snapshots();

// Keeps the entries whose snapshot file exists; true when any was dropped.
bool retain_existing_snapshots(SnapIndex& index);

// Deletes one snapshot file, then drops the index entries of missing files. Only a
// "snap_*.bin" file directly inside the data folder is ever deleted; any other path is left
// alone.
void delete_snapshot(const std::filesystem::path& file);

// Locks the snapshot taken at `scanned_at` and unlocks all others, or, when it is locked
// already, unlocks everything. Applied to the index as it is on disk now, never to a copy the
// caller holds; returns the index as saved.
SnapIndex toggle_snapshot_lock(const std::filesystem::path& root, u64 scanned_at);

// Test hook: called by save_snapshot_and_diff at "diffed" (baseline compared, nothing written
// yet) and "written" (snapshot file written, index not yet updated).
using SnapshotStoreHook = void (*)(std::string_view point);
void set_snapshot_store_hook(SnapshotStoreHook hook);

} // namespace twk
