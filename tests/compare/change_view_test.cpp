// The comparison change view: entries and counters, the 400-entry cut, the stable order, and
// a chart tree whose index paths name the same items as the entries, and the one walk that
// makes them against the union tree it stands for.
#include "compare/change_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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

struct Counts {
    u64 only_a, only_b, differ, identical, only_a_bytes, only_b_bytes;
    bool operator==(const Counts&) const = default;
};
Counts counts(const CompareChanges& c) {
    return {c.only_a, c.only_b, c.differ, c.identical, c.only_a_bytes, c.only_b_bytes};
}

} // namespace

TEST(ChangeView, IdenticalFoldersHaveNoEntries) {
    Node a =
        folder("A", {folder("d", {file("x", 3), file("y", 4)}), file("z", 5), folder("e", {})});
    Node b = a;
    ChangeView v = diff_into_change_view(&a, &b, "root");
    EXPECT_TRUE(v.changes.entries.empty());
    EXPECT_EQ(counts(v.changes), (Counts{0, 0, 0, 3, 0, 0}));
    EXPECT_EQ(v.tree.kind, ChangeKind::Same);
    EXPECT_EQ(v.tree.name, "root");

    Node e1 = folder("A", {}), e2 = folder("B", {});
    EXPECT_EQ(counts(diff_into_change_view(&e1, &e2, "r").changes), (Counts{0, 0, 0, 0, 0, 0}));
}

TEST(ChangeView, EntriesAndCountersByKind) {
    std::vector<Node> many;
    for (int i = 0; i < 1000; ++i) many.push_back(file(fmt::format("f{}", i), 1));
    Node a = folder("A", {file("gone.txt", 70), file("edit.txt", 10), file("same.bin", 8),
                          folder("both", {file("deep.txt", 2)})});
    Node b = folder("B", {folder("new", std::move(many)), file("edit.txt", 12), file("same.bin", 8),
                          folder("both", {file("deep.txt", 3)})});
    ChangeView v = diff_into_change_view(&a, &b, "A vs B");
    // A folder only on side B is one item, whatever it holds.
    EXPECT_EQ(counts(v.changes), (Counts{1, 1, 2, 1, 70, 1000}));
    ASSERT_EQ(v.changes.entries.size(), 4u);
    // By the larger side, largest first.
    const std::vector<ChangeEntry>& e = v.changes.entries;
    EXPECT_EQ(e[0].path, "new");
    EXPECT_TRUE(e[0].is_dir);
    EXPECT_EQ(e[0].kind, ChangeKind::Added);
    EXPECT_EQ(e[0].size, 0u);
    EXPECT_EQ(e[0].delta, 1000);
    EXPECT_EQ(e[1].path, "gone.txt");
    EXPECT_EQ(e[1].kind, ChangeKind::Removed);
    EXPECT_EQ(e[1].size, 70u);
    EXPECT_EQ(e[1].delta, 0);
    EXPECT_EQ(e[2].path, "edit.txt");
    EXPECT_EQ(e[2].kind, ChangeKind::Modified);
    EXPECT_EQ(e[2].size, 10u);
    EXPECT_EQ(e[2].delta, 12);
    EXPECT_EQ(e[3].path, "both/deep.txt");
    EXPECT_FALSE(e[3].is_dir);

    // Every entry's index path leads to its item in the chart tree, with its kind and name.
    for (const ChangeEntry& entry : e) {
        const Node* n = try_node_at_path(v.tree, entry.index_path);
        ASSERT_NE(n, nullptr) << entry.path;
        EXPECT_EQ(breadcrumb(v.tree, entry.index_path), entry.path);
        EXPECT_EQ(n->kind, entry.kind);
        EXPECT_EQ(n->size, std::max(entry.size, static_cast<u64>(entry.delta)));
    }
    EXPECT_EQ(v.tree.kind, ChangeKind::Modified);
    EXPECT_EQ(v.tree.mtime, 0u);
}

