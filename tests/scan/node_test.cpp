#include "scan/node.hpp"
#include "scan/paths.hpp"

#include <gtest/gtest.h>

using namespace twk;

namespace {

Node file(std::string name, u64 size, u64 mtime = 0) {
    return Node(std::move(name), size, false, mtime);
}

Node sample_tree() {
    // /root: docs (a.txt 30, b.txt 20), c.bin 10
    Node docs("docs", 50, true, 9, {file("a.txt", 30, 9), file("b.txt", 20, 4)});
    return Node("/root", 60, true, 9, {std::move(docs), file("c.bin", 10, 2)});
}

// A chain of folders `depth` levels deep; far deeper than any thread stack could recurse.
Node chain(std::size_t depth) {
    Node root("/deep", 1, true, 0);
    Node* at = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        at->children.emplace_back("d", 1, true, 0);
        at = &at->children.back();
    }
    at->children.push_back(file("leaf", 1));
    return root;
}

} // namespace

TEST(NodeTree, DeepTreesCopyCompareAndDestroyWithoutRecursion) {
    constexpr std::size_t depth = 1'000'000;
    Node a = chain(depth);
    Node b = a;
    EXPECT_TRUE(a == b);
    node_at_path(b, std::vector<u32>(depth, 0)).children[0].size = 2;
    EXPECT_FALSE(a == b);
    b = a; // copy assignment over an existing deep tree
    EXPECT_TRUE(a == b);
    // Move-assigning a descendant into its own ancestor keeps the descendant alive long enough.
    b = std::move(b.children[0]);
    EXPECT_EQ(b.name, "d");
    EXPECT_EQ(node_at_path(b, std::vector<u32>(depth - 1, 0)).children[0].name, "leaf");
}

TEST(NodeTree, IndexPathsAndBreadcrumbs) {
    Node t = sample_tree();
    EXPECT_EQ(&node_at_path(t, {}), &t);
    EXPECT_EQ(node_at_path(t, std::vector<u32>{0, 1}).name, "b.txt");
    EXPECT_EQ(breadcrumb(t, std::vector<u32>{0, 1}), "docs/b.txt");
    EXPECT_EQ(breadcrumb(t, {}), "");
    EXPECT_EQ(node_path("/root", t, std::vector<u32>{0, 0}),
              std::filesystem::path("/root/docs/a.txt"));
    EXPECT_EQ(node_path("/", t, std::vector<u32>{1}), std::filesystem::path("/c.bin"));
    EXPECT_EQ(node_path("/root", t, std::vector<u32>{0, 2}), std::nullopt);

    // A stale path (after a removal) is detected instead of indexing out of range.
    EXPECT_EQ(try_node_at_path(t, std::vector<u32>{0, 1}), &t.children[0].children[1]);
    EXPECT_EQ(try_node_at_path(t, std::vector<u32>{0, 2}), nullptr);
    EXPECT_EQ(try_node_at_path(t, std::vector<u32>{1, 0}), nullptr); // a file has no children
    EXPECT_EQ(try_node_at_path(t, std::vector<u32>{5}), nullptr);
}

TEST(NodeTree, ForEachNodeVisitsParentsFirstInChildOrder) {
    Node t = sample_tree();
    std::vector<std::string> seen;
    std::vector<u32> depths;
    for_each_node(t, [&](const Node& n, u32 d) {
        seen.push_back(n.name);
        depths.push_back(d);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"/root", "docs", "a.txt", "b.txt", "c.bin"}));
    EXPECT_EQ(depths, (std::vector<u32>{0, 1, 2, 2, 1}));
}
