// The biggest-finds list of the duplicate finder's progress, and the flat file list of a tree.
#include "dups/dup_types.hpp"

#include <algorithm>

namespace twk {

void DupProgress::record_find(bool is_folder, u64 copies, u64 size, std::string name) {
    const u64 bytes = size * (copies == 0 ? 0 : copies - 1);
    groups_found.fetch_add(1);
    reclaimable_found.fetch_add(bytes);
    std::lock_guard lock(finds_mutex);
    // The list stays sorted, so the new find goes after every find at least as big.
    auto at = std::upper_bound(finds.begin(), finds.end(), bytes,
                               [](u64 b, const DupFind& f) { return b > f.bytes; });
    if (at - finds.begin() >= static_cast<std::ptrdiff_t>(dup_finds_cap)) return;
    finds.insert(at, DupFind{std::move(name), copies, bytes, is_folder});
    if (finds.size() > dup_finds_cap) finds.resize(dup_finds_cap);
}

std::vector<DupFind> DupProgress::finds_now() const {
    std::lock_guard lock(finds_mutex);
    return finds;
}

std::size_t count_scan_files(const Node& node) {
    std::size_t files = 0;
    for_each_node(node, [&](const Node& n, u32 depth) { files += depth > 0 && !n.is_dir; });
    return files;
}

void collect_scan_files(const std::filesystem::path& folder, const Node& node,
                        std::vector<ScanFile>& out) {
    // Depth-first in child order without recursion, so a tree of any depth is safe.
    struct Level {
        const Node* node;
        std::string path;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({&node, folder.native()});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const Node& child = top.node->children[top.next++];
        std::string path = scan_child_text(top.path, child);
        if (child.is_dir) {
            stack.push_back({&child, std::move(path)});
        } else {
            out.push_back({std::move(path), child.size, child.mtime});
        }
    }
}

} // namespace twk
