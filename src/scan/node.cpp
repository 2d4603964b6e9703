// Non-recursive copy, destruction and comparison of Node trees, and index-path helpers.
#include "scan/node.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace twk {

namespace {

Node shallow_copy(const Node& n) {
    return Node(n.name, n.size, n.is_dir, n.mtime, {}, n.kind);
}

} // namespace

Node::Node(const Node& other)
    : name(other.name), size(other.size), is_dir(other.is_dir), mtime(other.mtime),
      kind(other.kind) {
    // Copy level by level: each pending pair's destination has its children reserved before any
    // pointer into them is taken, so the pointers stay valid.
    std::vector<std::pair<const Node*, Node*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [src, dst] = pending.back();
        pending.pop_back();
        dst->children.reserve(src->children.size());
        for (const Node& c : src->children) dst->children.push_back(shallow_copy(c));
        for (std::size_t i = 0; i < src->children.size(); ++i)
            if (!src->children[i].children.empty())
                pending.emplace_back(&src->children[i], &dst->children[i]);
    }
}

Node& Node::operator=(const Node& other) {
    if (this != &other) *this = Node(other);
    return *this;
}

Node& Node::operator=(Node&& other) noexcept {
    if (this != &other) {
        std::vector<Node> old = std::move(children); // destroyed by ~vector -> iterative ~Node
        name = std::move(other.name);
        size = other.size;
        is_dir = other.is_dir;
        mtime = other.mtime;
        children = std::move(other.children);
        kind = other.kind;
    }
    return *this;
}

Node::~Node() {
    if (children.empty()) return;
    // Flatten the subtree onto a heap stack: every node popped has its children moved out before
    // it is destroyed, so no destructor below this one has children left to recurse into.
    std::vector<Node> stack = std::move(children);
    while (!stack.empty()) {
        std::vector<Node> grand = std::move(stack.back().children);
        stack.pop_back();
        for (Node& g : grand) stack.push_back(std::move(g));
    }
}

bool Node::operator==(const Node& other) const {
    std::vector<std::pair<const Node*, const Node*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->name != b->name || a->size != b->size || a->is_dir != b->is_dir ||
            a->mtime != b->mtime || a->kind != b->kind || a->children.size() != b->children.size())
            return false;
        for (std::size_t i = 0; i < a->children.size(); ++i)
            pending.emplace_back(&a->children[i], &b->children[i]);
    }
    return true;
}

void Node::clear_marks() {
    std::vector<Node*> stack{this};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->kind = ChangeKind::Same;
        for (Node& c : n->children) stack.push_back(&c);
    }
}

const Node& node_at_path(const Node& root, std::span<const u32> path) {
    const Node* n = &root;
    for (u32 i : path) {
        assert(i < n->children.size() && "index path does not fit the tree");
        n = &n->children[i];
    }
    return *n;
}

Node& node_at_path(Node& root, std::span<const u32> path) {
    return const_cast<Node&>(node_at_path(std::as_const(root), path));
}

const Node* try_node_at_path(const Node& root, std::span<const u32> path) {
    const Node* n = &root;
    for (u32 i : path) {
        if (i >= n->children.size()) return nullptr;
        n = &n->children[i];
    }
    return n;
}

Node* try_node_at_path(Node& root, std::span<const u32> path) {
    return const_cast<Node*>(try_node_at_path(std::as_const(root), path));
}

PathAfterRemoval adjust_for_removal(IndexPath& path, std::span<const u32> removed) {
    assert(!removed.empty() && "the root cannot be removed");
    std::size_t parent = removed.size() - 1;
    if (path.size() < removed.size()) return PathAfterRemoval::Unchanged;
    if (!std::equal(removed.begin(), removed.begin() + static_cast<std::ptrdiff_t>(parent),
                    path.begin()))
        return PathAfterRemoval::Unchanged;
    u32& step = path[parent];
    if (step == removed[parent]) return PathAfterRemoval::Inside;
    if (step < removed[parent]) return PathAfterRemoval::Unchanged;
    --step;
    return PathAfterRemoval::Shifted;
}

bool remove_node_at(Node& root, std::span<const u32> path) {
    if (path.empty() || !try_node_at_path(root, path)) return false;
    u64 size = node_at_path(root, path).size;
    Node* at = &root;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        at->size -= std::min(at->size, size);
        at = &at->children[path[i]];
    }
    at->size -= std::min(at->size, size);
    at->children.erase(at->children.begin() + static_cast<std::ptrdiff_t>(path.back()));
    return true;
}

std::string breadcrumb(const Node& root, std::span<const u32> path) {
    std::string out;
    const Node* n = &root;
    for (u32 i : path) {
        n = &n->children[i];
        if (!out.empty()) out += '/';
        out += n->name;
    }
    return out;
}

} // namespace twk
