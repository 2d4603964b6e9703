// What changed: marks in the new tree, the kept entries and the counts over all changes.
#include "scan/what_changed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>

using namespace twk;

namespace {

Node F(std::string name, u64 size, u64 mtime = 100) {
    return Node(std::move(name), size, false, mtime);
}

// A folder with its invariants: size is the sum, mtime the newest, children largest first.
Node D(std::string name, std::vector<Node> kids) {
    // Expected index paths depend on this order, and the name breaks ties so that equal sizes sort
    // the same way in both trees.
    std::sort(kids.begin(), kids.end(), [](const Node& a, const Node& b) {
        return a.size != b.size ? a.size > b.size : a.name < b.name;
    });
    u64 size = 0, mtime = 0;
    for (const Node& k : kids) {
        size += k.size;
        mtime = std::max(mtime, k.mtime);
    }
    return Node(std::move(name), size, true, mtime, std::move(kids));
}

// Follows child names down from the root, taking the first match at each level; an empty path
// gives the root itself. The result points into the given tree, so the tree has to outlive it.
const Node& at(const Node& root, std::string_view slash_path) {
    const Node* n = &root;
    std::size_t from = 0;
    while (from < slash_path.size()) {
        // The last name has no slash after it: find returns npos, which min cuts to the length. In
        // "a/b/f" the names end at 1, 3 and 5, and from = 6 then ends the loop.
        std::size_t end = std::min(slash_path.find('/', from), slash_path.size());
        std::string_view name = slash_path.substr(from, end - from);
        auto it = std::find_if(n->children.begin(), n->children.end(),
                               [&](const Node& c) { return c.name == name; });
        if (it == n->children.end()) throw std::runtime_error("no such node");
        n = &*it;
        from = end + 1;
    }
    return *n;
}

// Roots that are not folders on disk, so no ignore file is ever found.
constexpr std::string_view root_text = "/nonexistent/what-changed-root";

} // namespace

TEST(WhatChanged, IdenticalTreesGiveNothing) {
    Node old = D("/r", {D("a", {F("x", 10), F("y", 5, 0)}), F("z", 3)});
    Node now = old;
    ChangeList list = changes_with_ignore_flags(old, now, 1234, root_text);
    ChangeList nothing;
    nothing.baseline_at = 1234;
    EXPECT_EQ(list, nothing);
    for_each_node(now, [](const Node& n, u32) { EXPECT_EQ(n.kind, ChangeKind::Same) << n.name; });
}

TEST(WhatChanged, AGrownFileIsOneEntryAndMarksItsFolders) {
    Node old = D("/r", {D("a", {D("b", {F("f", 100)}), F("g", 1)}), F("h", 7)});
    Node now = D("/r", {D("a", {D("b", {F("f", 150)}), F("g", 1)}), F("h", 7)});
    ChangeList list = changes_with_ignore_flags(old, now, 9, root_text);
    ASSERT_EQ(list.entries.size(), 1u);
    const ChangeEntry& e = list.entries[0];
    // {0, 0, 0} follows the sorted new tree: a (151) before h, b (150) before g, then f. The size
    // is the new one and the delta is 150 - 100.
    EXPECT_EQ(e, (ChangeEntry{"a/b/f", {0, 0, 0}, 150, 50, false, false, ChangeKind::Grew}));
    EXPECT_EQ(&node_at_path(now, e.index_path), &at(now, "a/b/f"));
    EXPECT_EQ(list.changed, 1u);
    EXPECT_EQ(list.grown_bytes, 50u);
    EXPECT_EQ(list.shrunk_bytes, 0u);
    EXPECT_EQ(at(now, "a").kind, ChangeKind::Grew);
    EXPECT_EQ(at(now, "a/b").kind, ChangeKind::Grew);
    EXPECT_EQ(at(now, "a/g").kind, ChangeKind::Same);
    EXPECT_EQ(now.kind, ChangeKind::Same); // the root is never marked
}

