// The Old & big panel: its summary, buttons and long lists.
#include "core/text.hpp"
#include "scan/old_big.hpp"
#include "support/ui_harness.hpp"
#include "views/old_big_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace twk;
using namespace twk::test;

namespace {

constexpr u64 mib = 1'048'576;
// The smallest size that counts as big. The limit itself is included: b.iso below has exactly this
// size and is listed.
constexpr u64 big = old_big_min_bytes;
// A fixed clock, so the age of the files does not depend on the day the tests run.
constexpr u64 now = 2'000'000'000;
constexpr u64 cutoff = now - old_big_min_age;

Node file(std::string name, u64 size, u64 mtime) {
    return Node(std::move(name), size, false, mtime);
}

// A folder's size is the sum of its children, taken before they are moved into the node.
Node folder(std::string name, std::vector<Node> children) {
    u64 size = 0;
    for (const Node& c : children) size += c.size;
    return Node(std::move(name), size, true, 0, std::move(children));
}

} // namespace

namespace {

// Holds what the panel needs for a frame, with the tree and the list set by the test before it
// draws. The draw function keeps a pointer to this object, so a host must stay where it was made:
// a copy would go on drawing the first one.
struct OldBigHost {
    UiHarness ui;
    Node tree;
    OldBigList list;
    PendingAction pending;
    std::function<void()> draw = [this] {
        // Each frame starts without an action, so after a click the host holds only what the last
        // frame posted.
        pending.reset();
        ui::begin_layout();
        ui::begin_panel(old_and_big_panel_spec());
        old_and_big_panel(list, now, tree, pending);
        ui::end_panel();
    };
};

// Gives null both when nothing was posted and when the action is of another type, so one assertion
// covers the two cases.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

} // namespace

TEST(OldBigPanel, EmptyListShowsTheSummaryAndTheHint) {
    OldBigHost h;
    h.tree = folder("/r", {});
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("Old & big"));
    EXPECT_TRUE(h.ui.has_text("0 files \u2265 100 MB untouched 1y+  \u00b7  0 B reclaimable"));
    EXPECT_TRUE(h.ui.has_text(
        "Nothing here fits. Try a bigger folder, or lower the threshold in the code."));
    ASSERT_TRUE(h.ui.click(h.draw, "\u00d7"));
    EXPECT_TRUE(posted<act::ToggleOldBigPanel>(h.pending));
}

TEST(OldBigPanel, RowButtonsRevealOrAskToRecycleTheirItem) {
    OldBigHost h;
    // Last changed 5 seconds into the epoch, both files are far older than a year. At 200 MB and
    // 100 MB they add up to the 300 MB in the summary.
    h.tree = folder("/r", {folder("docs", {file("a.iso", 2 * big, 5), file("b.iso", big, 5)})});
    h.list = old_and_big_list(h.tree, {}, now);
    h.ui.frame(h.draw);
    for (const char* t : {"2 files \u2265 100 MB untouched 1y+  \u00b7  300 MB reclaimable",
                          "   200 MB", "docs/a.iso", "docs/b.iso"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_FALSE(h.ui.has_text("Nothing here fits. Try a bigger folder, or lower the threshold "
                               "in the code."));

    // The first "📂" and "🗑" belong to the first (largest) row.
    ASSERT_TRUE(h.ui.click(h.draw, "\U0001F4C2"));
    ASSERT_TRUE(posted<act::RevealItem>(h.pending)) << h.ui.dump();
    // The path leads from the root to "docs", its child 0, and on to a.iso, child 0 of that
    // folder.
    EXPECT_EQ(posted<act::RevealItem>(h.pending)->index_path, (IndexPath{0, 0}));
    ASSERT_TRUE(h.ui.click(h.draw, "\U0001F5D1"));
    ASSERT_TRUE(posted<act::AskRecycle>(h.pending));
    EXPECT_EQ(posted<act::AskRecycle>(h.pending)->index_path, (IndexPath{0, 0}));
    // Its hover text names this desktop's Trash, once the pointer moves after the click.
    EXPECT_FALSE(h.ui.has_text("Trash"));
    ImGui::GetIO().MousePos.x += 1;
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("Trash")) << h.ui.dump();

    // The buttons sit at the row's right end, the trash button last.
    const ui::Drawn* reveal = h.ui.find("\U0001F4C2");
    const ui::Drawn* trash = h.ui.find("\U0001F5D1");
    ASSERT_TRUE(reveal && trash);
    EXPECT_LT(reveal->max.x, trash->min.x);
    // 380 * 0.25 is 95, so the right edge of the trash button must lie beyond x = 1005, close to
    // the right side of the frame.
    EXPECT_GT(trash->max.x, 1100 - 380 * 0.25f);
}

TEST(OldBigPanel, LongPathsAndManyRowsDrawBalanced) {
    OldBigHost h;
    std::vector<Node> files;
    // Each of the 250 files is big and old enough, and each is one byte larger than the one
    // before. The list still ends at 200 items.
    for (int i = 0; i < 250; ++i)
        files.push_back(file(fmt::format("{:03}_{}", i, std::string(200, 'x')), big + i, 1));
    h.tree = folder("/r", {folder(std::string(300, 'd'), std::move(files))});
    h.list = old_and_big_list(h.tree, {}, now);
    ASSERT_EQ(h.list.items.size(), 200u);
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    // Each row drawn has one trash button, so counting the buttons counts the rows. The lower
    // bound catches a panel that draws almost nothing, the upper one a panel that draws the rows
    // out of sight too.
    int rows = 0;
    for (const ui::Drawn& d : h.ui.drawn()) rows += d.text == "\U0001F5D1";
    EXPECT_GT(rows, 3);
    EXPECT_LT(rows, 200); // clipped to what the panel shows
}

TEST(OldBigPanel, ControlCharactersInNamesAreDrawnVisible) {
    OldBigHost h;
    // One control character sits in the folder name and one in the file name, so both parts of the
    // path shown must be cleaned. Each is replaced by a single U+FFFD.
    h.tree = folder("/r", {folder("a\tb", {file("new\nline.bin", big, 1)})});
    h.list = old_and_big_list(h.tree, {}, now);
    ASSERT_EQ(h.list.items.size(), 1u);
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("a\uFFFDb/new\uFFFDline.bin")) << h.ui.dump();
    // Looks at everything drawn in the frame, so a raw name in some other text than the row's path
    // would also fail.
    for (const ui::Drawn& d : h.ui.drawn())
        EXPECT_EQ(d.text.find_first_of("\n\t"), std::string::npos) << d.text;
}
