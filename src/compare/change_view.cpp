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

namespace {

// The comparison in one walk of both trees: each item's chart node is made straight from its
// two scanned nodes, and each folder found on both sides lists its own items' changes, so no
// union tree is built, walked and converted (for 300,000 files that tree alone is some 36 MB of
// fresh memory, and first touches of memory are what such a walk mostly costs). The pairing,
// sizes, kinds and order are the tree diff's; the list is collect_diff_changes' order.
//
// A folder's entries carry their index paths from the item up (each position is known only
// once the folder holding it has sorted its children), turned round once at the end.

// Puts `nodes` into a new order in place, one cycle of the permutation at a time: position
// `pos` takes the node from take[pos] (a permutation of the positions, used up here).
void arrange(std::vector<Node>& nodes, std::vector<u32>& take) {
    for (u32 start = 0; start < take.size(); ++start) {
        if (take[start] == start) continue;
        Node held = std::move(nodes[start]);
        u32 pos = start;
        while (take[pos] != start) {
            const u32 from = take[pos];
            nodes[pos] = std::move(nodes[from]);
            take[pos] = pos;
            pos = from;
        }
        nodes[pos] = std::move(held);
        take[pos] = pos;
    }
}

// What the list needs of a child beside its chart node.
struct ItemSides {
    u64 size_a = 0;
    u64 size_b = 0;
    bool unreadable_a = false;
    bool unreadable_b = false;
    bool both = false; // on both sides, so a folder's changes are listed item by item
};

// Adds the child `node` at `pos` to its folder's list `out`, as a depth-first walk of the
// union meets it: an item on one side only is one entry, a folder on both sides is what its own
// walk listed (`below`), a file on both sides is counted, and listed when its sizes differ.
void list_item(const Node& node, const ItemSides& sides, u32 pos, const std::string& path,
               CompareChanges& below, CompareChanges& out) {
    if (sides.unreadable_a || sides.unreadable_b) {
        out.unreadable_a += sides.unreadable_a;
        out.unreadable_b += sides.unreadable_b;
        return;
    }
    auto item_path = [&] { return path.empty() ? node.name : path + '/' + node.name; };
    if (node.kind == ChangeKind::Added) {
        out.only_b += 1;
        out.only_b_bytes += sides.size_b;
        out.entries.push_back({item_path(), {pos}, 0, static_cast<i64>(sides.size_b), node.is_dir,
                               false, ChangeKind::Added});
    } else if (node.kind == ChangeKind::Removed) {
        out.only_a += 1;
        out.only_a_bytes += sides.size_a;
        out.entries.push_back(
            {item_path(), {pos}, sides.size_a, 0, node.is_dir, false, ChangeKind::Removed});
    } else if (node.is_dir) {
        out.only_a += below.only_a;
        out.only_b += below.only_b;
        out.differ += below.differ;
        out.identical += below.identical;
        out.only_a_bytes += below.only_a_bytes;
        out.only_b_bytes += below.only_b_bytes;
        out.unreadable_a += below.unreadable_a;
        out.unreadable_b += below.unreadable_b;
        for (ChangeEntry& e : below.entries) {
            e.index_path.push_back(pos);
            out.entries.push_back(std::move(e));
        }
        below.entries = {};
    } else if (node.kind == ChangeKind::Same) {
        out.identical += 1;
    } else {
        out.differ += 1;
        out.entries.push_back({item_path(), {pos}, sides.size_a, static_cast<i64>(sides.size_b),
                               false, false, ChangeKind::Modified});
    }
}

// The entries as the view keeps them: index paths root first, largest change first (stable),
// cut to the cap.
void finish_entries(std::vector<ChangeEntry>& entries) {
    for (ChangeEntry& e : entries) std::reverse(e.index_path.begin(), e.index_path.end());
    auto key = [](const ChangeEntry& e) { return std::max(e.size, static_cast<u64>(e.delta)); };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const ChangeEntry& x, const ChangeEntry& y) { return key(x) > key(y); });
    if (entries.size() > change_list_cap) entries.resize(change_list_cap);
}

