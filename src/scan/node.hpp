// The scan tree: Node records, the progress record a scan shares with the UI, and index paths.
// A tree is a plain value (any thread, one owner at a time); JobProgress is shared by any thread.
#pragma once

#include "base/types.hpp"

#include <atomic>
#include <span>
#include <string>
#include <vector>

namespace twk {

// The change mark of a node or file in every change view; the numbers are stable.
enum class ChangeKind : u8 { Same = 0, Added = 1, Grew = 2, Shrank = 3, Modified = 4, Removed = 5 };

// One file or folder of a scan tree. Copying and destroying work without recursion, so a tree
// of any depth is safe on any thread's stack.
struct Node {
    std::string name; // the entry's file name; the root carries the whole root path text
    u64 size = 0;     // a file's size; a folder's is the sum of its children's
    bool is_dir = false;
    u64 mtime = 0;              // Unix seconds; a folder's is its newest child's; 0 when unknown
    std::vector<Node> children; // largest first
    ChangeKind kind = ChangeKind::Same; // in memory only, never stored

    Node() = default;
    Node(std::string name_, u64 size_, bool is_dir_, u64 mtime_, std::vector<Node> children_ = {},
         ChangeKind kind_ = ChangeKind::Same)
        : name(std::move(name_)), size(size_), is_dir(is_dir_), mtime(mtime_),
          children(std::move(children_)), kind(kind_) {}
    Node(const Node& other);
    Node(Node&&) noexcept = default;
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    ~Node();

    bool operator==(const Node& other) const;

    // Sets every mark of this subtree back to Same, before the tree is compared again with
    // another baseline.
    void clear_marks();
};

// Progress a worker shares with the UI; held by shared_ptr by the job, its tasks and the UI.
// Never reused for a second job.
struct JobProgress {
    std::atomic<u64> files{0}; // files measured (folders and skipped entries not counted)
    std::atomic<u64> bytes{0}; // their sizes
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false}; // set once by the UI, never cleared
};

using IndexPath = std::vector<u32>;

// The node an index path names. Every position must lie within the children it indexes
// (callers build index paths from the same tree); use try_node_at_path for paths that may be
// stale.
const Node& node_at_path(const Node& root, std::span<const u32> path);
Node& node_at_path(Node& root, std::span<const u32> path);

// The node an index path names, or nullptr when a position is out of range.
const Node* try_node_at_path(const Node& root, std::span<const u32> path);
Node* try_node_at_path(Node& root, std::span<const u32> path);

// How an index path fares when the node at `removed` is taken out of its parent's children.
enum class PathAfterRemoval { Unchanged, Shifted, Inside };

// Adjusts `path` for the removal of the node at `removed` (not empty): a path through a later
// sibling moves one position down; a path to the removed node or below it is reported Inside
// and left as it was, for the caller to drop or cut.
PathAfterRemoval adjust_for_removal(IndexPath& path, std::span<const u32> removed);

// Takes the node at `path` (not empty) out of the tree, subtracting its size from every folder
// on the way. False, and nothing changed, when the path does not fit.
bool remove_node_at(Node& root, std::span<const u32> path);

// Names along the path (the root's excluded) joined by "/"; empty for the empty path.
std::string breadcrumb(const Node& root, std::span<const u32> path);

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
