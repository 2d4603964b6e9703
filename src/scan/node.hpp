// The scan tree: Node records, index paths and the path on disk of a node.
// A tree is a plain value (any thread, one owner at a time).
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// The change mark of a node or file in every change view; the numbers are stable.
enum class ChangeKind : u8 { Same = 0, Added = 1, Grew = 2, Shrank = 3, Modified = 4, Removed = 5 };

// One file or folder of a scan tree. Copying and destroying work without recursion, so a tree
// of any depth is safe on any thread's stack.
//
// `name` is always valid UTF-8 text: what the views show and the snapshot files store. A name
// whose bytes on disk are not valid UTF-8 keeps those bytes in `disk_name` (and `name` holds
// them with each invalid sequence replaced by U+FFFD); every other node leaves it null, so an
// ordinary tree costs one null pointer per node, which sits where alignment padding would be
// (the in-memory `kind` is declared beside `is_dir` for that).
struct Node {
    std::string name; // the entry's file name as text; the root carries the whole root path text
    u64 size = 0;     // a file's size; a folder's is the sum of its children's
    bool is_dir = false;
    ChangeKind kind = ChangeKind::Same; // in memory only, never stored
    // In memory only: a folder the scan could not open or list in full (no access, a read
    // error); it holds what could be read. Beside `kind`, in what would be padding.
    bool unreadable = false;
    u64 mtime = 0;              // Unix seconds; a folder's is its newest child's; 0 when unknown
    std::vector<Node> children; // largest first (comes_before)
    std::unique_ptr<std::string> disk_name; // in memory only; see above

    Node() = default;
    Node(std::string name_, u64 size_, bool is_dir_, u64 mtime_, std::vector<Node> children_ = {},
         ChangeKind kind_ = ChangeKind::Same)
        : name(std::move(name_)), size(size_), is_dir(is_dir_), kind(kind_), mtime(mtime_),
          children(std::move(children_)) {}
    Node(const Node& other);
    Node(Node&&) noexcept = default;
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    ~Node();

    // Also compares the names on disk: two entries whose texts are alike are different nodes.
    bool operator==(const Node& other) const;

    // Sets every mark of this subtree back to Same, before the tree is compared again with
    // another baseline.
    void clear_marks();
};

// A tree shared by the view that shows it and the jobs that read it (the duplicate search of a
// view, the Git analysis): handing it on copies a pointer, never the tree. Nobody writes to a
// shared tree; only its one holder edits it, through edit_tree.
using SharedTree = std::shared_ptr<const Node>;

SharedTree share_tree(Node tree);

// The tree ready for an edit in place by its holder (the UI thread): the same tree when nothing
// else holds it, else a copy that takes its place in `tree`, so a job reading the old one never
// sees the edit.
Node& edit_tree(SharedTree& tree);

// The bytes of the node's name on disk: what a path to it is built from.
inline std::string_view on_disk_name(const Node& n) {
    return n.disk_name ? std::string_view(*n.disk_name) : std::string_view(n.name);
}

// Names `n` from the bytes of a directory entry: `name` becomes their text, and `disk_name`
// keeps the bytes only when that text differs from them.
void set_entry_name(Node& n, std::string bytes);

// The order of a folder's children: larger first, equal sizes by name (text, then the bytes on
// disk), so a rescan of an unchanged tree comes out the same.
bool comes_before(const Node& a, const Node& b);

using IndexPath = std::vector<u32>;

// The node an index path names. Every position must lie within the children it indexes
// (callers build index paths from the same tree); use try_node_at_path for paths that may be
// stale.
const Node& node_at_path(const Node& root, std::span<const u32> path);
Node& node_at_path(Node& root, std::span<const u32> path);

// The node an index path names, or nullptr when a position is out of range.
const Node* try_node_at_path(const Node& root, std::span<const u32> path);
Node* try_node_at_path(Node& root, std::span<const u32> path);

// One removal from a tree, as it moved the nodes that remain: the removed node's index path,
// and where each of its ancestors below the root went among its siblings once it had shrunk
// (children stay largest first after every in-place edit).
struct Removal {
    IndexPath removed;      // not empty
    IndexPath parent_after; // the removed node's parent, by its index path after the moves
    bool operator==(const Removal&) const = default;
};

// How an index path fares in a removal.
enum class PathAfterRemoval { Unchanged, Shifted, Inside };

// Adjusts `path` for the removal: positions of the moved ancestors and of the siblings they
// and the removed node passed are brought up to date. A path to the removed node or below it is
// reported Inside, with only its positions above the removed node brought up to date, for the
// caller to drop or cut to r.parent_after.
PathAfterRemoval adjust_for_removal(IndexPath& path, const Removal& r);

// Takes the node at `path` (not empty) out of the tree, subtracting its size from every folder
// on the way, and moves each shrunk folder back into order among its siblings. Nothing, and
// nothing changed, when the path does not fit.
std::optional<Removal> remove_node_at(Node& root, std::span<const u32> path);

// Makes the same removal in a tree of the same shape but other sizes (the Git tree beside the
// scan tree): the node goes, its own size is subtracted on the way, and the ancestors move to
// the positions `r` gives, so index paths of both trees keep naming the same items. False, and
// nothing changed, when `r.removed` does not fit.
bool apply_removal(Node& root, const Removal& r);

// The names on disk of the nodes along `path` (the root's excluded); the path must fit.
std::vector<std::string> names_along(const Node& root, std::span<const u32> path);

// True when a name along `path` (the root's excluded; the path must fit) holds U+FFFD, the mark
// a snapshot leaves where a name's bytes on disk were not UTF-8: such a name no longer tells
// which entry it was.
bool lossy_name_along(const Node& root, std::span<const u32> path);

// The index path that `names` (names on disk, from the root down) lead to in `root`, as far as
// they lead: the first name not found among its folder's children ends it. `hint` holds the
// positions the names had when they were taken; each is tried first, so a tree whose order did
// not change costs one comparison per level.
IndexPath follow_names(const Node& root, std::span<const std::string> names,
                       std::span<const u32> hint = {});

// Names along the path (the root's excluded) joined by "/"; empty for the empty path.
std::string breadcrumb(const Node& root, std::span<const u32> path);

// The path on disk of the node at `index_path` of `tree`, whose root folder is `root`: `root`
// followed by each node's name on disk (on_disk_name), so a name that is not valid UTF-8 still
// leads to its own entry. The one way every file operation and every read of a tree's item
// builds its path. Nothing when the index path does not fit the tree or a name along it is not
// a single path component (empty, ".", "..", or holding "/" or NUL: only a damaged or crafted
// tree has one), so the path always lies inside `root`.
std::optional<std::filesystem::path> node_path(const std::filesystem::path& root, const Node& tree,
                                               std::span<const u32> index_path);

// The number of files in the tree: 1 for a file, the sum over its children for a folder (an
// empty folder has 0). Folders themselves are never counted.
u64 file_count(const Node& node);

// Calls fn(node, depth) for every node of the tree, parents before children, without
// recursion.
template <class Fn> void for_each_node(const Node& root, Fn&& fn) {
    struct Item {
        const Node* node;
        u32 depth;
    };
    std::vector<Item> stack{{&root, 0}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        fn(*it.node, it.depth);
        for (auto c = it.node->children.rbegin(); c != it.node->children.rend(); ++c)
            stack.push_back({&*c, it.depth + 1});
    }
}

} // namespace twk
