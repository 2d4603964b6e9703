// The tree diff: pairing of names under both policies, kinds and sizes of files and folders,
// and the order of children.
#include "compare/tree_diff.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace twk;

namespace {

Node file(std::string name, u64 size) {
    return Node(std::move(name), size, false, 0);
}

Node folder(std::string name, std::vector<Node> children) {
    u64 size = 0;
    for (const Node& c : children) size += c.size;
    return Node(std::move(name), size, true, 0, std::move(children));
}

std::vector<std::string> names(const DiffNode& d) {
    std::vector<std::string> out;
    for (const DiffNode& c : d.children) out.push_back(c.name);
    return out;
}

// Every node of a subtree has the kind.
bool all_of_kind(const DiffNode& d, ChangeKind kind) {
    if (d.kind != kind) return false;
    for (const DiffNode& c : d.children)
        if (!all_of_kind(c, kind)) return false;
    return true;
}

} // namespace

TEST(TreeDiff, NamesPairByTheHostsRuleOrByLowerCase) {
    struct Case {
        const char* a;
        const char* b;
        bool paired_exact;
        bool paired_folded;
    } cases[] = {
        {"Readme.md", "README.MD", false, true},
        {"straße.txt", "STRASSE.TXT", false, false}, // ß stays ß, SS becomes ss
        {"\u212aelvin", "Kelvin", false, true},      // the Kelvin sign lower-cases to k
        {"\u212aelvin", "kelvin", false, true},
        // The final capital sigma lower-cases to the final form ς, not σ.
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", false, true},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", false, false},
        // A capital I with a dot above becomes i and a combining dot, not a plain i.
        {"\u0130d", "i\u0307d", false, true},
        {"\u0130d", "id", false, false},
        {"same.txt", "same.txt", true, true},
    };
    for (const Case& c : cases) {
        Node a = folder("A", {file(c.a, 10)});
        Node b = folder("B", {file(c.b, 10)});
        for (NameMatch m : {NameMatch::Exact, NameMatch::LowerCase}) {
            bool want = m == NameMatch::Exact ? c.paired_exact : c.paired_folded;
            DiffNode d = diff_trees(&a, &b, "root", m);
            ASSERT_EQ(d.children.size(), want ? 1u : 2u) << c.a << " / " << c.b;
            if (want) {
                EXPECT_EQ(d.children[0].name, c.b) << "side B's spelling";
                EXPECT_EQ(d.children[0].kind, ChangeKind::Same);
                EXPECT_EQ(d.kind, ChangeKind::Same);
            } else {
                EXPECT_EQ(d.children[0].kind, ChangeKind::Removed);
                EXPECT_EQ(d.children[1].kind, ChangeKind::Added);
            }
        }
    }
    EXPECT_EQ(name_match_key("Readme.MD", NameMatch::LowerCase), "readme.md");
    EXPECT_EQ(name_match_key("Readme.MD", NameMatch::Exact), "Readme.MD");
}

TEST(TreeDiff, FilesCompareBySizeOnly) {
    struct Case {
        std::optional<u64> a, b;
        ChangeKind kind;
        u64 size, size_a, size_b;
    } cases[] = {
        {100, 100, ChangeKind::Same, 100, 100, 100}, // contents are not read
        {100, 101, ChangeKind::Modified, 101, 100, 101},
        {101, 100, ChangeKind::Modified, 101, 101, 100},
        {7, std::nullopt, ChangeKind::Removed, 7, 7, 0},
        {std::nullopt, 9, ChangeKind::Added, 9, 0, 9},
        {0, 0, ChangeKind::Same, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Node> ka, kb;
        if (c.a) ka.push_back(file("f", *c.a));
        if (c.b) kb.push_back(file("f", *c.b));
        Node a = folder("A", ka), b = folder("B", kb);
        DiffNode d = diff_trees(&a, &b, "root");
        ASSERT_EQ(d.children.size(), 1u);
        const DiffNode& f = d.children[0];
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.size_a, c.size_a);
        EXPECT_EQ(f.size_b, c.size_b);
        EXPECT_FALSE(f.is_dir);
        EXPECT_EQ(d.kind, c.kind == ChangeKind::Same ? ChangeKind::Same : ChangeKind::Modified);
    }
}

