#include "core/paths.hpp"
#include "scan/node.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <thread>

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

// A chain of folders `depth` levels deep.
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

// Runs `body` on a thread with a stack of `bytes`, and waits for it.
void run_on_small_stack(std::size_t bytes, std::function<void()> body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

} // namespace

TEST(NodeTree, DeepTreesCopyCompareAndDestroyWithoutRecursion) {
    // A recursive copy, comparison or destructor would need at least 16 bytes of stack per level
    // (a return address and a frame pointer), 800 kB here: far past the 128 KiB stack the body
    // runs on.
    constexpr std::size_t depth = 50'000;
    run_on_small_stack(128 * 1024, [] {
        Node a = chain(depth);
        Node b = a;
        EXPECT_TRUE(a == b);
        node_at_path(b, std::vector<u32>(depth, 0)).children[0].size = 2;
        EXPECT_FALSE(a == b);
        b = a; // copy assignment over an existing deep tree
        EXPECT_TRUE(a == b);
        // Move-assigning a descendant into its own ancestor keeps the descendant alive long
        // enough.
        b = std::move(b.children[0]);
        EXPECT_EQ(b.name, "d");
        EXPECT_EQ(node_at_path(b, std::vector<u32>(depth - 1, 0)).children[0].name, "leaf");
    });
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

TEST(NodeTree, PathsAreBuiltFromTheNamesOnDiskAndStayInsideTheRoot) {
    Node t("/r", 3, true, 0, {Node("a\xEF\xBF\xBD", 1, false, 0), Node("b", 1, false, 0)});
    t.children[0].disk_name = std::make_unique<std::string>("a\xFF");
    EXPECT_EQ(node_path("/r", t, std::vector<u32>{0}), std::filesystem::path("/r/a\xFF"));
    EXPECT_EQ(node_path("/r", t, std::vector<u32>{1}), std::filesystem::path("/r/b"));
    EXPECT_EQ(node_path("/r", t, {}), std::filesystem::path("/r"));
    // Copies, moves and comparisons carry the bytes on disk.
    Node copy = t;
    EXPECT_EQ(on_disk_name(copy.children[0]), "a\xFF");
    EXPECT_TRUE(copy == t);
    copy.children[0].disk_name.reset();
    EXPECT_FALSE(copy == t);

    // A name that is not one path component (only a damaged or crafted tree has one).
    for (std::string bad : {std::string(".."), std::string("."), std::string(), std::string("x/y"),
                            std::string("/tmp/decoy"), std::string("x\0y", 3)}) {
        Node c = t;
        c.children[1].name = bad;
        EXPECT_EQ(node_path("/r", c, std::vector<u32>{1}), std::nullopt) << bad;
    }
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {{"/r", true},         {"/r/x/y", true},     {"/r//x/./y", true},
                 {"/r/../etc", false}, {"/r/x/../y", false}, {"/rx", false},
                 {"/", false},         {"/tmp/decoy", false}};
    for (const Case& c : cases) EXPECT_EQ(path_lies_inside(c.path, "/r"), c.inside) << c.path;
}

TEST(NodeTree, RemovalsKeepChildrenLargestFirstAndReportTheMoves) {
    auto f = [](const char* name, u64 size) { return Node(name, size, false, 0); };
    // /r: p (q (big 50, s 5), t 20), m 40, n 30
    Node q("q", 55, true, 0, {f("big", 50), f("s", 5)});
    Node p("p", 75, true, 0, {std::move(q), f("t", 20)});
    Node r("/r", 145, true, 0, {std::move(p), f("m", 40), f("n", 30)});
    Node git = r; // another tree of the same shape: its own sizes, the same moves
    git.children[0].children[0].children[0].size = 7;

    std::optional<Removal> rm = remove_node_at(r, IndexPath{0, 0, 0});
    ASSERT_TRUE(rm);
    // q (5) falls behind t (20); p (25) behind m (40) and n (30).
    EXPECT_EQ(*rm, (Removal{{0, 0, 0}, {2, 1}}));
    EXPECT_EQ(breadcrumb(r, rm->parent_after), "p/q");
    std::vector<std::string> order;
    for_each_node(r, [&](const Node& n, u32) { order.push_back(n.name); });
    EXPECT_EQ(order, (std::vector<std::string>{"/r", "m", "n", "p", "t", "q", "s"}));
    EXPECT_EQ(r.size, 95u);
    EXPECT_EQ(r.children[2].size, 25u);

    ASSERT_TRUE(apply_removal(git, *rm));
    std::vector<std::string> git_order;
    for_each_node(git, [&](const Node& n, u32) { git_order.push_back(n.name); });
    EXPECT_EQ(git_order, order);
    EXPECT_EQ(git.size, 138u); // 145 - 7

    EXPECT_FALSE(remove_node_at(r, IndexPath{9}));
    EXPECT_FALSE(remove_node_at(r, IndexPath{}));
    EXPECT_FALSE(apply_removal(r, Removal{{9}, {}}));
}

TEST(NodeTree, FollowingNamesFindsItemsAgainInAReorderedTree) {
    Node old_tree(
        "/r", 0, true, 0,
        {Node("docs", 0, true, 0, {Node("sub", 0, true, 0)}), Node("c.bin", 0, false, 0)});
    std::vector<std::string> names = names_along(old_tree, std::vector<u32>{0, 0});
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "sub"}));
    Node fresh("/r", 0, true, 0,
               {Node("c.bin", 0, false, 0), Node("docs", 0, true, 0, {Node("sub", 0, true, 0)})});
    EXPECT_EQ(follow_names(fresh, names, std::vector<u32>{0, 0}), (IndexPath{1, 0}));
    fresh.children[1].children.clear();
    EXPECT_EQ(follow_names(fresh, names), (IndexPath{1})); // as far as the names lead
    // Texts alike, bytes on disk not: the names on disk decide.
    Node alike("/r", 0, true, 0,
               {Node("a\xEF\xBF\xBD", 0, true, 0), Node("a\xEF\xBF\xBD", 0, true, 0)});
    alike.children[0].disk_name = std::make_unique<std::string>("a\xFF");
    EXPECT_EQ(follow_names(alike, std::vector<std::string>{"a\xEF\xBF\xBD"}, std::vector<u32>{0}),
              (IndexPath{1}));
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

