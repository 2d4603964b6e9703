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

TEST(TreeDiff, FileAndFolderOfOneNameAreTwoItems) {
    // Whichever side holds the folder, and whatever the sizes: side A's item Removed with its
    // size, then side B's Added with its size and its whole content.
    struct Case {
        const char* name;
        Node a, b;
        bool a_is_dir;
    } cases[] = {
        {"folder in A", folder("A", {folder("x", {file("in", 5)})}), folder("B", {file("x", 5)}),
         true},
        {"empty folder in A", folder("A", {folder("x", {})}), folder("B", {file("x", 4)}), true},
        {"folder in B", folder("A", {file("x", 30)}),
         folder("B", {folder("x", {file("p", 20), file("q", 10)})}), false},
    };
    for (const Case& c : cases) {
        const DiffNode d = diff_trees(&c.a, &c.b, "r");
        EXPECT_EQ(d.kind, ChangeKind::Modified) << c.name;
        ASSERT_EQ(d.children.size(), 2u) << c.name;
        const Node& na = c.a.children[0];
        const Node& nb = c.b.children[0];
        // Largest first; equal sizes keep A's item first.
        const bool a_first = na.size >= nb.size;
        const DiffNode& ra = d.children[a_first ? 0 : 1];
        const DiffNode& ab = d.children[a_first ? 1 : 0];
        EXPECT_TRUE(all_of_kind(ra, ChangeKind::Removed)) << c.name;
        EXPECT_EQ(ra.is_dir, c.a_is_dir) << c.name;
        EXPECT_EQ(ra.size_a, na.size) << c.name;
        EXPECT_EQ(ra.size_b, 0u) << c.name;
        EXPECT_TRUE(all_of_kind(ab, ChangeKind::Added)) << c.name;
        EXPECT_EQ(ab.is_dir, !c.a_is_dir) << c.name;
        EXPECT_EQ(ab.size_b, nb.size) << c.name;
        EXPECT_EQ(ab.size_a, 0u) << c.name;
        EXPECT_EQ(ab.children.size(), nb.children.size()) << c.name;
        EXPECT_EQ(d.size, na.size + nb.size) << c.name;
    }
}

TEST(TreeDiff, AnUnreadableItemIsNotCompared) {
    // Whichever side could not be read, nothing below the item is compared: it has no children,
    // is Same, and its parent is Same when nothing else differs.
    auto unreadable = [](Node n) {
        n.unreadable = true;
        return n;
    };
    struct Case {
        const char* name;
        Node a, b;
        bool on_a, on_b;
    } cases[] = {
        {"side B", folder("A", {folder("d", {file("f", 5)})}),
         folder("B", {unreadable(folder("d", {}))}), false, true},
        {"side A", folder("A", {unreadable(folder("d", {file("half", 2)}))}),
         folder("B", {folder("d", {file("f", 5)})}), true, false},
        {"only side", folder("A", {unreadable(folder("d", {}))}), folder("B", {}), true, false},
    };
    for (const Case& c : cases) {
        const DiffNode d = diff_trees(&c.a, &c.b, "r");
        ASSERT_EQ(d.children.size(), 1u) << c.name;
        const DiffNode& x = d.children[0];
        EXPECT_EQ(x.kind, ChangeKind::Same) << c.name;
        EXPECT_TRUE(x.children.empty()) << c.name;
        EXPECT_EQ(x.unreadable_a, c.on_a) << c.name;
        EXPECT_EQ(x.unreadable_b, c.on_b) << c.name;
        EXPECT_EQ(d.kind, ChangeKind::Same) << c.name;
    }
    Node a = unreadable(folder("A", {}));
    Node b = folder("B", {file("f", 1)});
    const DiffNode root = diff_trees(&a, &b, "r");
    EXPECT_TRUE(root.unreadable_a);
    EXPECT_TRUE(root.children.empty());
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
