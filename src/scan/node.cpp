// Non-recursive copy, destruction and comparison of Node trees, index-path helpers and the
// path on disk of a node.
#include "scan/node.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace twk {

namespace {

std::unique_ptr<std::string> copy_disk_name(const Node& n) {
    return n.disk_name ? std::make_unique<std::string>(*n.disk_name) : nullptr;
}

Node shallow_copy(const Node& n) {
    Node out(n.name, n.size, n.is_dir, n.mtime, {}, n.kind);
    out.unreadable = n.unreadable;
    out.disk_name = copy_disk_name(n);
    return out;
}

bool same_disk_name(const Node& a, const Node& b) {
    if (!a.disk_name || !b.disk_name) return !a.disk_name && !b.disk_name;
    return *a.disk_name == *b.disk_name;
}

} // namespace

// The null disk name of an ordinary node lives in what would otherwise be padding.
static_assert(sizeof(Node) <=
              sizeof(std::string) + 3 * sizeof(u64) + sizeof(std::vector<Node>) + sizeof(void*));

Node::Node(const Node& other)
    : name(other.name), size(other.size), is_dir(other.is_dir), kind(other.kind),
      unreadable(other.unreadable), mtime(other.mtime), disk_name(copy_disk_name(other)) {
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
        unreadable = other.unreadable;
        disk_name = std::move(other.disk_name);
    }
    return *this;
}

Node::~Node() {
    if (children.empty()) return;
    // Child lists wait on a heap stack: each list taken off it first hands its members' own
    // lists to the stack, so no node it destroys has children left to recurse into. Only the
    // lists move, never the nodes.
    std::vector<std::vector<Node>> stack;
    stack.push_back(std::move(children));
    while (!stack.empty()) {
        std::vector<Node> kids = std::move(stack.back());
        stack.pop_back();
        for (Node& k : kids)
            if (!k.children.empty()) stack.push_back(std::move(k.children));
    }
}