TEST(ChangeView, FourHundredLargestKeptCountersCoverAll) {
    std::vector<Node> ka, kb;
    for (int i = 0; i < 500; ++i) {
        ka.push_back(file(fmt::format("f{:03}", i), 1000 + static_cast<u64>(i)));
        kb.push_back(file(fmt::format("f{:03}", i), 2000 + static_cast<u64>(i)));
    }
    Node a = folder("A", ka), b = folder("B", kb);
    ChangeView v = diff_into_change_view(&a, &b, "r");
    EXPECT_EQ(v.changes.differ, 500u);
    ASSERT_EQ(v.changes.entries.size(), 400u);
    EXPECT_EQ(v.changes.entries.front().delta, 2499);
    EXPECT_EQ(v.changes.entries.back().delta, 2100);

    // Exactly 400 are all kept.
    ka.resize(400), kb.resize(400);
    Node a4 = folder("A", ka), b4 = folder("B", kb);
    EXPECT_EQ(diff_into_change_view(&a4, &b4, "r").changes.entries.size(), 400u);
}

TEST(ChangeView, EqualKeysKeepTheirCollectionOrder) {
    // Both 50 at their larger side: "x" (only A, size 50) is collected before "y" (B: 50).
    Node a = folder("A", {file("x", 50), file("y", 10), file("s", 1)});
    Node b = folder("B", {file("y", 50), file("s", 2)});
    ChangeView v = diff_into_change_view(&a, &b, "r");
    ASSERT_EQ(v.changes.entries.size(), 3u);
    EXPECT_EQ(v.changes.entries[0].path, "x");
    EXPECT_EQ(v.changes.entries[1].path, "y");
    EXPECT_EQ(v.changes.entries[2].path, "s");
}

