// The tree diff: two scanned trees merged into one tree of DiffNode records, the union of both
// sides with each item's size on either side and its change kind. Files compare by size only.
// Pure functions; any thread.
#pragma once

#include "base/types.hpp"
#include "scan/node.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace twk {

// How the children of a folder on side A and side B are paired. On a case-sensitive host two
// names pair only when they are equal, so siblings that differ only in case stay two items and
// a path rebuilt from side B's spelling names a file that exists on side A too. Hosts whose
// file systems ignore case pair names by their full Unicode lower case.
enum class NameMatch : u8 { Exact, LowerCase };
inline constexpr NameMatch host_name_match = NameMatch::Exact;

// One item of the union tree.
struct DiffNode {
    std::string name;               // side B's spelling when B has the item, else side A's
    std::string disk_name; // that side's name bytes on disk when they are not `name`, else empty
    std::vector<DiffNode> children; // largest size first, stable; empty for a file
    u64 size = 0;                   // a file's larger side; a folder's sum of its children
    u64 size_a = 0; // the item's size on side A (a folder's scan total), 0 if absent
    u64 size_b = 0;
    bool is_dir = false;
    ChangeKind kind = ChangeKind::Same; // Same, Added (only B), Removed (only A) or Modified
    // The item could not be read on that side (Node::unreadable): it is not compared, has no
    // children and is Same, so it counts as no difference and no identical file either.
    bool unreadable_a = false;
    bool unreadable_b = false;
    bool operator==(const DiffNode&) const = default;
};

// The key a name pairs by under `match`.
std::string name_match_key(std::string_view name, NameMatch match);

// Two children that pair up, by their positions among the children of side A's and side B's
// folder; -1 stands for a side without the item.
struct ChildPair {
    i64 a = -1, b = -1;
};

// The items of the union of two folders' children (either folder may be null or a file: no
// children), in key-list order: A's keys in A's order, then the keys only B has in B's order;
// each key once, at its first appearance, carried by the last child of that side holding it.
// A key that is a file on one side and a folder on the other gives two items, A's then B's.
std::vector<ChildPair> pair_children(const Node* a, const Node* b, NameMatch match);

// The union of `a` and `b` (either may be null, not both), its root named `name`. A name that
// is a file on one side and a folder on the other gives two items, side A's Removed and side
// B's Added, side A's first. When two children of one side share a key, the later one in that
// side's order takes part and the earlier one does not.
DiffNode diff_trees(const Node* a, const Node* b, std::string name,
                    NameMatch match = host_name_match);

} // namespace twk