// The walk over the union of the two trees, which it owns: each chart node is the scanned node
// it is named after (side B's, or side A's for an item only in A) turned over in place, so the chart
// tree is side B's tree reworked rather than a third tree of fresh memory, and side A's nodes
// are let go of level by level as the walk passes them, on the threads that walk them.

void merge_folder(Node* a, Node* b, const std::string& path, bool listed, NameMatch match,
                  CompareChanges& out);

// Makes the node of side B (`b`), or of side A when B has no such item (`a`, then `b` null),
// the chart node of the pair (pair_children has split a file against a folder); a folder on
// both sides lists its changes in `below` when its parent is listed. `a`'s children are used up.
void merge_item(Node* a, Node* b, const std::string& path, bool listed, NameMatch match,
                ItemSides& sides, CompareChanges& below) {
    Node& self = b ? *b : *a;
    sides.size_a = a ? a->size : 0;
    sides.size_b = b ? b->size : 0;
    sides.both = a && b;
    if ((a && a->unreadable) || (b && b->unreadable)) {
        sides.unreadable_a = a && a->unreadable;
        sides.unreadable_b = b && b->unreadable;
        // Nothing below is compared, and a chart node of an unread item has no children.
        if (a && a != &self) std::vector<Node>().swap(a->children);
        std::vector<Node>().swap(self.children);
        self.size = std::max(sides.size_a, sides.size_b);
        self.is_dir = true;
        self.unreadable = true;
        self.kind = ChangeKind::Same;
    } else if (self.is_dir) {
        const bool own_list = listed && sides.both;
        std::string own;
        if (own_list) own = path.empty() ? self.name : path + '/' + self.name;
        merge_folder(a, b, own, own_list, match, below);
    } else {
        if (!self.children.empty()) std::vector<Node>().swap(self.children);
        self.size = std::max(sides.size_a, sides.size_b);
        self.kind = !a                             ? ChangeKind::Added
                    : !b                           ? ChangeKind::Removed
                    : sides.size_a == sides.size_b ? ChangeKind::Same
                                                   : ChangeKind::Modified;
    }
    self.mtime = 0;
    if (self.disk_name && self.disk_name->empty()) self.disk_name.reset();
}