TEST(TreeDiff, FileAgainstFolderFollowsSideA) {
    // A folder on side A against a file on side B: a folder node whose content is all Removed.
    {
        Node a = folder("A", {folder("x", {file("in", 5)})});
        Node b = folder("B", {file("x", 5)});
        const DiffNode x = diff_trees(&a, &b, "r").children.at(0);
        EXPECT_TRUE(x.is_dir);
        EXPECT_EQ(x.kind, ChangeKind::Modified);
        EXPECT_EQ(x.size_a, 5u);
        EXPECT_EQ(x.size_b, 5u);
        ASSERT_EQ(x.children.size(), 1u);
        EXPECT_EQ(x.children[0].kind, ChangeKind::Removed);
    }
    {
        Node a = folder("A", {folder("x", {})});
        Node b = folder("B", {file("x", 3)});
        const DiffNode x = diff_trees(&a, &b, "r").children.at(0);
        EXPECT_TRUE(x.is_dir);
        EXPECT_EQ(x.kind, ChangeKind::Same);
        EXPECT_EQ(x.size, 0u);
        EXPECT_EQ(x.size_a, 0u);
        EXPECT_EQ(x.size_b, 3u);
        EXPECT_TRUE(x.children.empty());
    }
    // A file on side A against a folder: a file node compared with the folder's total.
    for (u64 total : {u64{30}, u64{31}}) {
        Node a = folder("A", {file("x", 30)});
        Node b = folder("B", {folder("x", {file("p", total - 10), file("q", 10)})});
        const DiffNode x = diff_trees(&a, &b, "r").children.at(0);
        EXPECT_FALSE(x.is_dir);
        EXPECT_TRUE(x.children.empty());
        EXPECT_EQ(x.kind, total == 30 ? ChangeKind::Same : ChangeKind::Modified);
        EXPECT_EQ(x.size, total);
    }
}

TEST(TreeDiff, OneSidedFoldersCarryTheirWholeSubtree) {
    Node deep = folder("only", {folder("sub", {file("a", 4), file("b", 6)}), file("c", 1)});
    Node with = folder("S", {deep});
    Node without = folder("S", {});
    DiffNode added = diff_trees(&without, &with, "r");
    ASSERT_EQ(added.children.size(), 1u);
    EXPECT_TRUE(all_of_kind(added.children[0], ChangeKind::Added));
    EXPECT_EQ(added.children[0].size, 11u);
    EXPECT_EQ(added.children[0].size_a, 0u);
    EXPECT_EQ(added.children[0].children.at(0).children.size(), 2u);

    DiffNode removed = diff_trees(&with, &without, "r");
    EXPECT_TRUE(all_of_kind(removed.children.at(0), ChangeKind::Removed));
    EXPECT_EQ(removed.children[0].size_b, 0u);

    // Only one side given at all.
    DiffNode alone = diff_trees(nullptr, &with, "r");
    EXPECT_TRUE(all_of_kind(alone, ChangeKind::Added));
    EXPECT_EQ(alone.size, 11u);
}

TEST(TreeDiff, TwoChildrenOfOneKeyLeaveOnlyTheLaterOne) {
    // Under folding, "Notes" and "notes" of one side share a key; the later one is compared.
    Node a = folder("A", {file("Notes", 5), file("notes", 9)});
    Node b = folder("B", {file("NOTES", 9)});
    DiffNode folded = diff_trees(&a, &b, "r", NameMatch::LowerCase);
    ASSERT_EQ(folded.children.size(), 1u);
    EXPECT_EQ(folded.children[0].name, "NOTES");
    EXPECT_EQ(folded.children[0].kind, ChangeKind::Same);
    EXPECT_EQ(folded.children[0].size_a, 9u);

    // By exact names the two siblings are two items, as they are two files on disk.
    DiffNode exact = diff_trees(&a, &b, "r", NameMatch::Exact);
    EXPECT_EQ(names(exact), (std::vector<std::string>{"notes", "NOTES", "Notes"}));
}

TEST(TreeDiff, ChildrenLargestFirstAndTiesInKeyOrder) {
    // Keys: A's order (m, a, z), then B-only ones in B's order (q, b).
    Node a = folder("A", {file("m", 5), file("a", 5), file("z", 1)});
    Node b = folder("B", {file("q", 5), file("z", 50), file("b", 5), file("a", 5)});
    DiffNode d = diff_trees(&a, &b, "r");
    EXPECT_EQ(names(d), (std::vector<std::string>{"z", "m", "a", "q", "b"}));
    EXPECT_EQ(d.size, 50u + 5 + 5 + 5 + 5);
    EXPECT_EQ(d.size_a, 11u);
    EXPECT_EQ(d.size_b, 65u);

    // Every level of a deep diff is largest first.
    Node big_a = folder("A", {folder("d1", {file("x", 1), file("y", 20)}), file("k", 3)});
    Node big_b = folder("B", {folder("d1", {file("w", 7)}), file("k", 30)});
    DiffNode deep = diff_trees(&big_a, &big_b, "r");
    std::vector<const DiffNode*> stack{&deep};
    while (!stack.empty()) {
        const DiffNode* n = stack.back();
        stack.pop_back();
        for (std::size_t i = 1; i < n->children.size(); ++i)
            EXPECT_GE(n->children[i - 1].size, n->children[i].size) << n->name;
        for (const DiffNode& c : n->children) stack.push_back(&c);
    }
}

TEST(TreeDiff, EmptyFoldersAreSame) {
    Node a = folder("A", {}), b = folder("B", {});
    DiffNode d = diff_trees(&a, &b, "root");
    EXPECT_EQ(d.name, "root");
    EXPECT_TRUE(d.is_dir);
    EXPECT_EQ(d.kind, ChangeKind::Same);
    EXPECT_EQ(d.size, 0u);
    EXPECT_TRUE(d.children.empty());
}
