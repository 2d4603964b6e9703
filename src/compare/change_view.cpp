// The comparison change view.
#include "compare/change_view.hpp"

#include "base/worker_pool.hpp"
#include "base/utf8.hpp"
#include "scan/ignore_rules.hpp"

#include <algorithm>
#include <optional>

namespace twk {

namespace {

// The walk behind collect_diff_changes, with the item's path built in one buffer that each
// level extends and cuts back, so only entries and their paths are allocated.
void collect_in(const DiffNode& node, std::string& path, IndexPath& index_path,
                CompareChanges& list) {
    const std::size_t base = path.size();
    for (u32 i = 0; i < node.children.size(); ++i) {
        const DiffNode& c = node.children[i];
        if (c.unreadable_a || c.unreadable_b) {
            list.unreadable_a += c.unreadable_a;
            list.unreadable_b += c.unreadable_b;
            continue;
        }
        if (base != 0) path += '/';
        path += c.name;
        index_path.push_back(i);
        switch (c.kind) {
        case ChangeKind::Added:
            list.only_b += 1;
            list.only_b_bytes += c.size_b;
            list.entries.push_back({path, index_path, 0, static_cast<i64>(c.size_b), c.is_dir,
                                    false, ChangeKind::Added});
            break;
        case ChangeKind::Removed:
            list.only_a += 1;
            list.only_a_bytes += c.size_a;
            list.entries.push_back(
                {path, index_path, c.size_a, 0, c.is_dir, false, ChangeKind::Removed});
            break;
        case ChangeKind::Same:
        case ChangeKind::Grew:
        case ChangeKind::Shrank:
        case ChangeKind::Modified:
            if (c.is_dir) {
                collect_in(c, path, index_path, list);
            } else if (c.kind == ChangeKind::Same) {
                list.identical += 1;
            } else {
                list.differ += 1;
                list.entries.push_back({path, index_path, c.size_a, static_cast<i64>(c.size_b),
                                        false, false, ChangeKind::Modified});
            }
            break;
        }
        index_path.pop_back();
        path.resize(base);
    }
}

} // namespace

void collect_diff_changes(const DiffNode& node, const std::string& parent_path,
                          IndexPath& index_path, CompareChanges& list) {
    std::string path = parent_path;
    collect_in(node, path, index_path, list);
}

namespace {


std::vector<Node> chart_nodes_at(std::vector<DiffNode>&& children) {
    std::vector<Node> out(children.size());
    auto convert = [&](std::size_t i) {
        DiffNode& d = children[i];
        out[i] = Node(std::move(d.name), d.size, d.is_dir, 0, chart_nodes_at(std::move(d.children)),
                      d.kind);
        out[i].unreadable = d.unreadable_a || d.unreadable_b;
        if (!d.disk_name.empty())
            out[i].disk_name = std::make_unique<std::string>(std::move(d.disk_name));
    };
    // As the diff spreads its work: files here, each sub-folder a pool task at every level, so
    // each subtree is built and freed on the thread that walks it.
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].children.empty())
            convert(i);
        else
            folders.push_back(i);
    }
    pool_for_each(folders.size(), [&](std::size_t k) { convert(folders[k]); });
    // Given back level by level as the walk goes, so the chart nodes built after it reuse the
    // memory instead of touching fresh pages (each first touch costs the frame time).
    std::vector<DiffNode>().swap(children);
    return out;
}

} // namespace

std::vector<Node> chart_nodes_from_diff(std::vector<DiffNode>&& children) {
    return chart_nodes_at(std::move(children));
}

ChangeView diff_into_change_view(const Node* a, const Node* b, std::string name, NameMatch match) {
    DiffNode diff = diff_trees(a, b, std::move(name), match);
    ChangeView view;
    IndexPath index_path;
    view.changes.unreadable_a = diff.unreadable_a;
    view.changes.unreadable_b = diff.unreadable_b;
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

namespace {

// The last component of a path text when it is a name, not a root or drive prefix.
std::optional<std::string> last_name(std::string_view path, PathStyle style) {
    std::vector<std::string> parts = path_components(path, style);
    if (parts.empty()) return std::nullopt;
    const std::string& last = parts.back();
    if (last == "/" || last == "\\") return std::nullopt;
    bool prefix = style == PathStyle::Windows && parts.size() == 1 &&
                  (last.find(':') != std::string::npos || last.starts_with("\\\\"));
    if (prefix) return std::nullopt;
    return last;
}

} // namespace

std::string comparison_root_name(std::string_view a, std::string_view b, PathStyle style) {
    std::optional<std::string> na = last_name(a, style), nb = last_name(b, style);
    if (na && nb && ascii_iequal(*na, *nb)) return *na;
    return "A vs B";
}

void flag_ignored_compare_entries(std::vector<ChangeEntry>& entries, const std::filesystem::path& a,
                                  const Node& tree_a, const std::filesystem::path& b,
                                  const Node& tree_b,
                                  std::vector<std::filesystem::path>* too_large) {
    if (entries.empty()) return;
    std::vector<IgnoreMatcher> side_a, side_b;
    collect_ignore_matchers(a, tree_a, side_a, too_large);
    collect_ignore_matchers(b, tree_b, side_b, too_large);
    sort_ignore_matchers(side_a);
    sort_ignore_matchers(side_b);
    for (ChangeEntry& e : entries) {
        if (has_meta_component(e.path)) {
            e.ignored = true;
            continue;
        }
        bool on_a = e.kind == ChangeKind::Removed;
        const std::filesystem::path& root = on_a ? a : b;
        e.ignored =
            ignored_by_matchers(on_a ? side_a : side_b, join_slash_path(root, e.path), e.is_dir);
    }
}

} // namespace twk
