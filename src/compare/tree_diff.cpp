// The tree diff.
#include "compare/tree_diff.hpp"

#include "scan/text.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace twk {

namespace {

// First and last position of each key among one side's children.
struct Positions {
    u32 first = 0;
    u32 last = 0;
};
using KeyTable = std::unordered_map<std::string_view, Positions>;

// One side's children with their keys. Under NameMatch::Exact the keys are the names
// themselves and nothing is copied.
struct SideKeys {
    std::vector<std::string> owned; // lower-cased keys, when names are folded
    std::vector<std::string_view> keys;
    KeyTable table;

    SideKeys(const Node* side, NameMatch match) {
        if (!side || !side->is_dir) return;
        const std::vector<Node>& kids = side->children;
        keys.reserve(kids.size());
        if (match == NameMatch::LowerCase) {
            owned.reserve(kids.size());
            for (const Node& k : kids) owned.push_back(lower_case(k.name));
            for (const std::string& k : owned) keys.push_back(k);
        } else {
            for (const Node& k : kids) keys.push_back(k.name);
        }
        table.reserve(keys.size());
        for (u32 i = 0; i < keys.size(); ++i) {
            auto [it, fresh] = table.try_emplace(keys[i], Positions{i, i});
            if (!fresh) it->second.last = i;
        }
    }
};

DiffNode diff_file(const Node* a, const Node* b, std::string name) {
    DiffNode d;
    d.name = std::move(name);
    if (a && b) {
        d.size_a = a->size;
        d.size_b = b->size;
        d.size = std::max(a->size, b->size);
        d.kind = a->size == b->size ? ChangeKind::Same : ChangeKind::Modified;
    } else if (a) {
        d.size = d.size_a = a->size;
        d.kind = ChangeKind::Removed;
    } else {
        d.size = d.size_b = b->size;
        d.kind = ChangeKind::Added;
    }
    return d;
}

DiffNode diff_node(const Node* a, const Node* b, std::string name, NameMatch match);

DiffNode diff_folder(const Node* a, const Node* b, std::string name, NameMatch match) {
    DiffNode d;
    d.name = std::move(name);
    d.is_dir = true;
    d.size_a = a ? a->size : 0;
    d.size_b = b ? b->size : 0;

    const SideKeys ka(a, match), kb(b, match);
    d.children.reserve(std::max(ka.keys.size(), kb.keys.size()));
    auto in_b = [&](std::string_view key) -> const Node* {
        auto it = kb.table.find(key);
        return it == kb.table.end() ? nullptr : &b->children[it->second.last];
    };
    // A's keys in A's order, then the keys only B has in B's order; each key once, at its first
    // appearance, carried by the last child of that side holding it.
    for (u32 i = 0; i < ka.keys.size(); ++i) {
        const Positions& p = ka.table.find(ka.keys[i])->second;
        if (p.first != i) continue;
        const Node* ca = &a->children[p.last];
        const Node* cb = in_b(ka.keys[i]);
        d.children.push_back(diff_node(ca, cb, cb ? cb->name : ca->name, match));
    }
    for (u32 j = 0; j < kb.keys.size(); ++j) {
        const Positions& p = kb.table.find(kb.keys[j])->second;
        if (p.first != j || ka.table.count(kb.keys[j])) continue;
        const Node* cb = &b->children[p.last];
        d.children.push_back(diff_node(nullptr, cb, cb->name, match));
    }
    std::stable_sort(d.children.begin(), d.children.end(),
                     [](const DiffNode& x, const DiffNode& y) { return x.size > y.size; });

    bool all_same = true;
    for (const DiffNode& c : d.children) {
        d.size += c.size;
        all_same = all_same && c.kind == ChangeKind::Same;
    }
    if (!a)
        d.kind = ChangeKind::Added;
    else if (!b)
        d.kind = ChangeKind::Removed;
    else
        d.kind = all_same ? ChangeKind::Same : ChangeKind::Modified;
    return d;
}

DiffNode diff_node(const Node* a, const Node* b, std::string name, NameMatch match) {
    // Side A alone decides the kind of item when it has it.
    bool folder = a ? a->is_dir : b->is_dir;
    return folder ? diff_folder(a, b, std::move(name), match) : diff_file(a, b, std::move(name));
}

} // namespace

std::string name_match_key(std::string_view name, NameMatch match) {
    return match == NameMatch::LowerCase ? lower_case(name) : std::string(name);
}

DiffNode diff_trees(const Node* a, const Node* b, std::string name, NameMatch match) {
    if (!a && !b) {
        DiffNode empty;
        empty.name = std::move(name);
        empty.is_dir = true;
        return empty;
    }
    return diff_node(a, b, std::move(name), match);
}

} // namespace twk