TEST(WhatChanged, AddedAndRemovedFoldersCountOnceWithTheirTotal) {
    std::vector<Node> many;
    for (int i = 0; i < 1000; ++i) many.push_back(F(fmt::format("f{}", i), 2));
    Node old = D("/r", {D("gone", {F("p", 30), D("q", {F("r", 12)})}), F("keep", 1)});
    Node now = D("/r", {D("new", std::move(many)), F("keep", 1)});
    ChangeList list = changes_with_ignore_flags(old, now, 9, root_text);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0],
              (ChangeEntry{"new", {0}, 2000, 2000, true, false, ChangeKind::Added}));
    // 30 + 12 bytes go as one entry. The index path is empty because the folder has no place in
    // the new tree.
    EXPECT_EQ(list.entries[1],
              (ChangeEntry{"gone", {}, 42, -42, true, false, ChangeKind::Removed}));
    EXPECT_EQ(list.added, 1u);
    EXPECT_EQ(list.removed, 1u);
    EXPECT_EQ(list.changed, 0u);
    EXPECT_EQ(list.grown_bytes, 2000u);
    EXPECT_EQ(list.shrunk_bytes, 42u);
    // Marks reach the files inside too, though the list has a single entry for the folder.
    for_each_node(at(now, "new"), [](const Node& n, u32) { EXPECT_EQ(n.kind, ChangeKind::Added); });
}

TEST(WhatChanged, EqualSizesCompareTimesOnlyWhenTheBaselineKnowsThem) {
    struct Row {
        u64 old_mtime, new_mtime;
        ChangeKind kind;
    };
    // A baseline time of 0 means unknown and is not compared. A 0 in the new tree is compared, so
    // 500 to 0 is Modified.
    for (Row r : {Row{0, 500, ChangeKind::Same}, Row{500, 0, ChangeKind::Modified},
                  Row{500, 500, ChangeKind::Same}, Row{500, 501, ChangeKind::Modified}}) {
        Node old = D("/r", {F("f", 10, r.old_mtime)});
        Node now = D("/r", {F("f", 10, r.new_mtime)});
        ChangeList list = changes_with_ignore_flags(old, now, 1, root_text);
        EXPECT_EQ(now.children[0].kind, r.kind) << r.old_mtime << " " << r.new_mtime;
        if (r.kind == ChangeKind::Modified) {
            ASSERT_EQ(list.entries.size(), 1u);
            // A change of time alone has delta 0 but still takes an entry and counts as changed.
            EXPECT_EQ(list.entries[0].delta, 0);
            EXPECT_EQ(list.changed, 1u);
        } else {
            EXPECT_TRUE(list.entries.empty());
        }
    }
}

TEST(WhatChanged, RenamesByCaseAndKindSwapsAreRemovedPlusAdded) {
    // x and y keep their sizes (5 and 6) while swapping file for folder, so the kind alone has to
    // split each into a removal and an addition. With Readme this makes three of each.
    Node old = D("/r", {F("Readme", 4), F("x", 5), D("y", {F("in", 6)})});
    Node now = D("/r", {F("README", 4), D("x", {F("in", 5)}), F("y", 6)});
    ChangeList list = changes_with_ignore_flags(old, now, 1, root_text);
    EXPECT_EQ(list.added, 3u);
    EXPECT_EQ(list.removed, 3u);
    EXPECT_EQ(list.entries.size(), 6u);
    EXPECT_EQ(at(now, "x/in").kind, ChangeKind::Added);
    for (const ChangeEntry& e : list.entries)
        EXPECT_EQ(e.index_path.empty(), e.kind == ChangeKind::Removed) << e.path;
}

TEST(WhatChanged, KeepsTheLargestFourHundredAndCountsAll) {
    std::vector<Node> before, after;
    for (int i = 0; i < 401; ++i) {
        before.push_back(F(fmt::format("f{}", i), 1000));
        after.push_back(F(fmt::format("f{}", i), 1000 + 1 + static_cast<u64>(i)));
    }
    Node old = D("/r", std::move(before));
    Node now = D("/r", std::move(after));
    ChangeList list = changes_with_ignore_flags(old, now, 1, root_text);
    EXPECT_EQ(list.changed, 401u);
    ASSERT_EQ(list.entries.size(), change_list_cap);
    EXPECT_EQ(list.entries.front().delta, 401);
    EXPECT_EQ(list.entries.back().delta, 2); // the smallest change (+1) is dropped
    // 1 + 2 + ... + 401 = 80601, which includes the dropped entry.
    EXPECT_EQ(list.grown_bytes, 401u * 402u / 2u);
}

