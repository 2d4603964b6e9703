// Snapshot file names and layouts.
#include "scan/snapshot_files.hpp"

#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace twk {

UnscannedFolders unscanned_folders(const Node& tree) {
    UnscannedFolders out;
    for_each_node(tree, [&](const Node& n, u32 depth) {
        if (!n.is_dir) return;
        if (n.unreadable) ++out.unreadable;
        if (depth > 0 && beyond_scan_depth(depth)) ++out.too_deep;
    });
    return out;
}

using binrec::BinError;
using binrec::Decoded;
using binrec::Reader;

namespace {
// name length, size, is_dir, mtime, child count
constexpr std::size_t node_min_bytes = 8 + 8 + 1 + 8 + 8;
constexpr std::size_t snap_meta_bytes = 9;

std::optional<std::filesystem::path> in_data_dir(const std::string& file_name) {
    std::optional<std::filesystem::path> dir = app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / file_name;
}
} // namespace

std::string root_key(std::string_view root_text) {
    std::vector<u8> message(root_text.begin(), root_text.end());
    message.push_back(0xFF);
    return fmt::format("{:016x}", siphash13(message));
}

std::optional<std::filesystem::path> snap_index_path(std::string_view root_text) {
    return in_data_dir(fmt::format("idx_{}.bin", root_key(root_text)));
}

std::optional<std::filesystem::path> snap_file_path(std::string_view root_text, u64 scanned_at) {
    return in_data_dir(fmt::format("snap_{}_{}.bin", root_key(root_text), scanned_at));
}

std::optional<std::filesystem::path> legacy_snap_path(std::string_view root_text) {
    return in_data_dir(fmt::format("snap_{}.bin", root_key(root_text)));
}

std::vector<u8> encode_snap_index(const SnapIndex& index) {
    return binrec::encode_record([&](auto& w) {
        w.put_text(index.root);
        w.put_u64(index.snaps.size());
        for (const SnapMeta& m : index.snaps) {
            w.put_u64(m.scanned_at);
            w.put_bool(m.locked);
        }
    });
}

Decoded<SnapIndex> read_snap_index(std::span<const u8> bytes) {
    Reader r(bytes);
    SnapIndex index;
    index.root = r.get_text();
    // Entries past the store's own limit are not read: they count as trailing bytes.
    u64 count = std::min<u64>(r.get_count(snap_meta_bytes), index_entry_limit);
    index.snaps.reserve(static_cast<std::size_t>(count));
    for (u64 i = 0; i < count && r.ok(); ++i) {
        SnapMeta m;
        m.scanned_at = r.get_u64();
        m.locked = r.get_bool();
        index.snaps.push_back(m);
    }
    if (!r.ok()) return *r.error();
    return index;
}

std::vector<u8> encode_snap_file(const SnapFile& file) {
    return binrec::encode_record([&](auto& w) {
        w.put_text(file.root);
        w.put_u64(file.scanned_at);
        put_node(w, file.tree);
    });
}

Decoded<SnapFile> decode_snap_file(std::span<const u8> bytes) {
    Reader r(bytes);
    SnapFile file;
    file.root = r.get_text();
    file.scanned_at = r.get_u64();
    file.tree = get_node(r);
    if (!r.ok()) return *r.error();
    return file;
}

std::vector<u8> encode_node(const Node& root) {
    return binrec::encode_record([&](auto& w) { put_node(w, root); });
}

Decoded<Node> decode_node(std::span<const u8> bytes) {
    Reader r(bytes);
    Node n = get_node(r);
    if (!r.ok()) return *r.error();
    return n;
}

