// The version changes panel drawn headless: empty, filtered to nothing, a small tree with its
// counts, filters and clicks, and 2,000 rows of which only those in view are drawn.
#include "views/version_changes_panel_view.hpp"

#include "support/ui_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

using namespace twk;
using namespace twk::test;

namespace {

// Gives the posted action if it is an A, and null for an empty slot or another type. The result
// points into the slot and is stale once the next frame resets it.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

// Runs the panel beside an empty central panel. The flags and rows are inputs that a click does
// not change: it leaves an action in `pending`, which the next frame clears. `generation` stays at
// 1, which fits as the tests fill the rows before their first frame.
struct PanelHost {
    UiHarness ui{1100, 740};
    page::VersionChanges page;
    bool use_ignore_files = true;
    u64 generation = 1;
    ChangeTreeCache cache;
    PendingAction pending;
    std::function<void()> draw = [this] {
        pending.reset();
        ui::begin_layout();
        ui::begin_panel(version_changes_panel_spec());
        version_changes_panel(page, use_ignore_files, generation, cache, pending);
        ui::end_panel();
        ui::begin_central_panel("##c");
        ui::end_central_panel();
    };
    // Counts by kind, so folders and files can be counted without knowing their texts.
    std::size_t count(ui::Kind kind) const {
        return static_cast<std::size_t>(
            std::count_if(ui.drawn().begin(), ui.drawn().end(),
                          [&](const ui::Drawn& d) { return d.kind == kind; }));
    }
};

// Shown when there are changes but the filters hide them; a list without changes has a different
// text.
const char* const nothing_text =
    "Nothing to show with the current filters (untick one above to reveal more).";

} // namespace

TEST(VersionChangesPanel, EmptyListShowsItsTextAndNoTreeNorFilterLabels) {
    PanelHost h;
    h.ui.frame(h.draw);
    for (const char* t : {"  CHANGED FILES (0)", "+0", "-0", "~0", "Use ignore files",
                          "Text files only", "No file changes vs the previous version."})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    // An empty list is not a filtered one: there is nothing that unticking a filter could reveal.
    EXPECT_FALSE(h.ui.has_text(nothing_text));
    EXPECT_EQ(h.count(ui::Kind::TreeNode) + h.count(ui::Kind::Selectable), 0u);
}

TEST(VersionChangesPanel, OnlyBinaryFilesWithTextOnlyShowTheirCountsAndTheFilteredText) {
    PanelHost h;
    // One entry of each sort, all binary, with one of them ignored. The text filter hides the
    // three, yet the header still counts them: +1, -1 and ~1 come from the full list, not from
    // what is drawn.
    h.page.rows = {
        {.path = "img/a.png", .is_text = false, .ignored = true, .kind = ChangeKind::Added},
        {.path = "img/b.png", .is_text = false, .kind = ChangeKind::Modified},
        {.path = "c.bin", .is_text = false, .kind = ChangeKind::Removed}};
    h.page.text_only = true;
    h.use_ignore_files = false;
    h.ui.frame(h.draw);
    for (const char* t :
         {"  CHANGED FILES (3)", "+1", "-1", "~1", "\u00b7 3 binary hidden", nothing_text})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    // The ignore flag is off: its label stays away though an entry is ignored.
    EXPECT_FALSE(h.ui.has_text("\u00b7 1 ignored"));
    EXPECT_EQ(h.count(ui::Kind::TreeNode), 0u);
    // The same rows and generation with the flag on: the label appears in the next frame.
    h.use_ignore_files = true;
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("\u00b7 1 ignored"));
}

TEST(VersionChangesPanel, TreeRowsMarkersSelectionAndWhatClicksPost) {
    PanelHost h;
    // The rows are deliberately out of display order, so an index into the list differs from a
    // position on screen. Selected index 3 is zeta/new.txt, which is drawn as the first file.
    h.page.rows = {{.path = "zeta/old.txt", .size_a = 2048, .kind = ChangeKind::Removed},
                   {.path = "alpha.txt", .size_a = 1, .size_b = 5, .kind = ChangeKind::Grew},
                   {.path = "logo.png", .is_text = false, .kind = ChangeKind::Added},
                   {.path = "zeta/new.txt", .size_b = 10, .kind = ChangeKind::Added}};
    h.page.selected = 3;
    h.ui.frame(h.draw);
    const ui::Drawn* folder = h.ui.find("\U0001F4C1  zeta");
    ASSERT_TRUE(folder) << h.ui.dump();
    EXPECT_EQ(folder->kind, ui::Kind::TreeNode);
    // For a tree node, `selected` records whether it is open.
    EXPECT_TRUE(folder->selected); // open the first time
    const ui::Drawn* added = h.ui.find("+  new.txt");
    const ui::Drawn* removed = h.ui.find("-  old.txt");
    // A file that grew gets the same tilde as a modified one.
    const ui::Drawn* grew = h.ui.find("~  alpha.txt");
    ASSERT_TRUE(added && removed && grew) << h.ui.dump();
    EXPECT_FALSE(h.ui.has_text("+  logo.png")); // binary, text files only
    EXPECT_TRUE(added->selected);
    EXPECT_FALSE(removed->selected);
    // Folders first, and inside zeta new before old; the file below the folder.
    EXPECT_LT(folder->min.y, added->min.y);
    EXPECT_LT(added->min.y, removed->min.y);
    EXPECT_LT(removed->min.y, grew->min.y);
    EXPECT_GT(added->min.x, grew->min.x); // indented

    ASSERT_TRUE(h.ui.click(h.draw, "~  alpha.txt"));
    const auto* open = posted<act::OpenFileDiff>(h.pending);
    ASSERT_TRUE(open);
    // alpha.txt is drawn last but is second in the page's list. Posting its place on screen would
    // open the wrong file.
    EXPECT_EQ(open->row, 1u); // the index into the whole list

    // The click only posts the toggle. The page keeps its flag, so the tree stays as it is for the
    // clicks that follow.
    ASSERT_TRUE(h.ui.click(h.draw, "Text files only"));
    EXPECT_TRUE(posted<act::ToggleTextFilesOnly>(h.pending));
    ASSERT_TRUE(h.ui.click(h.draw, "Use ignore files"));
    EXPECT_TRUE(posted<act::ToggleUseIgnoreFiles>(h.pending));

    // Closing the folder hides its files; the file after it moves up.
    ASSERT_TRUE(h.ui.click(h.draw, "\U0001F4C1  zeta"));
    // One more frame after the click, so that the tree checked below is drawn with the folder
    // closed.
    h.ui.frame(h.draw);
    EXPECT_FALSE(h.ui.has_text("+  new.txt")) << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("~  alpha.txt"));
}

