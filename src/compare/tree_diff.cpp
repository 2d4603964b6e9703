// The tree diff.
#include "compare/tree_diff.hpp"

#include "base/worker_pool.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace twk {

namespace {

// A quick hash of a key, 8 bytes at a time: keys are short names, and each is hashed once.
u64 key_hash(std::string_view key) {
    u64 h = 0x9e3779b97f4a7c15ull ^ key.size();
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        u64 w;
        std::memcpy(&w, key.data() + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    u64 tail = 0;
    std::memcpy(&tail, key.data() + i, key.size() - i);
    h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

// The keys of one side's children with their hashes, an open-addressing table from each key to
// its first position, and for every position the first and the last position of its key. The
// pairing finishes with a level's tables before it recurses, so one scratch set per thread
// serves every level without allocating.
struct SideKeys {
    std::vector<std::string> owned; // lower-cased keys, when names are folded
    std::vector<std::string_view> keys;
    std::vector<u64> hashes;
    std::vector<u32> slots;    // first position + 1 of a key; 0 is empty
    std::vector<u32> first_of; // the first position holding the same key
    std::vector<u32> last_of;  // for a first position: the last position holding its key
    std::size_t mask = 0;

    void build(const Node* side, NameMatch match) {
        owned.clear();
        keys.clear();
        if (!side || !side->is_dir) return;
        const std::vector<Node>& kids = side->children;
        if (match == NameMatch::LowerCase) {
            for (const Node& k : kids) owned.push_back(lower_case(k.name));
            for (const std::string& k : owned) keys.push_back(k);
        } else {
            // The bytes on disk: two names alike only as text are two items.
            for (const Node& k : kids) keys.push_back(on_disk_name(k));
        }
        const std::size_t n = keys.size();
        std::size_t cap = 8;
        while (cap < n * 2) cap *= 2;
        slots.assign(cap, 0);
        mask = cap - 1;
        hashes.resize(n);
        first_of.resize(n);
        last_of.resize(n);
        for (u32 i = 0; i < n; ++i) {
            hashes[i] = key_hash(keys[i]);
            u32& slot = slots[find_slot(keys[i], hashes[i])];
            if (slot == 0) slot = i + 1;
            first_of[i] = slot - 1;
            last_of[slot - 1] = i;
        }
    }

    // The slot holding `key`, or the empty slot where it would go.
    std::size_t find_slot(std::string_view key, u64 hash) const {
        std::size_t at = hash & mask;
        while (slots[at] != 0 && keys[slots[at] - 1] != key) at = (at + 1) & mask;
        return at;
    }

    // The first position holding `key`, or -1.
    i64 find(std::string_view key, u64 hash) const {
        if (keys.empty()) return -1;
        u32 v = slots[find_slot(key, hash)];
        return v == 0 ? -1 : static_cast<i64>(v - 1);
    }
};

} // namespace

std::vector<ChildPair> pair_children(const Node* a, const Node* b, NameMatch match) {
    thread_local SideKeys ka, kb;
    ka.build(a, match);
    kb.build(b, match);
    std::vector<ChildPair> pairs;
    pairs.reserve(std::max(ka.keys.size(), kb.keys.size()));
    for (u32 i = 0; i < ka.keys.size(); ++i) {
        if (ka.first_of[i] != i) continue;
        i64 in_b = kb.find(ka.keys[i], ka.hashes[i]);
        i64 b_child = in_b < 0 ? i64{-1} : i64{kb.last_of[static_cast<u32>(in_b)]};
        pairs.push_back({ka.last_of[i], b_child});
    }
    for (u32 j = 0; j < kb.keys.size(); ++j) {
        if (kb.first_of[j] != j || ka.find(kb.keys[j], kb.hashes[j]) >= 0) continue;
        pairs.push_back({-1, kb.last_of[j]});
    }
    // A file against a folder of the same name are two different items: neither side's kind
    // may stand for the other's, or the folder's content would be lost.
    const bool any_mismatch = std::any_of(pairs.begin(), pairs.end(), [&](const ChildPair& p) {
        return p.a >= 0 && p.b >= 0 &&
               a->children[static_cast<std::size_t>(p.a)].is_dir !=
                   b->children[static_cast<std::size_t>(p.b)].is_dir;
    });
    if (!any_mismatch) return pairs;
    std::vector<ChildPair> split;
    split.reserve(pairs.size() + 1);
    for (const ChildPair& p : pairs) {
        if (p.a >= 0 && p.b >= 0 &&
            a->children[static_cast<std::size_t>(p.a)].is_dir !=
                b->children[static_cast<std::size_t>(p.b)].is_dir) {
            split.push_back({p.a, -1});
            split.push_back({-1, p.b});
        } else {
            split.push_back(p);
        }
    }
    return split;
}

namespace {

// An item that could not be read on either side: nothing below it is compared.
DiffNode diff_unreadable(const Node* a, const Node* b, std::string name) {
    DiffNode d;
    d.name = std::move(name);
    d.is_dir = true;
    d.size_a = a ? a->size : 0;
    d.size_b = b ? b->size : 0;
    d.size = std::max(d.size_a, d.size_b);
    d.unreadable_a = a && a->unreadable;
    d.unreadable_b = b && b->unreadable;
    return d;
}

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

DiffNode diff_node(const Node* a, const Node* b, std::string name, NameMatch match, int depth);

DiffNode diff_folder(const Node* a, const Node* b, std::string name, NameMatch match, int depth) {
    DiffNode d;
    d.name = std::move(name);
    d.is_dir = true;
    d.size_a = a ? a->size : 0;
    d.size_b = b ? b->size : 0;

    const std::vector<ChildPair> pairs = pair_children(a, b, match);
    d.children.resize(pairs.size());
    auto diff_child = [&](std::size_t i) {
        const ChildPair& p = pairs[i];
        const Node* ca = p.a < 0 ? nullptr : &a->children[static_cast<std::size_t>(p.a)];
        const Node* cb = p.b < 0 ? nullptr : &b->children[static_cast<std::size_t>(p.b)];
        const Node* named = cb ? cb : ca;
        d.children[i] = diff_node(ca, cb, named->name, match, depth + 1);
        if (named->disk_name) d.children[i].disk_name = *named->disk_name;
    };
    // Files are diffed here; every sub-folder is a task of the shared pool, at every level, so a
    // tree whose root holds one folder spreads as well as a wide one. Each child is written by
    // one task alone, and each thread has its own scratch tables, which a level is done with
    // before its tasks start.
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const ChildPair& p = pairs[i];
        const Node& n = p.a < 0 ? b->children[static_cast<std::size_t>(p.b)]
                                : a->children[static_cast<std::size_t>(p.a)];
        if (n.is_dir)
            folders.push_back(i);
        else
            diff_child(i);
    }
    pool_for_each(folders.size(), [&](std::size_t k) { diff_child(folders[k]); });
    // Scanned children come largest first, so the union mostly is already in order.
    auto larger = [](const DiffNode& x, const DiffNode& y) { return x.size > y.size; };
    if (!std::is_sorted(d.children.begin(), d.children.end(), larger))
        std::stable_sort(d.children.begin(), d.children.end(), larger);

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

DiffNode diff_node(const Node* a, const Node* b, std::string name, NameMatch match, int depth) {
    if ((a && a->unreadable) || (b && b->unreadable)) return diff_unreadable(a, b, std::move(name));
    // Both sides are of one kind here (pair_children splits the others).
    bool folder = a ? a->is_dir : b->is_dir;
    return folder ? diff_folder(a, b, std::move(name), match, depth)
                  : diff_file(a, b, std::move(name));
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
    return diff_node(a, b, std::move(name), match, 0);
}

} // namespace twk
