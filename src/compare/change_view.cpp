// The comparison change view.
#include "compare/change_view.hpp"

#include <algorithm>

namespace twk {

void collect_diff_changes(const DiffNode& node, const std::string& parent_path,
                          IndexPath& index_path, CompareChanges& list) {
    for (u32 i = 0; i < node.children.size(); ++i) {
        const DiffNode& c = node.children[i];
        std::string path = parent_path.empty() ? c.name : parent_path + "/" + c.name;
        index_path.push_back(i);
        switch (c.kind) {
        case ChangeKind::Added:
            list.only_b += 1;
            list.only_b_bytes += c.size_b;
            list.entries.push_back({std::move(path), index_path, 0, static_cast<i64>(c.size_b),
                                    c.is_dir, false, ChangeKind::Added});
            break;
        case ChangeKind::Removed:
            list.only_a += 1;
            list.only_a_bytes += c.size_a;
            list.entries.push_back(
                {std::move(path), index_path, c.size_a, 0, c.is_dir, false, ChangeKind::Removed});
            break;
        case ChangeKind::Same:
        case ChangeKind::Grew:
        case ChangeKind::Shrank:
        case ChangeKind::Modified:
            if (c.is_dir) {
                collect_diff_changes(c, path, index_path, list);
            } else if (c.kind == ChangeKind::Same) {
                list.identical += 1;
            } else {
                list.differ += 1;
                list.entries.push_back({std::move(path), index_path, c.size_a,
                                        static_cast<i64>(c.size_b), false, false,
                                        ChangeKind::Modified});
            }
            break;
        }
        index_path.pop_back();
    }
}

std::vector<Node> chart_nodes_from_diff(std::vector<DiffNode>&& children) {
    std::vector<Node> out;
    out.reserve(children.size());
    for (DiffNode& d : children)
        out.emplace_back(std::move(d.name), d.size, d.is_dir, 0,
                         chart_nodes_from_diff(std::move(d.children)), d.kind);
    return out;
}

ChangeView diff_into_change_view(const Node* a, const Node* b, std::string name, NameMatch match) {
    DiffNode diff = diff_trees(a, b, std::move(name), match);
    ChangeView view;
    IndexPath index_path;
    collect_diff_changes(diff, "", index_path, view.changes);
    std::vector<ChangeEntry>& entries = view.changes.entries;
    auto key = [](const ChangeEntry& e) { return std::max(e.size, static_cast<u64>(e.delta)); };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const ChangeEntry& x, const ChangeEntry& y) { return key(x) > key(y); });
    if (entries.size() > change_list_cap) entries.resize(change_list_cap);
    view.tree = Node(std::move(diff.name), diff.size, diff.is_dir, 0,
                     chart_nodes_from_diff(std::move(diff.children)), diff.kind);
    return view;
}

} // namespace twk
