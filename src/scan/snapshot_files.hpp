// Snapshot files in the data folder: the per-folder index "idx_{key}.bin", the snapshots
// "snap_{key}_{scanned_at}.bin" and the legacy "snap_{key}.bin" (read only), with the binrec
// layouts of SnapIndex, SnapFile and Node. Plain values; any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "core/binrec.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// Deeper trees than this do not decode: no scan here produces one (a path is at most 4096
// bytes), and code that walks trees recursively stays within any thread's stack.
inline constexpr std::size_t max_node_depth = 4096;

// A folder at this depth below the root (its children are at 1) or deeper is kept by the scan
// but never entered: what it holds is not counted.
inline bool beyond_scan_depth(std::size_t depth) {
    return depth >= max_node_depth;
}

// The folders of a tree whose contents are not all counted: those the scan could not open or
// list in full, and those it did not enter for their depth.
struct UnscannedFolders {
    u64 unreadable = 0;
    u64 too_deep = 0;
    bool operator==(const UnscannedFolders&) const = default;
};
UnscannedFolders unscanned_folders(const Node& tree);

// An index is read with at most this many entries, the rest of the file is not read: the store
// keeps snapshots_per_folder unlocked snapshots per folder plus the locked ones, and the lock
// action leaves at most one locked.
inline constexpr std::size_t index_entry_limit = 64;
// The longest root text: a path the system opens (4096 bytes) with every byte possibly shown as
// the 3-byte U+FFFD.
inline constexpr std::size_t root_text_limit = 3 * 4096;
// A larger index file is damaged: it holds more than a root text and the entries it is read with.
inline constexpr std::size_t index_file_limit = 16 + root_text_limit + 9 * index_entry_limit;
// The largest snapshot file written or read (2 GiB, some 35 million entries, whose tree takes
// several times that in memory); a larger file is damaged, and a larger tree is not stored.
inline constexpr std::size_t snapshot_file_limit = std::size_t{1} << 31;

struct SnapMeta {
    u64 scanned_at = 0; // Unix seconds; the snapshot's identity within its folder
    bool locked = false;
    bool operator==(const SnapMeta&) const = default;
};

// The snapshots of one scanned folder, oldest first.
struct SnapIndex {
    std::string root; // the root path text as given
    std::vector<SnapMeta> snaps;
    bool operator==(const SnapIndex&) const = default;

    // The folder's stored index; an empty one (with this root text) when there is no data
    // folder or no file, or the file does not decode. Any thread.
    static SnapIndex load(const std::filesystem::path& root);
    // Writes the index whole through a temporary file (errors dropped); nothing without a data
    // folder. Any thread: it takes the snapshot store's lock (snapshot_store.hpp).
    static void save(const std::filesystem::path& root, const SnapIndex& index);
};

struct SnapFile {
    std::string root;
    u64 scanned_at = 0;
    Node tree;
    bool operator==(const SnapFile&) const = default;
};

// 16 lower-case hex digits: SipHash-1-3 (keys 0, 0) of the root text's UTF-8 bytes and 0xFF.
// The text is taken exactly as given: "/data" and "/data/" are different keys.
std::string root_key(std::string_view root_text);

// Paths in the data folder; nothing when the session has no data folder.
std::optional<std::filesystem::path> snap_index_path(std::string_view root_text);
std::optional<std::filesystem::path> snap_file_path(std::string_view root_text, u64 scanned_at);
std::optional<std::filesystem::path> legacy_snap_path(std::string_view root_text);

std::vector<u8> encode_snap_index(const SnapIndex& index);
binrec::Decoded<SnapIndex> read_snap_index(std::span<const u8> bytes);

std::vector<u8> encode_snap_file(const SnapFile& file);
binrec::Decoded<SnapFile> decode_snap_file(std::span<const u8> bytes);

// A Node alone: the same bytes as the tree field of a snapshot file.
std::vector<u8> encode_node(const Node& root);
binrec::Decoded<Node> decode_node(std::span<const u8> bytes);

// Field writers and readers for records that embed a tree. Neither recurses. put_node takes a
// binrec Writer or Sizer, or anything else with their put functions.
template <class W> void put_node(W& w, const Node& root);
Node get_node(binrec::Reader& r);
// Reads past one Node with the same checks as get_node, without building it. Below the root, a
// name that is empty, "." or "..", or holds "/" or NUL does not decode: a stored tree must not
// name anything outside its root.
void skip_node(binrec::Reader& r);

struct StoredSnapshot {
    u64 scanned_at = 0;
    Node tree;
};

// Asked between the blocks of a read: true stops it (a load nobody waits for any more).
using StopReading = std::function<bool()>;

// The stored scanned_at and tree of a snapshot file (its root text is dropped), or nothing when
// the file cannot be read, is larger than snapshot_file_limit, does not decode, or `stop` said
// so. The file is read a block at a time and no further than its record: bytes after it are
// never read, and what is allocated follows what was read.
std::optional<StoredSnapshot> read_snapshot_file(const std::filesystem::path& path,
                                                 const StopReading& stop = {});

// The hash by which two snapshots count as identical: SipHash-1-3 (keys 0, 0) of the tree
// encoded alone, prefixed with that encoding's length as a u64. Of a tree in memory (worked out
// as it would be encoded, without a buffer), or of the tree in a snapshot file (read a block at
// a time; nothing when the file cannot be read or does not decode).
u64 tree_hash_of(const Node& tree);
std::optional<u64> stored_tree_hash(const std::filesystem::path& path);

// True when the file at `path` is a regular file that cannot be a snapshot: larger than any, or
// with a record that does not decode as one (read a block at a time). False for a file that
// cannot be read, which is not known to be one.
bool is_damaged_snapshot_file(const std::filesystem::path& path);

// True when the file at `path` cannot be the snapshot its name says by its size and the start of
// its record alone: larger than any snapshot, or a root text and time that do not decode or are
// not the ones its name "snap_{key}_{scanned_at}.bin" (or the legacy "snap_{key}.bin") was made
// from. Reads a few bytes, never the tree; false for a file that cannot be read.
bool snapshot_header_refutes(const std::filesystem::path& path);

// Writes a whole encoded record through a temporary file renamed over `path` (creating the
// folder first), so a reader never sees half of it; the error is the caller's to drop.
Result<void> write_bin_file(const std::filesystem::path& path, std::span<const u8> bytes);

// [SECTION] template definitions

template <class W> void put_node(W& w, const Node& root) {
    for_each_node(root, [&](const Node& n, u32) {
        w.put_text(n.name);
        w.put_u64(n.size);
        w.put_bool(n.is_dir);
        w.put_u64(n.mtime);
        w.put_u64(n.children.size());
    });
}

} // namespace twk
