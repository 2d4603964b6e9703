// Old & big: which files the search finds, the kept list and its texts, and the panel.
#include "core/text.hpp"
#include "scan/old_big.hpp"
#include "support/ui_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace twk;
using namespace twk::test;

namespace {

constexpr u64 mib = 1'048'576;
constexpr u64 big = old_big_min_bytes;
constexpr u64 now = 2'000'000'000;
// Works out to 1'968'464'000, as the minimum age is the 31'536'000 seconds that the cutoff test
// below pins down.
constexpr u64 cutoff = now - old_big_min_age;

Node file(std::string name, u64 size, u64 mtime) {
    return Node(std::move(name), size, false, mtime);
}

// Sums the direct children before they are moved away, so nested calls give every level its full
// total. The search skips folders by their size, so a total that is too low would hide the files
// below.
Node folder(std::string name, std::vector<Node> children) {
    u64 size = 0;
    for (const Node& c : children) size += c.size;
    return Node(std::move(name), size, true, 0, std::move(children));
}

// Starts the search at the root with an empty path, and checks that each index pushed on the way
// down is popped again.
std::vector<OldBigItem> collect(const Node& root, u64 at_cutoff) {
    std::vector<OldBigItem> out;
    IndexPath path;
    collect_old_and_big(root, path, at_cutoff, out);
    EXPECT_TRUE(path.empty()) << "the path stack is restored";
    return out;
}

} // namespace

// Each failing case breaks one condition only. The age test is strict: a write at cutoff - 1
// counts and one at the cutoff does not. A time of 0 means unknown, so it is left out although it
// is below the cutoff.
TEST(OldBig, QualifiesBySizeAndKnownLastWriteBeforeTheCutoff) {
    struct Case {
        const char* what;
        u64 size, mtime;
        bool listed;
    } cases[] = {
        {"exactly 100 MiB, one second past the cutoff", big, cutoff - 1, true},
        {"written at exactly the cutoff", big, cutoff, false},
        {"written after the cutoff", 5 * big, now, false},
        {"one byte short", big - 1, 1, false},
        {"unknown last write", 5 * big, 0, false},
        {"very old and very big", 50 * big, 1, true},
    };
    for (const Case& c : cases) {
        Node root = folder("/r", {file("f", c.size, c.mtime)});
        std::vector<OldBigItem> found = collect(root, cutoff);
        EXPECT_EQ(found.size(), c.listed ? 1u : 0u) << c.what;
        // A failed EXPECT does not end the test, so the emptiness check keeps found[0] from being
        // read out of range.
        if (c.listed && !found.empty()) {
            EXPECT_EQ(found[0], (OldBigItem{{0}, c.size, c.mtime})) << c.what;
        }
    }
    // With a cutoff of 0 nothing is old enough.
    EXPECT_TRUE(collect(folder("/r", {file("f", big, 1)}), 0).empty());
}

TEST(OldBig, EntersOnlyBigFoldersAndRecordsPathsFromTheRoot) {
    // A 99 MiB folder is never entered; a file inside that claims more proves it.
    Node small("small", 99 * mib, true, 0, {file("odd.bin", 2 * big, 1)});
    // young.iso is large enough and fails on its age alone, so inner, 4 * big in all, yields just
    // a.iso.
    Node inner = folder("inner", {file("a.iso", 3 * big, 10), file("young.iso", big, now)});
    Node outer = folder("outer", {std::move(inner), file("b.iso", big, 20)});
    Node root = folder("/r", {std::move(outer), std::move(small), file("c.iso", 2 * big, 30)});
    std::vector<OldBigItem> found = collect(root, cutoff);
    // Results come in tree order, not by size: a.iso inside outer/inner is met before b.iso beside
    // that folder, giving 3, 1 and 2 times big.
    std::vector<OldBigItem> expected = {
        {{0, 0, 0}, 3 * big, 10},
        {{0, 1}, big, 20},
        {{2}, 2 * big, 30},
    };
    EXPECT_EQ(found, expected);

    // Starting below the root keeps the prefix in every path.
    std::vector<OldBigItem> below;
    // The caller passes the position of the start folder. The search appends to it and must hand
    // it back unchanged.
    IndexPath path{0};
    collect_old_and_big(root.children[0], path, cutoff, below);
    EXPECT_EQ(path, (IndexPath{0}));
    ASSERT_EQ(below.size(), 2u);
    EXPECT_EQ(below[0].path, (IndexPath{0, 0, 0}));
}