namespace {

// What a directory listing can give as a name. The root carries a whole path instead.
bool is_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// One node's fields up to its child count, into `n` when there is one. `owed` is the number of
// children the open folders announced and that are not yet begun: each takes at least
// node_min_bytes, so a count the input cannot hold on top of them fails, and what one decode
// reserves for children stays proportional to the input's length, however the counts nest.
u64 read_node_header(Reader& r, Node* n, bool is_root, u64 owed) {
    // No name is longer than a root text: a longer length is damage, refused before it is read.
    std::string name = r.get_text(root_text_limit, BinError::InvalidName);
    if (r.ok() && !is_root && !is_entry_name(name)) r.fail(BinError::InvalidName);
    u64 size = r.get_u64();
    bool is_dir = r.get_bool();
    u64 mtime = r.get_u64();
    u64 count = r.get_count(node_min_bytes, owed * node_min_bytes);
    if (n && r.ok()) {
        n->name = std::move(name);
        n->size = size;
        n->is_dir = is_dir;
        n->mtime = mtime;
        n->children.reserve(binrec::reserve_hint<Node>(count));
    }
    return count;
}

} // namespace

Node get_node(Reader& r) {
    // Depth-first, like the writer. A frame is a folder whose children are still being read;
    // `node` points into its parent's children, which stay put while the frame is on top.
    struct Frame {
        Node* node;
        u64 left;
    };
    Node root;
    u64 owed = 0;
    u64 count = read_node_header(r, &root, true, owed);
    std::vector<Frame> stack;
    if (r.ok() && count > 0) {
        stack.push_back({&root, count});
        owed += count;
    }
    while (!stack.empty() && r.ok()) {
        Frame& top = stack.back();
        if (top.left == 0) {
            stack.pop_back();
            continue;
        }
        --top.left;
        --owed;
        Node& child = top.node->children.emplace_back();
        u64 n = read_node_header(r, &child, false, owed);
        if (r.ok() && n > 0) {
            if (stack.size() >= max_node_depth) {
                r.fail(BinError::TooDeep);
                break;
            }
            stack.push_back({&child, n});
            owed += n;
        }
    }
    return root;
}

void skip_node(Reader& r) {
    // Children still to read, per open folder; the same checks as get_node.
    std::vector<u64> stack;
    u64 owed = 0;
    u64 count = read_node_header(r, nullptr, true, owed);
    if (r.ok() && count > 0) {
        stack.push_back(count);
        owed += count;
    }
    while (!stack.empty() && r.ok()) {
        if (stack.back() == 0) {
            stack.pop_back();
            continue;
        }
        --stack.back();
        --owed;
        u64 n = read_node_header(r, nullptr, false, owed);
        if (r.ok() && n > 0) {
            if (stack.size() >= max_node_depth) {
                r.fail(BinError::TooDeep);
                break;
            }
            stack.push_back(n);
            owed += n;
        }
    }
}