// Makes the folder node of side B (`b`), or of side A when `b` is null, the chart node of the
// pair, all but its name (either side may be a file, which has no children); when `listed`, its items' changes go to `out`, their paths under `path`.
void merge_folder(Node* a, Node* b, const std::string& path, bool listed, NameMatch match,
                  CompareChanges& out) {
    Node& self = b ? *b : *a;
    const std::vector<ChildPair> pairs = pair_children(a, b, match);
    std::vector<Node>& own = self.children;
    // Each pair's chart node is made of its side B child, else its side A child. When those
    // are exactly this node's own children (no item only in A, no name given twice), they are
    // turned over where they lie and only put in order; otherwise they move to a new list.
    const bool in_place =
        pairs.size() == own.size() &&
        std::all_of(pairs.begin(), pairs.end(), [&](const ChildPair& p) { return !b || p.b >= 0; });
    std::vector<Node> moved;
    std::vector<u32> at(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const ChildPair& p = pairs[i];
        at[i] = static_cast<u32>(p.b >= 0 ? p.b : p.a);
    }
    if (!in_place) {
        moved.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i)
            moved[i] = std::move(pairs[i].b >= 0 ? b->children[at[i]] : a->children[at[i]]);
    }
    auto item = [&](std::size_t i) -> Node& { return in_place ? own[at[i]] : moved[i]; };
    auto merge = [&](std::size_t i, CompareChanges& into, ItemSides& sides) {
        const ChildPair& p = pairs[i];
        Node& node = item(i);
        if (p.b >= 0)
            merge_item(p.a >= 0 ? &a->children[static_cast<std::size_t>(p.a)] : nullptr, &node,
                       path, listed, match, sides, into);
        else
            merge_item(&node, nullptr, path, listed, match, sides, into);
    };

    std::vector<ItemSides> sides(pairs.size());
    std::vector<std::size_t> folders;
    std::vector<CompareChanges> below;
    std::vector<u32> below_of(pairs.size(), 0);
    CompareChanges none;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!item(i).is_dir) {
            merge(i, none, sides[i]);
            continue;
        }
        if (listed && pairs[i].a >= 0 && pairs[i].b >= 0) {
            below_of[i] = static_cast<u32>(below.size());
            below.emplace_back();
        }
        folders.push_back(i);
    }
    // Sub-folders go to the pool in runs of neighbouring folders of files holding some hundreds
    // of items between them, a folder of folders or a large one alone: the pool hands out each
    // run under its one lock, and a folder of a few dozen files is merged in less time than
    // that hand-out takes among many threads.
    constexpr std::size_t run_items = 256;
    std::vector<std::size_t> run_ends;
    std::size_t held = 0;
    for (std::size_t k = 0; k < folders.size(); ++k) {
        const std::vector<Node>& kids = item(folders[k]).children;
        const bool inner =
            std::any_of(kids.begin(), kids.end(), [](const Node& c) { return c.is_dir; });
        const std::size_t weight = inner ? run_items : kids.size() + 1;
        if (weight >= run_items && held > 0) {
            run_ends.push_back(k);
            held = 0;
        }
        held += weight;
        if (held >= run_items) {
            run_ends.push_back(k + 1);
            held = 0;
        }
    }
    if (held > 0) run_ends.push_back(folders.size());
    pool_for_each(run_ends.size(), [&](std::size_t r) {
        for (std::size_t k = r == 0 ? 0 : run_ends[r - 1]; k < run_ends[r]; ++k) {
            const std::size_t i = folders[k];
            const bool both = pairs[i].a >= 0 && pairs[i].b >= 0;
            merge(i, listed && both ? below[below_of[i]] : none, sides[i]);
        }
    });

    std::vector<u32> order(pairs.size());
    for (u32 i = 0; i < order.size(); ++i) order[i] = i;
    auto larger = [&](u32 x, u32 y) { return item(x).size > item(y).size; };
    if (!std::is_sorted(order.begin(), order.end(), larger))
        std::stable_sort(order.begin(), order.end(), larger);

    u64 size = 0;
    bool all_same = true;
    for (u32 pos = 0; pos < order.size(); ++pos) {
        const u32 i = order[pos];
        const Node& node = item(i);
        size += node.size;
        all_same = all_same && node.kind == ChangeKind::Same;
        if (listed) {
            const bool own_list = sides[i].both && node.is_dir && !node.unreadable;
            list_item(node, sides[i], pos, path, own_list ? below[below_of[i]] : none, out);
        }
    }
    // Position `pos` of the finished list takes the chart node of pair order[pos].
    if (in_place) {
        for (u32& i : order) i = at[i];
        arrange(own, order);
    } else {
        arrange(moved, order);
        own = std::move(moved);
    }
    if (a && a != &self) std::vector<Node>().swap(a->children);
    self.size = size;
    self.is_dir = true;
    self.unreadable = false;
    self.kind = !a         ? ChangeKind::Added
                : !b       ? ChangeKind::Removed
                : all_same ? ChangeKind::Same
                           : ChangeKind::Modified;
}

// The view of two roots, neither unreadable, side A's (else B's) a folder (a or b may be null,
// not both), made of their own nodes.
ChangeView walk_roots(Node* a, Node* b, std::string name, NameMatch match) {
    ChangeView view;
    merge_folder(a, b, std::string(), true, match, view.changes);
    view.tree = std::move(b ? *b : *a);
    view.tree.name = std::move(name);
    view.tree.disk_name.reset();
    view.tree.mtime = 0;
    finish_entries(view.changes.entries);
    return view;
}

} // namespace