TEST(NodeTree, FileCountCountsFilesOnly) {
    EXPECT_EQ(file_count(sample_tree()), 3u);
    EXPECT_EQ(file_count(Node("f", 5, false, 0)), 1u);
    Node hollow("h", 0, true, 0, {Node("e", 0, true, 0, {Node("e2", 0, true, 0)})});
    EXPECT_EQ(file_count(hollow), 0u);
}

TEST(SharedTree, AnEditCopiesOnlyWhileAnotherHolderReadsTheTree) {
    SharedTree view = share_tree(sample_tree());
    const Node* first = view.get();
    edit_tree(view).children[1].size = 11;
    EXPECT_EQ(view.get(), first) << "the only holder edits in place";

    SharedTree job = view; // handed to a job: a pointer, no copy
    EXPECT_EQ(job.get(), first);
    edit_tree(view).children[1].size = 12;
    EXPECT_NE(view.get(), first);
    EXPECT_EQ(job->children[1].size, 11u) << "the job keeps reading the tree it was given";
    EXPECT_EQ(view->children[1].size, 12u);
    EXPECT_EQ(view->children[0], job->children[0]);

    const Node* second = view.get();
    job.reset();
    edit_tree(view).children[1].size = 13;
    EXPECT_EQ(view.get(), second) << "once the job let go, no copy";
}

TEST(SharedTree, AJobLettingGoOnItsOwnThreadLeavesTheTreeToBeEditedInPlace) {
    SharedTree view = share_tree(chain(10'000));
    std::atomic<u64> nodes{0};
    std::thread job([tree = view, &nodes]() mutable {
        u64 n = 0;
        for_each_node(*tree, [&](const Node&, u32) { ++n; });
        nodes = n;
        tree.reset();
    });
    while (view.use_count() > 1) std::this_thread::yield();
    const Node* before = view.get();
    // The job's reads happen before this write (checked by the thread sanitizer build).
    edit_tree(view).children.clear();
    EXPECT_EQ(view.get(), before);
    job.join();
    EXPECT_EQ(nodes.load(), 10'002u);
}
