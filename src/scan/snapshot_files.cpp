// Snapshot file names and layouts.
#include "scan/snapshot_files.hpp"

#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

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
    std::string name = r.get_text();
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

std::optional<StoredSnapshot> read_snapshot_file(const std::filesystem::path& path) {
    Result<std::vector<u8>> bytes = platform::read_file(path, snapshot_file_limit);
    if (!bytes.ok()) return std::nullopt;
    Decoded<SnapFile> file = decode_snap_file(bytes.value());
    if (!file.ok()) return std::nullopt;
    return StoredSnapshot{file.value().scanned_at, std::move(file.value().tree)};
}

Result<void> write_bin_file(const std::filesystem::path& path, std::span<const u8> bytes) {
    return platform::replace_file(path, bytes.data(), bytes.size());
}

} // namespace twk