TEST(ChangeView, FileAgainstFolderCountsAsRemovedAndAdded) {
    // Both ways, and with the folder's total equal to the file's size: never identical, and the
    // folder's files are in the chart.
    struct Case {
        const char* name;
        Node a, b;
        Counts want;
    } cases[] = {
        {"file in A", folder("A", {file("x", 9)}),
         folder("B", {folder("x", {file("p", 4), file("q", 5)})}), {1, 1, 0, 0, 9, 9}},
        {"folder in A", folder("A", {folder("x", {file("p", 4)})}), folder("B", {file("x", 6)}),
         {1, 1, 0, 0, 4, 6}},
        {"empty folder in A", folder("A", {folder("x", {})}), folder("B", {file("x", 4)}),
         {1, 1, 0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        ChangeView v = diff_into_change_view(&c.a, &c.b, "r");
        EXPECT_EQ(counts(v.changes), c.want) << c.name;
        ASSERT_EQ(v.changes.entries.size(), 2u) << c.name;
        for (const ChangeEntry& e : v.changes.entries) {
            EXPECT_EQ(e.path, "x") << c.name;
            const Node& n = node_at_path(v.tree, e.index_path);
            EXPECT_EQ(n.kind, e.kind) << c.name;
            const Node& side = e.kind == ChangeKind::Removed ? c.a.children[0] : c.b.children[0];
            EXPECT_EQ(n.is_dir, side.is_dir) << c.name;
            EXPECT_EQ(n.children.size(), side.children.size()) << c.name;
        }
    }
}

TEST(ChangeView, UnreadableFoldersAreCountedApart) {
    auto unreadable = [](Node n) {
        n.unreadable = true;
        return n;
    };
    // Side B's "d" could not be read: side A's files in it are not "only in A", and nothing in
    // it is identical; the readable rest is compared as usual.
    Node a = folder("A", {folder("d", {file("f", 5), file("g", 6)}), file("same", 3),
                          folder("e", {file("h", 1)})});
    Node b = folder("B", {unreadable(folder("d", {})), file("same", 3),
                          unreadable(folder("e", {})), unreadable(folder("n", {}))});
    ChangeView v = diff_into_change_view(&a, &b, "r");
    EXPECT_EQ(counts(v.changes), (Counts{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(v.changes.unreadable_a, 0u);
    EXPECT_EQ(v.changes.unreadable_b, 3u);
    EXPECT_TRUE(v.changes.entries.empty());
    // A root that could not be read leaves nothing to compare.
    Node ra = unreadable(folder("A", {}));
    ChangeView root = diff_into_change_view(&ra, &b, "r");
    EXPECT_EQ(counts(root.changes), (Counts{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(root.changes.unreadable_a, 1u);
    EXPECT_EQ(root.changes.unreadable_b, 0u);
}

TEST(ChangeView, ChartTreeIsLargestFirstAtEveryLevel) {
    Node a = folder("A", {folder("p", {file("s", 1), file("t", 40)}), file("u", 2)});
    Node b = folder("B", {folder("p", {file("t", 3)}), file("u", 90), file("v", 5)});
    ChangeView v = diff_into_change_view(&a, &b, "r");
    for_each_node(v.tree, [](const Node& n, u32) {
        for (std::size_t i = 1; i < n.children.size(); ++i)
            EXPECT_GE(n.children[i - 1].size, n.children[i].size) << n.name;
    });
    EXPECT_EQ(v.tree.children[0].name, "u");
}

TEST(ChangeView, NamesAlikeOnlyAsTextStayTwoItemsAndKeepTheirBytes) {
    // "x\xFF" on disk shows as "x\uFFFD", which side B really has as its name.
    Node raw = Node("x\xEF\xBF\xBD", 5, false, 0);
    raw.disk_name = std::make_unique<std::string>("x\xFF");
    std::vector<Node> a_kids;
    a_kids.push_back(std::move(raw));
    Node a("A", 5, true, 0, std::move(a_kids));
    Node b("B", 5, true, 0, {Node("x\xEF\xBF\xBD", 5, false, 0)});
    ChangeView v = diff_into_change_view(&a, &b, "A", NameMatch::Exact);
    EXPECT_EQ(v.changes.only_a, 1u);
    EXPECT_EQ(v.changes.only_b, 1u);
    ASSERT_EQ(v.tree.children.size(), 2u);
    int with_bytes = 0;
    for (const Node& c : v.tree.children) {
        if (c.kind == ChangeKind::Removed) {
            EXPECT_EQ(on_disk_name(c), "x\xFF");
            ++with_bytes;
        } else {
            EXPECT_EQ(c.kind, ChangeKind::Added);
            EXPECT_FALSE(c.disk_name);
        }
    }
    EXPECT_EQ(with_bytes, 1);
}

namespace {

// A folder of random children: one- and two-letter names from a few letters (so names pair,
// repeat within a folder, differ only in case, and turn from file to folder), small sizes (so
// orders tie), a few folders that could not be read and a few names whose bytes are not text.
// `width` times as many children in each folder, as many of them folders as before, makes
// folders whose sub-folders hold hundreds of items between them.
Node random_folder(std::mt19937& rng, int depth, unsigned width = 1) {
    static const char letters[] = "abcdeA";
    Node f("", 0, true, 0);
    const unsigned n = rng() % ((depth == 0 ? 40 : 12) * width);
    for (unsigned i = 0; i < n; ++i) {
        std::string name(1, letters[rng() % 6]);
        if (rng() % 3 == 0) name += letters[rng() % 6];
        Node c = depth < 4 && rng() % (3 * width) == 0 ? random_folder(rng, depth + 1, width)
                                             : Node("", rng() % 5, false, 0);
        if (c.is_dir && rng() % 15 == 0) c.unreadable = true;
        c.name = name;
        if (rng() % 20 == 0) c.disk_name = std::make_unique<std::string>(name + "\xFF");
        f.size += c.size;
        f.children.push_back(std::move(c));
    }
    std::stable_sort(f.children.begin(), f.children.end(), comes_before);
    return f;
}

// The view as its parts make it: the union tree, its entries collected and sorted, its chart.
ChangeView view_from_union(const Node* a, const Node* b, NameMatch match) {
    DiffNode d = diff_trees(a, b, "r", match);
    ChangeView v;
    v.changes.unreadable_a = d.unreadable_a;
    v.changes.unreadable_b = d.unreadable_b;
    IndexPath index_path;
    collect_diff_changes(d, "", index_path, v.changes);
    auto key = [](const ChangeEntry& e) { return std::max(e.size, static_cast<u64>(e.delta)); };
    std::stable_sort(v.changes.entries.begin(), v.changes.entries.end(),
                     [&](const ChangeEntry& x, const ChangeEntry& y) { return key(x) > key(y); });
    if (v.changes.entries.size() > change_list_cap) v.changes.entries.resize(change_list_cap);
    v.tree = Node(d.name, d.size, d.is_dir, 0, chart_nodes_from_diff(std::move(d.children)), d.kind);
    return v;
}

} // namespace

TEST(ChangeView, TheOneWalkGivesWhatTheUnionTreeGives) {
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        // Every fiftieth pair of wide folders, whose sub-folders are walked in runs of several.
        const unsigned width = round % 50 == 9 ? 6 : 1;
        Node a = random_folder(rng, 0, width);
        Node b = round % 4 == 0 ? a : random_folder(rng, 0, width);
        if (round % 4 == 0 && !b.children.empty()) b.children[0].size += 1;
        if (round % 50 == 3) a.unreadable = true;
        if (round % 50 == 4) b = Node("x", 3, false, 0); // roots that are files
        if (round % 50 == 5) a = Node("x", 3, false, 0);
        const std::pair<const Node*, const Node*> sides[] = {{&a, &b}, {nullptr, &b}, {&a, nullptr}};
        for (auto [sa, sb] : sides)
            for (NameMatch match : {NameMatch::Exact, NameMatch::LowerCase}) {
                const ChangeView want = view_from_union(sa, sb, match);
                const ChangeView got = diff_into_change_view(sa, sb, "r", match);
                ASSERT_TRUE(got.tree == want.tree) << "round " << round;
                ASSERT_EQ(got.changes, want.changes) << "round " << round;
                if (!sa || !sb) continue;
                // Made of the two trees' own nodes, given up to it: the same view.
                Node ga = *sa, gb = *sb;
                const ChangeView merged =
                    diff_into_change_view(std::move(ga), std::move(gb), "r", match);
                ASSERT_TRUE(merged.tree == want.tree) << "round " << round;
                ASSERT_EQ(merged.changes, want.changes) << "round " << round;
            }
    }
}

TEST(ChangeView, TreesGivenUpKeepMarksTimesAndOddNamesOutOfTheView) {
    // Scanned nodes carry times, marks and names on disk that a chart node made afresh does not:
    // none of them may show through when the chart is made of the nodes themselves.
    auto scanned = [](u64 grown) {
        std::vector<Node> kids;
        kids.emplace_back("same.txt", 4, false, 1'600'000'000);
        kids.emplace_back("grown.txt", 4 + grown, false, 1'600'000'100);
        Node odd("odd", 2, false, 1'600'000'200);
        odd.disk_name = std::make_unique<std::string>();
        kids.push_back(std::move(odd));
        Node sub = folder("sub", {file("deep.txt", 9)});
        sub.mtime = 1'600'000'300;
        sub.kind = ChangeKind::Grew;
        kids.push_back(std::move(sub));
        Node root = folder("/side", std::move(kids));
        root.mtime = 1'600'000'300;
        root.disk_name = std::make_unique<std::string>("/side\xFF");
        return root;
    };
    const Node a = scanned(0), b = scanned(3);
    const ChangeView want = diff_into_change_view(&a, &b, "r");
    Node ga = a, gb = b;
    const ChangeView got = diff_into_change_view(std::move(ga), std::move(gb), "r");
    EXPECT_TRUE(got.tree == want.tree);
    EXPECT_EQ(got.changes, want.changes);
    for_each_node(got.tree, [](const Node& n, u32) {
        EXPECT_EQ(n.mtime, 0u) << n.name;
        EXPECT_FALSE(n.disk_name) << n.name;
    });
}
