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

// The old children by name and kind. Two children can show the same name (bytes on disk that
// are not UTF-8 come out alike once replaced), so each take gives the first of that name and
// kind not taken yet: a rescan of an unchanged folder pairs them all off and shows no change.
// A small folder is searched in place, a large one indexed with one chain per name and kind.
class NameIndex {
public:
    explicit NameIndex(const std::vector<Node>& kids) : kids_(kids), taken_(kids.size(), false) {
        if (kids.size() <= 16) return;
        map_.reserve(kids.size());
        for (std::size_t i = 0; i < kids.size(); ++i) {
            auto [it, fresh] = map_.try_emplace(kids[i].name);
            Chain& c = it->second.kind[kids[i].is_dir ? 1 : 0];
            if (c.head == none) {
                c.head = c.tail = static_cast<u32>(i);
                continue;
            }
            if (next_.empty()) next_.assign(kids.size(), none);
            next_[c.tail] = static_cast<u32>(i);
            c.tail = static_cast<u32>(i);
        }
    }
    std::optional<std::size_t> take(std::string_view name, bool is_dir) {
        if (kids_.size() <= 16) {
            for (std::size_t i = 0; i < kids_.size(); ++i)
                if (!taken_[i] && kids_[i].is_dir == is_dir && kids_[i].name == name)
                    return mark(i);
            return std::nullopt;
        }
        auto it = map_.find(name);
        if (it == map_.end()) return std::nullopt;
        Chain& c = it->second.kind[is_dir ? 1 : 0];
        if (c.head == none) return std::nullopt;
        // A chain is only ever taken from its head.
        std::size_t i = c.head;
        c.head = next_.empty() ? none : next_[i];
        return mark(i);
    }
    bool taken(std::size_t i) const { return taken_[i]; }

private:
    static constexpr u32 none = std::numeric_limits<u32>::max();
    struct Chain {
        u32 head = none, tail = none;
    };
    struct Kinds {
        Chain kind[2]; // file, folder
    };
    std::size_t mark(std::size_t i) {
        taken_[i] = true;
        return i;
    }
    const std::vector<Node>& kids_;
    std::vector<bool> taken_;
    std::unordered_map<std::string_view, Kinds> map_;
    std::vector<u32> next_; // the next child of the same name and kind; empty when none repeats
};

void walk(const Node& old_dir, Node& new_dir, const std::optional<std::string_view>& rel,
          IndexPath& stack, Collector& out) {
    ChangeList& list = out.list;
    NameIndex index(old_dir.children);

    for (std::size_t i = 0; i < new_dir.children.size(); ++i) {
        Node& c = new_dir.children[i];
        stack.push_back(static_cast<u32>(i));
        if (std::optional<std::size_t> at = index.take(c.name, c.is_dir)) {
            const Node& o = old_dir.children[*at];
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
        if (index.taken(k)) continue;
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
