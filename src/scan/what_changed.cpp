// The walk of What changed: children matched by name per folder, so a comparison is linear in
// the size of the two trees.
#include "scan/what_changed.hpp"

#include "scan/ignore_rules.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

namespace twk {

namespace {

constexpr std::size_t no_cap = std::numeric_limits<std::size_t>::max();

// Sizes from a damaged snapshot can be anything: the difference saturates instead of
// overflowing.
i64 size_delta(u64 now, u64 before) {
    constexpr u64 max = static_cast<u64>(std::numeric_limits<i64>::max());
    if (now >= before) return static_cast<i64>(std::min(now - before, max));
    u64 d = before - now;
    return d > max ? std::numeric_limits<i64>::min() : -static_cast<i64>(d);
}

u64 magnitude(i64 d) {
    return d < 0 ? u64{0} - static_cast<u64>(d) : static_cast<u64>(d);
}

void sort_by_change(std::vector<ChangeEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ChangeEntry& a, const ChangeEntry& b) {
                         return magnitude(a.delta) > magnitude(b.delta);
                     });
}

// Appends entries, trimming to the `keep` largest now and then so that a rescan where
// everything changed does not hold one entry per file. Trimming a prefix that was already
// sorted stably gives the same list as sorting everything once at the end.
struct Collector {
    ChangeList& list;
    std::size_t keep;

    void add(ChangeEntry e) {
        list.entries.push_back(std::move(e));
        if (keep != no_cap && list.entries.size() >= 4 * keep + 64) {
            sort_by_change(list.entries);
            list.entries.resize(keep);
        }
    }
};

std::string child_path(const std::optional<std::string_view>& rel, std::string_view name) {
    if (!rel) return std::string(name);
    std::string p;
    p.reserve(rel->size() + 1 + name.size());
    p += *rel;
    p += '/';
    p += name;
    return p;
}

// The first old child of each name: a small folder is searched in place, a large one indexed.
class NameIndex {
public:
    explicit NameIndex(const std::vector<Node>& kids) : kids_(kids) {
        if (kids.size() <= 16) return;
        map_.reserve(kids.size());
        for (std::size_t i = 0; i < kids.size(); ++i) map_.try_emplace(kids[i].name, i);
    }
    std::optional<std::size_t> find(std::string_view name) const {
        if (map_.empty()) {
            for (std::size_t i = 0; i < kids_.size(); ++i)
                if (kids_[i].name == name) return i;
            return std::nullopt;
        }
        auto it = map_.find(name);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }

private:
    const std::vector<Node>& kids_;
    std::unordered_map<std::string_view, std::size_t> map_;
};

void walk(const Node& old_dir, Node& new_dir, const std::optional<std::string_view>& rel,
          IndexPath& stack, Collector& out) {
    ChangeList& list = out.list;
    NameIndex index(old_dir.children);
    std::vector<bool> seen(old_dir.children.size(), false);

    for (std::size_t i = 0; i < new_dir.children.size(); ++i) {
        Node& c = new_dir.children[i];
        stack.push_back(static_cast<u32>(i));
        std::optional<std::size_t> at = index.find(c.name);
        if (at && old_dir.children[*at].is_dir == c.is_dir) {
            const Node& o = old_dir.children[*at];
            seen[*at] = true;
            if (c.is_dir) {
                c.kind = c.size > o.size   ? ChangeKind::Grew
                         : c.size < o.size ? ChangeKind::Shrank
                                           : ChangeKind::Same;
                std::string path = child_path(rel, c.name);
                walk(o, c, std::string_view(path), stack, out);
            } else if (c.size != o.size) {
                i64 d = size_delta(c.size, o.size);
                if (c.size < o.size) {
                    c.kind = ChangeKind::Shrank;
                    list.shrunk_bytes += o.size - c.size;
                } else {
                    c.kind = ChangeKind::Grew;
                    list.grown_bytes += c.size - o.size;
                }
                ++list.changed;
                out.add({child_path(rel, c.name), stack, c.size, d, false, false, c.kind});
            } else if (o.mtime != 0 && o.mtime != c.mtime) {
                // A baseline time of 0 is unknown, so an equal size then counts as the same.
                c.kind = ChangeKind::Modified;
                ++list.changed;
                out.add({child_path(rel, c.name), stack, c.size, 0, false, false, c.kind});
            }
        } else {
            // New, or a file replaced by a folder (or the reverse): one entry for the whole
            // item, whose contents give none of their own.
            mark_subtree_added(c);
            ++list.added;
            list.grown_bytes += c.size;
            out.add({child_path(rel, c.name), stack, c.size, size_delta(c.size, 0), c.is_dir, false,
                     ChangeKind::Added});
        }
        stack.pop_back();
    }

    for (std::size_t k = 0; k < old_dir.children.size(); ++k) {
        if (seen[k]) continue;
        const Node& o = old_dir.children[k];
        ++list.removed;
        list.shrunk_bytes += o.size;
        out.add({child_path(rel, o.name),
                 {},
                 o.size,
                 size_delta(0, o.size),
                 o.is_dir,
                 false,
                 ChangeKind::Removed});
    }
}

} // namespace

void diff_against_baseline(const Node& old_dir, Node& new_dir, std::optional<std::string_view> rel,
                           IndexPath& stack, ChangeList& list) {
    Collector out{list, no_cap};
    walk(old_dir, new_dir, rel, stack, out);
}

ChangeList changes_with_ignore_flags(const Node& baseline, Node& tree, u64 baseline_at,
                                     std::string_view root_text) {
    ChangeList list;
    list.baseline_at = baseline_at;
    IndexPath stack;
    Collector out{list, change_list_cap};
    walk(baseline, tree, std::nullopt, stack, out);
    sort_by_change(list.entries);
    if (list.entries.size() > change_list_cap) list.entries.resize(change_list_cap);
    flag_ignored_entries(list.entries, root_text, tree);
    return list;
}

void mark_subtree_added(Node& node) {
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->kind = ChangeKind::Added;
        for (Node& c : n->children) stack.push_back(&c);
    }
}

} // namespace twk