TEST(VersionChangesPanel, FoldersOfOneNameAtTwoDepthsKeepTheirOwnOpenState) {
    PanelHost h;
    h.page.rows = {{.path = "a/a/inner.txt", .kind = ChangeKind::Modified},
                   {.path = "a/outer.txt", .kind = ChangeKind::Modified}};
    h.ui.frame(h.draw);
    // Close the inner "a": the outer one stays open.
    const ui::Drawn* inner = nullptr;
    // Both folders are drawn with the same text, so a lookup by text cannot choose between them.
    // The loop keeps the last match, which is the inner folder because a parent is drawn before
    // its contents.
    for (const ui::Drawn& d : h.ui.drawn())
        if (d.text == "\U0001F4C1  a") inner = &d;
    ASSERT_TRUE(inner);
    // Computed before the next frame is drawn, while the record it reads is current.
    const ImVec2 at((inner->min.x + inner->max.x) / 2, (inner->min.y + inner->max.y) / 2);
    h.ui.move_mouse(at.x, at.y);
    h.ui.frame(h.draw);
    h.ui.mouse_down(0, true);
    h.ui.frame(h.draw);
    h.ui.mouse_down(0, false);
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    // Had the two folders shared one open state, closing the inner one would have hidden outer.txt
    // as well.
    EXPECT_FALSE(h.ui.has_text("~  inner.txt")) << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("~  outer.txt"));
}

TEST(VersionChangesPanel, TwoThousandRowsDrawOnlyThoseInView) {
    PanelHost h;
    // The remainder spreads the files over d00 to d39, 50 in each, which makes 2,040 tree rows
    // with the folders. File 1999 has remainder 39, so it ends the last folder, just as file 0
    // starts the first.
    for (int i = 0; i < 2000; ++i)
        h.page.rows.push_back(
            {.path = fmt::format("d{:02}/f{:04}.txt", i % 40, i), .kind = ChangeKind::Modified});
    h.ui.frame(h.draw);
    // Folders and files together, as both take up a row in the view.
    const std::size_t drawn = h.count(ui::Kind::TreeNode) + h.count(ui::Kind::Selectable);
    EXPECT_GT(drawn, 10u);
    EXPECT_LT(drawn, 100u) << "rows out of view were drawn";
    EXPECT_TRUE(h.ui.has_text("\U0001F4C1  d00"));
    EXPECT_TRUE(h.ui.has_text("~  f0000.txt"));
    EXPECT_TRUE(h.ui.has_text("  CHANGED FILES (2000)"));
    // Scrolled to the end, the last folder's last file is drawn.
    h.ui.frame([&] {
        h.pending.reset();
        ui::begin_layout();
        ui::begin_panel(version_changes_panel_spec());
        version_changes_panel(h.page, h.use_ignore_files, h.generation, h.cache, h.pending);
        ui::end_panel();
        ui::begin_central_panel("##c");
        ui::end_central_panel();
    });
    // The tree scrolls in a child window, which is found through Dear ImGui's internal window list
    // by a part of its name.
    ImGuiWindow* tree = nullptr;
    for (ImGuiWindow* w : h.ui.context()->Windows)
        if (std::string_view(w->Name).find("##change_tree") != std::string_view::npos) tree = w;
    ASSERT_TRUE(tree);
    tree->Scroll.y = tree->ScrollMax.y;
    // A target far beyond the content is clamped by Dear ImGui to the end of the scroll range when
    // the window next begins.
    tree->ScrollTarget.y = 1e9f;
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    // The dump is cut to 2,000 characters to keep a failure message readable.
    EXPECT_TRUE(h.ui.has_text("~  f1999.txt")) << h.ui.dump().substr(0, 2000);
}
