// The Old & big search, its list and row texts.
#include "scan/old_big.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace twk {

void collect_old_and_big(const Node& folder, IndexPath& path, u64 cutoff,
                         std::vector<OldBigItem>& out) {
    // An explicit stack instead of recursion: a chain of big folders may be arbitrarily deep.
    // Each frame holds a folder and the position of the next child to visit; `path` grows and
    // shrinks in step with it.
    struct Frame {
        const Node* node;
        std::size_t next;
    };
    std::vector<Frame> stack{{&folder, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            if (!stack.empty()) path.pop_back();
            continue;
        }
        std::size_t i = top.next++;
        const Node& child = top.node->children[i];
        if (child.size < old_big_min_bytes) continue;
        if (child.is_dir) {
            path.push_back(static_cast<u32>(i));
            stack.push_back({&child, 0}); // invalidates `top`, which is not used again
            continue;
        }
        if (child.mtime == 0 || child.mtime >= cutoff) continue;
        OldBigItem item{path, child.size, child.mtime};
        item.path.push_back(static_cast<u32>(i));
        out.push_back(std::move(item));
    }
}

u64 old_big_cutoff(u64 now) {
    return now < old_big_min_age ? 0 : now - old_big_min_age;
}

OldBigList keep_largest_old_and_big(std::vector<OldBigItem> found) {
    std::sort(found.begin(), found.end(),
              [](const OldBigItem& a, const OldBigItem& b) { return a.size > b.size; });
    if (found.size() > old_big_list_limit) found.resize(old_big_list_limit);
    OldBigList list;
    for (const OldBigItem& item : found) list.total += item.size;
    list.items = std::move(found);
    return list;
}

OldBigList old_and_big_list(const Node& root, const IndexPath& viewed, u64 now) {
    const Node* folder = try_node_at_path(root, viewed);
    if (!folder) return {};
    std::vector<OldBigItem> found;
    IndexPath path = viewed;
    collect_old_and_big(*folder, path, old_big_cutoff(now), found);
    return keep_largest_old_and_big(std::move(found));
}

std::string old_big_summary(const OldBigList& list) {
    return fmt::format("{} files \u2265 {} untouched 1y+  \u00b7  {} reclaimable",
                       list.items.size(), size_text(old_big_min_bytes), size_text(list.total));
}

OldBigRowText old_big_row_text(const Node& root, const OldBigItem& item, u64 now) {
    OldBigRowText t;
    t.size = fmt::format("{:>9}", size_text(item.size));
    t.age = fmt::format("{:>6} ago", age_text(item.mtime, now));
    if (try_node_at_path(root, item.path)) t.where = breadcrumb(root, item.path);
    return t;
}

} // namespace twk
