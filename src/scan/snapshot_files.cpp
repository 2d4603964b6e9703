// Snapshot file names and layouts.
#include "scan/snapshot_files.hpp"

#include "platform/fs.hpp"
#include "scan/paths.hpp"
#include "scan/siphash.hpp"

#include <fmt/format.h>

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
    u64 count = r.get_count(snap_meta_bytes);
    index.snaps.reserve(binrec::reserve_hint<SnapMeta>(count));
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

Node get_node(Reader& r) {
    // Depth-first, like the writer. A frame is a folder whose children are still being read;
    // `node` points into its parent's children, which stay put while the frame is on top.
    struct Frame {
        Node* node;
        u64 left;
    };
    auto read_header = [&](Node& n) -> u64 {
        n.name = r.get_text();
        n.size = r.get_u64();
        n.is_dir = r.get_bool();
        n.mtime = r.get_u64();
        u64 count = r.get_count(node_min_bytes);
        n.children.reserve(binrec::reserve_hint<Node>(count));
        return count;
    };

    Node root;
    u64 count = read_header(root);
    std::vector<Frame> stack;
    if (r.ok() && count > 0) stack.push_back({&root, count});
    while (!stack.empty() && r.ok()) {
        Frame& top = stack.back();
        if (top.left == 0) {
            stack.pop_back();
            continue;
        }
        --top.left;
        Node& child = top.node->children.emplace_back();
        u64 n = read_header(child);
        if (r.ok() && n > 0) {
            if (stack.size() >= max_node_depth) {
                r.fail(BinError::TooDeep);
                break;
            }
            stack.push_back({&child, n});
        }
    }
    return root;
}

void skip_node(Reader& r) {
    auto read_header = [&]() -> u64 {
        (void)r.get_text();
        (void)r.get_u64();
        (void)r.get_bool();
        (void)r.get_u64();
        return r.get_count(node_min_bytes);
    };
    // Children still to read, per open folder; the same depth limit as get_node.
    std::vector<u64> stack;
    u64 count = read_header();
    if (r.ok() && count > 0) stack.push_back(count);
    while (!stack.empty() && r.ok()) {
        if (stack.back() == 0) {
            stack.pop_back();
            continue;
        }
        --stack.back();
        u64 n = read_header();
        if (r.ok() && n > 0) {
            if (stack.size() >= max_node_depth) {
                r.fail(BinError::TooDeep);
                break;
            }
            stack.push_back(n);
        }
    }
}

std::optional<StoredSnapshot> read_snapshot_file(const std::filesystem::path& path) {
    Result<std::vector<u8>> bytes = platform::read_file(path);
    if (!bytes.ok()) return std::nullopt;
    Decoded<SnapFile> file = decode_snap_file(bytes.value());
    if (!file.ok()) return std::nullopt;
    return StoredSnapshot{file.value().scanned_at, std::move(file.value().tree)};
}

Result<void> write_bin_file(const std::filesystem::path& path, std::span<const u8> bytes) {
    return platform::write_file(path, bytes.data(), bytes.size());
}

} // namespace twk