TEST(OldBig, DeepChainOfBigFoldersNeedsNoDeepStack) {
    constexpr std::size_t depth = 50'000;
    Node chain = file("deep.iso", big, 1);
    for (std::size_t i = 0; i < depth; ++i) {
        // Each level claims the full size, as a smaller one would stop the search before it
        // reached the file.
        Node up("d", big, true, 0);
        up.children.push_back(std::move(chain));
        chain = std::move(up);
    }
    std::vector<OldBigItem> found = collect(chain, cutoff);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, IndexPath(depth, 0));
}

// One second short of a year must give 0: plain unsigned subtraction would wrap to a huge cutoff
// and make every file with a known time look old.
TEST(OldBig, CutoffIsAYearBeforeNowOrZero) {
    struct Case {
        u64 now, cutoff;
    } cases[] = {{0, 0}, {31'535'999, 0}, {31'536'000, 0}, {31'536'001, 1}, {now, cutoff}};
    for (const Case& c : cases) EXPECT_EQ(old_big_cutoff(c.now), c.cutoff) << c.now;
}

TEST(OldBig, KeepsTheLargestTwoHundredAndSumsOnlyThem) {
    std::vector<OldBigItem> found;
    // Sizes rise with i, the reverse of the wanted order. The 200 largest are i = 50 to 249, so
    // the smallest one kept is big + 50.
    for (u32 i = 0; i < 250; ++i) found.push_back({{i}, big + i, 1});
    OldBigList list = keep_largest_old_and_big(found);
    ASSERT_EQ(list.items.size(), 200u);
    EXPECT_EQ(list.items.front().size, big + 249);
    EXPECT_EQ(list.items.back().size, big + 50);
    EXPECT_TRUE(
        std::is_sorted(list.items.begin(), list.items.end(),
                       [](const OldBigItem& a, const OldBigItem& b) { return a.size > b.size; }));
    u64 expected = 0;
    for (u64 i = 50; i < 250; ++i) expected += big + i;
    EXPECT_EQ(list.total, expected);
    EXPECT_EQ(old_big_summary(list),
              fmt::format("200 files \u2265 100 MB untouched 1y+  \u00b7  {} reclaimable",
                          size_text(expected)));
}

TEST(OldBig, ListOfTheViewedFolder) {
    Node root = folder("/r", {folder("a", {file("x.iso", 2 * big, 5)}), file("y.iso", 3 * big, 5)});
    OldBigList all = old_and_big_list(root, {}, now);
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_EQ(all.items[0].path, (IndexPath{1})); // largest first, not tree order
    EXPECT_EQ(all.total, 5 * big);
    // The folder is chosen by its index path, yet the paths returned still count from the tree's
    // root: {0, 0}, not {0}.
    OldBigList inside = old_and_big_list(root, {0}, now);
    ASSERT_EQ(inside.items.size(), 1u);
    EXPECT_EQ(inside.items[0].path, (IndexPath{0, 0}));
    EXPECT_EQ(old_and_big_list(root, {7}, now), OldBigList{}); // stale path
    EXPECT_EQ(old_and_big_list(root, {}, 1000), OldBigList{}); // a clock near 1970
    EXPECT_EQ(old_big_summary(OldBigList{}),
              "0 files \u2265 100 MB untouched 1y+  \u00b7  0 B reclaimable");
}

TEST(OldBig, RowTexts) {
    Node root = folder("/r", {folder("docs", {folder("sub", {file("big.iso", big, 1)})})});
    const u64 day = 86'400;
    // Size and age come from the item, not from the node its path leads to, so one tree serves all
    // rows. Units are binary: 123'456'789'012 / 1'073'741'824 is about 114.98. 400 days / 365
    // rounds to 1.1 years. Sizes are padded to 9 characters and ages to 10, so the columns line
    // up.
    struct Case {
        u64 size, age_seconds;
        OldBigRowText text;
    } cases[] = {
        {big, 400 * day, {"   100 MB", "1.1 yr ago", "docs/sub/big.iso"}},
        {big + big / 2, 10 * day, {"   150 MB", "  10 d ago", "docs/sub/big.iso"}},
        {123'456'789'012, 90 * day, {"114.98 GB", "  3 mo ago", "docs/sub/big.iso"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(old_big_row_text(root, {{0, 0, 0}, c.size, now - c.age_seconds}, now), c.text);
    // docs has a single child, so index 4 leads nowhere and the location text stays empty.
    EXPECT_EQ(old_big_row_text(root, {{0, 4}, big, 1}, now).where, ""); // a stale path
}