namespace {

// A Reader over an open snapshot file, read a block at a time as it is consumed.
binrec::Reader file_reader(std::shared_ptr<const platform::ReadOnlyFile> file, u64 size,
                           StopReading stop, std::size_t block = std::size_t{1} << 20) {
    auto offset = std::make_shared<u64>(0);
    return binrec::Reader(
        size,
        [file = std::move(file), offset,
         stop = std::move(stop)](std::span<u8> out) -> std::optional<std::size_t> {
            if (stop && stop()) return std::nullopt;
            std::optional<std::size_t> got =
                platform::read_at(*file, *offset, out.data(), out.size());
            if (got) *offset += *got;
            return got;
        },
        block);
}

struct OpenSnapshot {
    std::shared_ptr<platform::ReadOnlyFile> file;
    u64 size = 0;
};

// The file when it is a regular file no larger than any snapshot.
std::optional<OpenSnapshot> open_snapshot(const std::filesystem::path& path, bool* too_large) {
    std::optional<platform::ReadOnlyFile> opened = platform::open_regular_file(path);
    if (!opened) return std::nullopt;
    std::optional<u64> size = platform::file_size(*opened);
    if (!size) return std::nullopt;
    if (*size > snapshot_file_limit) {
        if (too_large) *too_large = true;
        return std::nullopt;
    }
    return OpenSnapshot{std::make_shared<platform::ReadOnlyFile>(std::move(*opened)), *size};
}

// Feeds what a binrec Writer would write into a hash.
struct HashWriter {
    SipHash13& h;
    void put_u8(u8 v) { h.update(std::span<const u8>(&v, 1)); }
    void put_bool(bool v) { put_u8(v ? 1 : 0); }
    void put_u64(u64 v) {
        u8 b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<u8>(v >> (8 * i));
        h.update(b);
    }
    void put_text(std::string_view s) {
        put_u64(s.size());
        h.update(std::span<const u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
    }
};

} // namespace

u64 tree_hash_of(const Node& tree) {
    binrec::Sizer sizer;
    put_node(sizer, tree);
    SipHash13 h;
    HashWriter w{h};
    w.put_u64(sizer.size);
    put_node(w, tree);
    return h.finish();
}

std::optional<u64> stored_tree_hash(const std::filesystem::path& path) {
    std::optional<OpenSnapshot> f = open_snapshot(path, nullptr);
    if (!f) return std::nullopt;
    // The tree's extent first, then its bytes hashed, both a block at a time from the one file.
    binrec::Reader r = file_reader(f->file, f->size, {});
    (void)r.get_text(root_text_limit, BinError::InvalidName);
    (void)r.get_u64();
    if (!r.ok()) return std::nullopt;
    const u64 start = f->size - r.remaining();
    skip_node(r);
    if (!r.ok()) return std::nullopt;
    const u64 length = f->size - r.remaining() - start;
    SipHash13 h;
    HashWriter{h}.put_u64(length);
    std::vector<u8> block(static_cast<std::size_t>(std::min<u64>(length, u64{1} << 20)));
    for (u64 at = 0; at < length;) {
        std::size_t want = static_cast<std::size_t>(std::min<u64>(block.size(), length - at));
        std::optional<std::size_t> got =
            platform::read_at(*f->file, start + at, block.data(), want);
        if (!got || *got != want) return std::nullopt;
        h.update(std::span<const u8>(block.data(), want));
        at += want;
    }
    return h.finish();
}

bool is_damaged_snapshot_file(const std::filesystem::path& path) {
    bool too_large = false;
    std::optional<OpenSnapshot> f = open_snapshot(path, &too_large);
    if (!f) return too_large;
    binrec::Reader r = file_reader(f->file, f->size, {});
    (void)r.get_text(root_text_limit, BinError::InvalidName);
    (void)r.get_u64();
    skip_node(r);
    return !r.ok();
}

std::optional<StoredSnapshot> read_snapshot_file(const std::filesystem::path& path,
                                                 const StopReading& stop) {
    std::optional<OpenSnapshot> f = open_snapshot(path, nullptr);
    if (!f) return std::nullopt;
    binrec::Reader r = file_reader(f->file, f->size, stop);
    (void)r.get_text(root_text_limit, BinError::InvalidName);
    u64 scanned_at = r.get_u64();
    Node tree = get_node(r);
    if (!r.ok()) return std::nullopt;
    return StoredSnapshot{scanned_at, std::move(tree)};
}

bool snapshot_header_refutes(const std::filesystem::path& path) {
    bool too_large = false;
    std::optional<OpenSnapshot> f = open_snapshot(path, &too_large);
    if (!f) return too_large;
    // Small blocks: only the root text and the time are wanted.
    binrec::Reader r = file_reader(f->file, f->size, {}, 4096);
    std::string root = r.get_text(root_text_limit, BinError::InvalidName);
    u64 scanned_at = r.get_u64();
    if (!r.ok()) return true;
    const std::string name = path.filename().native();
    return name != fmt::format("snap_{}_{}.bin", root_key(root), scanned_at) &&
           name != fmt::format("snap_{}.bin", root_key(root));
}

Result<void> write_bin_file(const std::filesystem::path& path, std::span<const u8> bytes) {
    return platform::replace_file(path, bytes.data(), bytes.size());
}

} // namespace twk