TEST(WhatChanged, TrimmingOnTheWayKeepsTheOrderOfASingleStableSort) {
    // Many equal magnitudes across folders, far more than the cap: the capped walk must keep
    // exactly the entries a full list would, in the same walk order among equals.
    std::vector<Node> old_dirs, new_dirs;
    for (int d = 0; d < 30; ++d) {
        std::vector<Node> o, n;
        for (int f = 0; f < 200; ++f) {
            u64 base = 50;
            o.push_back(F(fmt::format("f{}", f), base));
            // Growth cycles through 1 to 5 bytes, so each value occurs 40 times per folder and
            // 1200 times overall. The cap of 400 then falls inside the ties at 5, where only the
            // walk order decides.
            n.push_back(F(fmt::format("f{}", f), base + static_cast<u64>((f * 7 + d) % 5) + 1));
        }
        old_dirs.push_back(D(fmt::format("d{}", d), std::move(o)));
        new_dirs.push_back(D(fmt::format("d{}", d), std::move(n)));
    }
    Node old = D("/r", old_dirs);
    // Each folder gains 40 x 15 = 600 bytes and ends at 10600, so the folders all tie and their
    // names set the order.
    Node now = D("/r", new_dirs);
    // Comparing writes marks into the new tree, so each of the two runs gets its own copy.
    Node now2 = now;

    ChangeList capped = changes_with_ignore_flags(old, now, 1, root_text);
    ChangeList full;
    IndexPath stack;
    // Called directly, the walk trims nothing: all 6000 entries stay in walk order, which the
    // stable sort below keeps among equal magnitudes.
    diff_against_baseline(old, now2, std::nullopt, stack, full);
    ASSERT_EQ(full.entries.size(), 6000u);
    std::stable_sort(full.entries.begin(), full.entries.end(), [](const auto& a, const auto& b) {
        return std::abs(a.delta) > std::abs(b.delta);
    });
    full.entries.resize(change_list_cap);
    EXPECT_EQ(capped.entries, full.entries);
    EXPECT_EQ(capped.changed, full.changed);
    EXPECT_EQ(capped.grown_bytes, full.grown_bytes);
}

TEST(WhatChanged, ClearMarksResetsTheWholeTree) {
    Node old = D("/r", {F("a", 1)});
    Node now = D("/r", {D("n", {F("b", 2)}), F("a", 3)});
    (void)changes_with_ignore_flags(old, now, 1, root_text);
    EXPECT_EQ(at(now, "n/b").kind, ChangeKind::Added);
    now.clear_marks();
    for_each_node(now, [](const Node& n, u32) { EXPECT_EQ(n.kind, ChangeKind::Same); });
}

TEST(WhatChanged, DamagedSizesSaturateInsteadOfOverflowing) {
    Node old = D("/r", {F("f", 0)});
    Node now = D("/r", {F("f", ~u64{0})});
    ChangeList list = changes_with_ignore_flags(old, now, 1, root_text);
    ASSERT_EQ(list.entries.size(), 1u);
    // 2^64 - 1 doesn't fit a signed 64-bit delta, so it stops at 2^63 - 1.
    EXPECT_EQ(list.entries[0].delta, std::numeric_limits<i64>::max());
}

TEST(WhatChanged, NamesAlikeAsTextArePairedOffSoAnUnchangedRescanShowsNothing) {
    // Two files show as "a" and U+FFFD: one's bytes on disk really are that, the other's are
    // "a\xFF". The snapshot keeps the text of both; the fresh scan also knows the bytes.
    const std::string text = "a\xEF\xBF\xBD";
    Node baseline = D("/r", {F(text, 20), F(text, 10), D(text, {F("x", 5)})});
    Node fresh = baseline;
    // Sorting by size put the 10-byte file at index 1. Only the fresh tree gets disk bytes, as the
    // baseline knows just the text. Pairing this file with the 20-byte one would show a change of
    // 10 bytes.
    fresh.children[1].disk_name = std::make_unique<std::string>("a\xFF");
    ChangeList list = changes_with_ignore_flags(baseline, fresh, 1, root_text);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(list.added + list.changed + list.removed, 0u);
    for_each_node(fresh, [](const Node& n, u32) { EXPECT_EQ(n.kind, ChangeKind::Same); });

    // Many alike names in a folder large enough to be indexed pair off the same way.
    std::vector<Node> many;
    // Odd i give files of distinct sizes, 101 to 139, so a wrong pairing would show as a size
    // change. The 20 folders are identical, so it doesn't matter which of them pair up.
    for (int i = 0; i < 40; ++i) many.push_back(i % 2 ? F(text, 100 + i) : D(text, {F("y", 1)}));
    Node big_old = D("/r", std::move(many));
    Node big_new = big_old;
    EXPECT_TRUE(changes_with_ignore_flags(big_old, big_new, 1, root_text).entries.empty());
}
