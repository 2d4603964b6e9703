// Top items: the rows of the viewed folder, their cache, and the panel's clicks and hover.
#include "core/text.hpp"
#include "scan/sunburst.hpp"
#include "scan/top_items.hpp"
#include "support/app_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

using namespace twk;
using namespace twk::test;

namespace {

// /root (400): media (300: film.mkv 300), notes.txt 100, empty.dat 0
Node media_tree() {
    Node media("media", 300, true, 0, {Node("film.mkv", 300, false, 0)});
    return Node(
        "/root", 400, true, 0,
        {std::move(media), Node("notes.txt", 100, false, 0), Node("empty.dat", 0, false, 0)});
}

// Children come out largest first, f000 with 1000 bytes, f001 with 999 and so on. The folder's
// size is their sum, so 75 children give 75000 - 2775 = 72225 bytes.
Node wide_folder(std::size_t children) {
    std::vector<Node> kids;
    u64 total = 0;
    for (std::size_t i = 0; i < children; ++i) {
        // The subtraction is unsigned, so more than 1001 children would wrap around to huge sizes
        // instead of going below 0.
        u64 size = 1000 - i;
        kids.emplace_back(fmt::format("f{:03}", i), size, false, 0);
        total += size;
    }
    return Node("/wide", total, true, 0, std::move(kids));
}

} // namespace

TEST(TopItems, RowsFollowTheTreeOrderWithSharesAndPaths) {
    // The tree is a temporary destroyed at the end of this statement, while the rows are read
    // afterwards, so these checks need rows that refer to nothing inside the tree.
    std::optional<TopItems> items = top_item_rows(media_tree(), {}, false);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->total, "400 B total");
    struct Expected {
        const char* label;
        const char* size;
        float share;
        IndexPath path;
        bool is_dir;
    } expected[] = {
        {"\U0001F4C1 media", "300 B", 0.75f, {0}, true},
        {"\U0001F4C4 notes.txt", "100 B", 0.25f, {1}, false},
        {"\U0001F4C4 empty.dat", "0 B", 0.0f, {2}, false},
    };
    ASSERT_EQ(items->rows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TopItemRow& r = items->rows[i];
        EXPECT_EQ(r.label, expected[i].label);
        EXPECT_EQ(r.size_label, expected[i].size);
        // Exact comparison works because 300/400 and 100/400 are 0.75 and 0.25, which a float
        // holds without rounding.
        EXPECT_EQ(r.share, expected[i].share) << i;
        EXPECT_EQ(r.path, expected[i].path);
        EXPECT_EQ(r.is_dir, expected[i].is_dir);
        EXPECT_EQ(r.swatch, chart_palette[i]);
    }

    // Inside a folder the paths continue the viewed folder's path.
    std::optional<TopItems> inner = top_item_rows(media_tree(), {0}, false);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->total, "300 B total");
    ASSERT_EQ(inner->rows.size(), 1u);
    // The viewed folder's {0} with the child's own position 0 appended, so the path leads from the
    // root of the tree.
    EXPECT_EQ(inner->rows[0].path, (IndexPath{0, 0}));
    EXPECT_EQ(inner->rows[0].name, "film.mkv");
    // The share is of the viewed folder, 300 of 300, not of the root, which would give 0.75.
    EXPECT_EQ(inner->rows[0].share, 1.0f);

    EXPECT_FALSE(top_item_rows(media_tree(), {5}, false)); // a stale path
}

TEST(TopItems, SharesOfEmptyAndInconsistentFolders) {
    // A folder of size 0 divides by 1: its rows show empty bars.
    Node zero("/z", 0, true, 0, {Node("a", 0, false, 0)});
    std::optional<TopItems> z = top_item_rows(zero, {}, false);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->total, "0 B total");
    ASSERT_EQ(z->rows.size(), 1u);
    EXPECT_EQ(z->rows[0].share, 0.0f);

    // A child bigger than its folder (sizes from another source) still fills only the bar.
    Node odd("/o", 10, true, 0, {Node("big", 50, false, 0)});
    EXPECT_EQ(top_item_rows(odd, {}, false)->rows[0].share, 1.0f);

    // An empty folder still gives a result with no rows, unlike a stale path, which gives no
    // result at all.
    Node empty("/e", 0, true, 0);
    EXPECT_TRUE(top_item_rows(empty, {}, false)->rows.empty());
}

TEST(TopItems, ListsTheFirstSixtyAndCountsTheWholeFolder) {
    Node wide = wide_folder(75);
    std::optional<TopItems> items = top_item_rows(wide, {}, false);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->rows.size(), 60u);
    EXPECT_EQ(items->rows.back().name, "f059");
    // The total is the folder's own 72225 bytes; the 60 listed rows add up to only 58230.
    EXPECT_EQ(items->total, size_text(wide.size) + " total");
    EXPECT_EQ(items->rows[10].swatch, items->rows[0].swatch); // colours repeat every ten
    EXPECT_NE(items->rows[9].swatch, items->rows[0].swatch);
}

TEST(TopItems, SwatchIsTheChartColourLightenedHalfwayInTheLightTheme) {
    // Halfway to white, rounded down: 78 becomes (78 + 255) / 2 = 166.5, so 166. Positions wrap at
    // ten, so 10 gives the colour of 0.
    struct Case {
        std::size_t position;
        bool light;
        Rgba colour;
    } cases[] = {
        {0, false, {78, 121, 167, 255}},   {0, true, {166, 188, 211, 255}},
        {1, true, {248, 198, 149, 255}},   {10, true, {166, 188, 211, 255}},
        {19, false, {110, 142, 168, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(top_item_swatch(c.position, c.light), c.colour) << c.position << c.light;
}

TEST(TopItems, CacheRebuildsWhenTreeFolderThemeOrGenerationChange) {
    // Equal content in two separate objects: the cache has to tell them apart by the object and
    // not by what it holds.
    Node a = media_tree();
    Node b = media_tree();
    TopItemsState st;
    EXPECT_TRUE(refresh_top_items(st, a, {}, 1, false));
    EXPECT_FALSE(refresh_top_items(st, a, {}, 1, false));
    EXPECT_TRUE(refresh_top_items(st, a, {0}, 1, false));
    EXPECT_EQ(st.items->total, "300 B total");
    EXPECT_TRUE(refresh_top_items(st, a, {0}, 1, true));
    EXPECT_EQ(st.items->rows[0].swatch, top_item_swatch(0, true));
    EXPECT_TRUE(refresh_top_items(st, b, {0}, 1, true)); // another tree, e.g. the Git tree
    a.children[0].children[0].name = "renamed.mkv";
    EXPECT_TRUE(refresh_top_items(st, a, {0}, 2, true));
    EXPECT_EQ(st.items->rows[0].name, "renamed.mkv");
}