bool Node::operator==(const Node& other) const {
    std::vector<std::pair<const Node*, const Node*>> pending{{this, &other}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (a->name != b->name || a->size != b->size || a->is_dir != b->is_dir ||
            a->mtime != b->mtime || a->kind != b->kind || a->unreadable != b->unreadable ||
            a->children.size() != b->children.size() || !same_disk_name(*a, *b))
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

SharedTree share_tree(Node tree) {
    // Made as a mutable Node, so that its sole holder may edit it in place (edit_tree).
    return std::make_shared<Node>(std::move(tree));
}

Node& edit_tree(SharedTree& tree) {
    assert(tree && "a view always holds a tree");
    {
        // use_count() reads the count without ordering. Copying the pointer is an
        // acquire-release step on that count, so whatever a job read before it let go of the
        // tree happens before this edit.
        const SharedTree probe = tree;
        if (probe.use_count() != 2) tree = share_tree(Node(*tree));
    }
    return const_cast<Node&>(*tree);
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

void set_entry_name(Node& n, std::string bytes) {
    if (is_valid_utf8(bytes)) {
        n.name = std::move(bytes);
        n.disk_name.reset();
    } else {
        n.name = lossy_utf8(bytes);
        n.disk_name = std::make_unique<std::string>(std::move(bytes));
    }
}

bool comes_before(const Node& a, const Node& b) {
    if (a.size != b.size) return a.size > b.size;
    if (a.name != b.name) return a.name < b.name;
    return on_disk_name(a) < on_disk_name(b);
}

PathAfterRemoval adjust_for_removal(IndexPath& path, const Removal& r) {
    const IndexPath& p = r.removed;
    assert(!p.empty() && r.parent_after.size() + 1 == p.size() && "a removal from remove_node_at");
    bool shifted = false;
    // Level k holds the position among the children of the node at depth k. While `path` runs
    // through the removed node's ancestors, each level may have moved.
    for (std::size_t k = 0; k < path.size() && k < p.size(); ++k) {
        u32& step = path[k];
        if (k + 1 == p.size()) {
            if (step == p[k]) return PathAfterRemoval::Inside;
            if (step > p[k]) {
                --step;
                shifted = true;
            }
            break;
        }
        // The ancestor at p[k] moved to r.parent_after[k]; the siblings it passed moved up one.
        const u32 from = p[k], to = r.parent_after[k];
        if (step == from) {
            if (from != to) shifted = true;
            step = to;
            continue; // still on the removed node's way down
        }
        if (step > from && step <= to) {
            --step;
            shifted = true;
        }
        break;
    }
    return shifted ? PathAfterRemoval::Shifted : PathAfterRemoval::Unchanged;
}

namespace {

// The folders along `path` (the node at the end excluded), root first; the path must fit.
std::vector<Node*> ancestors(Node& root, std::span<const u32> path) {
    std::vector<Node*> out{&root};
    for (std::size_t i = 0; i + 1 < path.size(); ++i) out.push_back(&out.back()->children[path[i]]);
    return out;
}

// Erases the node at `path` and subtracts its size from every ancestor; returns the ancestors.
std::vector<Node*> erase_at(Node& root, std::span<const u32> path) {
    std::vector<Node*> up = ancestors(root, path);
    Node& parent = *up.back();
    const u64 size = parent.children[path.back()].size;
    for (Node* a : up) a->size -= std::min(a->size, size);
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(path.back()));
    return up;
}

// Moves the child at `from` to `to` (either direction), the ones between closing up.
void move_child(std::vector<Node>& kids, u32 from, u32 to) {
    auto at = [&](u32 i) { return kids.begin() + static_cast<std::ptrdiff_t>(i); };
    if (from < to)
        std::rotate(at(from), at(from + 1), at(to + 1));
    else if (to < from)
        std::rotate(at(to), at(from), at(from + 1));
}

} // namespace

std::optional<Removal> remove_node_at(Node& root, std::span<const u32> path) {
    if (path.empty() || !try_node_at_path(root, path)) return std::nullopt;
    std::vector<Node*> up = erase_at(root, path);
    Removal r{IndexPath(path.begin(), path.end()), IndexPath(path.begin(), path.end() - 1)};
    // Deepest first: moving a folder among its siblings leaves the positions above it alone, so
    // the ancestors found before the erase stay valid while the levels below them are done.
    for (std::size_t k = r.parent_after.size(); k-- > 0;) {
        std::vector<Node>& kids = up[k]->children;
        u32 from = path[k], to = from;
        while (to + 1 < kids.size() && comes_before(kids[to + 1], kids[from])) ++to;
        move_child(kids, from, to);
        r.parent_after[k] = to;
    }
    return r;
}

bool apply_removal(Node& root, const Removal& r) {
    if (r.removed.empty() || r.parent_after.size() + 1 != r.removed.size() ||
        !try_node_at_path(root, r.removed))
        return false;
    std::vector<Node*> up = erase_at(root, r.removed);
    for (std::size_t k = r.parent_after.size(); k-- > 0;) {
        std::vector<Node>& kids = up[k]->children;
        if (r.parent_after[k] >= kids.size()) continue; // not the same shape after all
        move_child(kids, r.removed[k], r.parent_after[k]);
    }
    return true;
}

std::vector<std::string> names_along(const Node& root, std::span<const u32> path) {
    std::vector<std::string> out;
    out.reserve(path.size());
    const Node* n = &root;
    for (u32 i : path) {
        n = &n->children[i];
        out.emplace_back(on_disk_name(*n));
    }
    return out;
}

bool lossy_name_along(const Node& root, std::span<const u32> path) {
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const Node* n = &root;
    for (u32 i : path) {
        n = &n->children[i];
        if (n->name.find(replacement) != std::string::npos) return true;
    }
    return false;
}

IndexPath follow_names(const Node& root, std::span<const std::string> names,
                       std::span<const u32> hint) {
    IndexPath out;
    const Node* n = &root;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::vector<Node>& kids = n->children;
        std::size_t at = kids.size();
        if (k < hint.size() && hint[k] < kids.size() && on_disk_name(kids[hint[k]]) == names[k]) {
            at = hint[k];
        } else {
            for (std::size_t i = 0; i < kids.size(); ++i)
                if (on_disk_name(kids[i]) == names[k]) {
                    at = i;
                    break;
                }
        }
        if (at == kids.size()) break;
        out.push_back(static_cast<u32>(at));
        n = &kids[at];
    }
    return out;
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

std::optional<std::filesystem::path> node_path(const std::filesystem::path& root, const Node& tree,
                                               std::span<const u32> index_path) {
    std::filesystem::path out = root;
    const Node* n = &tree;
    for (u32 i : index_path) {
        if (i >= n->children.size()) return std::nullopt;
        n = &n->children[i];
        std::string_view name = on_disk_name(*n);
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
            return std::nullopt;
        out /= name;
    }
    return out;
}

u64 file_count(const Node& node) {
    u64 files = 0;
    for_each_node(node, [&](const Node& n, u32) { files += n.is_dir ? 0 : 1; });
    return files;
}

} // namespace twk