ChangeView diff_into_change_view(const Node* a, const Node* b, std::string name, NameMatch match) {
    ChangeView view;
    if (!a && !b) {
        view.tree = Node(std::move(name), 0, true, 0);
        return view;
    }
    if ((a && a->unreadable) || (b && b->unreadable)) {
        // Nothing below a root that could not be read is compared.
        view.tree = Node(std::move(name), std::max(a ? a->size : 0, b ? b->size : 0), true, 0);
        view.changes.unreadable_a = a && a->unreadable;
        view.changes.unreadable_b = b && b->unreadable;
        return view;
    }
    if (!(a ? a->is_dir : b->is_dir)) {
        // Two roots that are files (side A's kind decides at the root) have no items to list.
        const ChangeKind kind = !a                   ? ChangeKind::Added
                                : !b                 ? ChangeKind::Removed
                                : a->size == b->size ? ChangeKind::Same
                                                     : ChangeKind::Modified;
        view.tree = Node(std::move(name), std::max(a ? a->size : 0, b ? b->size : 0), false, 0,
                         {}, kind);
        return view;
    }
    // The walk uses up the trees it is given: it gets copies.
    std::optional<Node> copy_a, copy_b;
    if (a) copy_a.emplace(*a);
    if (b) copy_b.emplace(*b);
    return walk_roots(a ? &*copy_a : nullptr, b ? &*copy_b : nullptr, std::move(name), match);
}

ChangeView diff_into_change_view(Node&& a, Node&& b, std::string name, NameMatch match) {
    // Roots that could not be read or that are files give a tree of one node.
    if (a.unreadable || b.unreadable || !a.is_dir)
        return diff_into_change_view(&a, &b, std::move(name), match);
    return walk_roots(&a, &b, std::move(name), match);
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

CompareIgnores collect_compare_ignores(const std::filesystem::path& a, const Node& tree_a,
                                       const std::filesystem::path& b, const Node& tree_b) {
    // The two trees are walked for their ignore files at the same time, each into its own
    // lists; side A's refused files are named first.
    CompareIgnores out{.a = a, .b = b};
    std::vector<std::filesystem::path> large_a, large_b;
    pool_for_each(2, [&](std::size_t side) {
        std::vector<IgnoreMatcher>& matchers = side == 0 ? out.matchers_a : out.matchers_b;
        collect_ignore_matchers(side == 0 ? a : b, side == 0 ? tree_a : tree_b, matchers,
                                side == 0 ? &large_a : &large_b);
        sort_ignore_matchers(matchers);
    });
    for (std::filesystem::path& p : large_a) out.too_large.push_back(std::move(p));
    for (std::filesystem::path& p : large_b) out.too_large.push_back(std::move(p));
    return out;
}

void flag_ignored_compare_entries(std::vector<ChangeEntry>& entries,
                                  const CompareIgnores& ignores) {
    for (ChangeEntry& e : entries) {
        if (has_meta_component(e.path)) {
            e.ignored = true;
            continue;
        }
        bool on_a = e.kind == ChangeKind::Removed;
        const std::filesystem::path& root = on_a ? ignores.a : ignores.b;
        e.ignored = ignored_by_matchers(on_a ? ignores.matchers_a : ignores.matchers_b,
                                        join_slash_path(root, e.path), e.is_dir);
    }
}

void flag_ignored_compare_entries(std::vector<ChangeEntry>& entries, const std::filesystem::path& a,
                                  const Node& tree_a, const std::filesystem::path& b,
                                  const Node& tree_b,
                                  std::vector<std::filesystem::path>* too_large) {
    if (entries.empty()) return;
    CompareIgnores ignores = collect_compare_ignores(a, tree_a, b, tree_b);
    if (too_large)
        for (std::filesystem::path& p : ignores.too_large) too_large->push_back(std::move(p));
    flag_ignored_compare_entries(entries, ignores);
}

} // namespace twk
