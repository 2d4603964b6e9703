// The Top items panel: its clicks, hover and clipping.
#include "core/text.hpp"
#include "scan/sunburst.hpp"
#include "scan/top_items.hpp"
#include "support/app_fixture.hpp"
#include "views/top_items_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <span>

using namespace twk;
using namespace twk::test;

namespace {

// /root (400): media (300: film.mkv 300), notes.txt 100, empty.dat 0
Node media_tree() {
    // The children stand largest first, so index path {0} is media, {1} is notes.txt and {2} is
    // empty.dat. The tests below rely on these indexes.
    Node media("media", 300, true, 0, {Node("film.mkv", 300, false, 0)});
    return Node(
        "/root", 400, true, 0,
        {std::move(media), Node("notes.txt", 100, false, 0), Node("empty.dat", 0, false, 0)});
}

// Makes files with falling, distinct sizes: 75 children run from 1000 down to 926 and total 72225.
// Past 1001 children the unsigned subtraction would wrap round to a huge size.
Node wide_folder(std::size_t children) {
    std::vector<Node> kids;
    u64 total = 0;
    for (std::size_t i = 0; i < children; ++i) {
        u64 size = 1000 - i;
        kids.emplace_back(fmt::format("f{:03}", i), size, false, 0);
        total += size;
    }
    return Node("/wide", total, true, 0, std::move(kids));
}

} // namespace

namespace {

// Holds what the panel needs between frames. `draw` captures `this`, so the host must stay where
// it was built. A test that swaps the tree after a frame has been drawn also changes `generation`;
// one that sets the tree before the first frame leaves it at 1.
struct TopItemsHost {
    UiHarness ui;
    Node tree = media_tree();
    IndexPath viewed;
    u64 generation = 1;
    TopItemsState state;
    std::optional<HoveredItem> hover;
    PendingAction pending;

    // One frame as the main frame runs it: both slots empty when the panels start.
    std::function<void()> draw = [this] {
        // Because both slots are emptied at the start of a frame, a value found after it was set
        // by that very frame and cannot be a leftover.
        pending.reset();
        hover.reset();
        ui::begin_layout();
        ui::begin_panel(top_items_panel_spec());
        top_items_panel(tree, viewed, generation, state, hover, pending);
        ui::end_panel();
    };

    // Returns a copy, so the result can still be used after later frames. A missing label records
    // a failure and gives an empty record, which lets the test run on instead of reading through
    // null.
    ui::Drawn row(std::string_view label) {
        const ui::Drawn* d = ui.find(label);
        EXPECT_TRUE(d) << label << " not drawn\n" << ui.dump();
        return d ? *d : ui::Drawn{};
    }
    // Whole points: the toolkit floors the pointer position.
    ImVec2 centre(const ui::Drawn& d) {
        return ImVec2(std::floor((d.min.x + d.max.x) * 0.5f),
                      std::floor((d.min.y + d.max.y) * 0.5f));
    }
    // Press and release `button` over the row in two frames after a frame that moves there.
    void click(std::string_view label, int button, bool ctrl = false) {
        // The centre is worked out before any new frame. Ctrl is held from the press to the
        // release and then let go, since the input state outlives the call and would turn the next
        // click into a Ctrl+Click.
        ImVec2 c = centre(row(label));
        ui.move_mouse(c.x, c.y);
        ui.frame(draw);
        ImGui::GetIO().KeyCtrl = ctrl;
        ui.mouse_down(button, true);
        ui.frame(draw);
        ui.mouse_down(button, false);
        ui.frame(draw);
        ImGui::GetIO().KeyCtrl = false;
    }
};

// Null when nothing was posted or when the action is of another type. The pointer leads into `p`,
// so it must be used before the next frame resets the slot.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

} // namespace

TEST(TopItemsPanel, DrawsHeadingTotalAndRows) {
    TopItemsHost h;
    h.ui.frame(h.draw);
    for (const char* t : {"Top items", "400 B total", "\U0001F4C1 media", "\U0001F4C4 notes.txt",
                          "\U0001F4C4 empty.dat"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_FALSE(h.pending);

    // Empty folder, and a stale path that leads nowhere: balanced and without rows.
    h.tree = Node("/empty", 0, true, 0);
    // The tree was replaced after a frame had been drawn, so the generation moves on with it.
    h.generation = 2;
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("0 B total"));
    // This asks for the fourth child of a folder that has none. The heading stays, while the total
    // goes, as there is no folder to take it from.
    h.viewed = {3};
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("Top items"));
    EXPECT_FALSE(h.ui.has_text("0 B total"));
}

TEST(TopItemsPanel, ClicksEnterRevealOrSelect) {
    TopItemsHost h;
    h.ui.frame(h.draw);

    h.click("\U0001F4C1 media", 0);
    const auto* enter = posted<act::EnterFolder>(h.pending);
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->index_path, (IndexPath{0}));

    // A file row posts the same; the dispatcher then does nothing.
    h.click("\U0001F4C4 notes.txt", 0);
    ASSERT_TRUE(posted<act::EnterFolder>(h.pending));
    EXPECT_EQ(posted<act::EnterFolder>(h.pending)->index_path, (IndexPath{1}));

    // Ctrl turns the same left click on the same row from entering into revealing.
    h.click("\U0001F4C4 notes.txt", 0, true);
    ASSERT_TRUE(posted<act::RevealItem>(h.pending));
    EXPECT_EQ(posted<act::RevealItem>(h.pending)->index_path, (IndexPath{1}));

    // Taken before the click, from the same row, so it equals the whole-point pointer position
    // that the menu anchor must repeat.
    ImVec2 c = h.centre(h.row("\U0001F4C1 media"));
    h.click("\U0001F4C1 media", 1);
    const auto* select = posted<act::SelectItem>(h.pending);
    ASSERT_TRUE(select);
    EXPECT_EQ(select->index_path, (IndexPath{0}));
    EXPECT_EQ(select->name, "media");
    EXPECT_EQ(select->anchor_x, c.x);
    EXPECT_EQ(select->anchor_y, c.y);
}

TEST(TopItemsPanel, HoveredRowFillsTheHoverSlot) {
    TopItemsHost h;
    // The panel shows the contents of media, so film.mkv is a direct row here.
    h.viewed = {0};
    h.ui.frame(h.draw);
    ImVec2 c = h.centre(h.row("\U0001F4C4 film.mkv"));
    h.ui.move_mouse(c.x, c.y);
    h.ui.frame(h.draw);
    // The slot gets the plain name without the icon, the size in bytes and the flag that it is no
    // folder.
    EXPECT_EQ(h.hover, (HoveredItem{"film.mkv", 300, false}));
    h.ui.move_mouse(c.x, 700); // below the rows
    h.ui.frame(h.draw);
    EXPECT_FALSE(h.hover);
}

TEST(TopItemsPanel, LongNameShowsWholeInATooltipOnlyWhenCut) {
    TopItemsHost h;
    const std::string long_name(120, 'n');
    h.tree = Node("/r", 30, true, 0, {Node(long_name, 20, false, 0), Node("short", 10, false, 0)});
    h.ui.frame(h.draw);
    // Counts labels only. The row itself is also recorded with this text, but as a custom widget,
    // and would spoil the count.
    auto labels_with = [&](std::string_view text) {
        int n = 0;
        for (const ui::Drawn& d : h.ui.drawn()) n += d.kind == ui::Kind::Label && d.text == text;
        return n;
    };
    const std::string long_label = "\U0001F4C4 " + long_name;
    ui::Drawn row = h.row(long_label);
    // The name box starts right of the swatch; hover it.
    h.ui.move_mouse(row.min.x + 40, row.min.y + 6);
    h.ui.frame(h.draw);
    // The record keeps the full text even when the name is cut on screen, so one label is the
    // row's name and the second is the tooltip.
    EXPECT_EQ(labels_with(long_label), 2) << "name and tooltip\n" << h.ui.dump();

    ui::Drawn short_row = h.row("\U0001F4C4 short");
    h.ui.move_mouse(short_row.min.x + 40, short_row.min.y + 6);
    h.ui.frame(h.draw);
    EXPECT_EQ(labels_with("\U0001F4C4 short"), 1);
}

TEST(TopItemsPanel, NamesKeepTheirUnderscores) {
    TopItemsHost h;
    h.tree =
        Node("/r", 30, true, 0, {Node("zh_CN", 20, true, 0), Node("many_70.txt", 10, false, 0)});
    h.ui.frame(h.draw);
    // The font gives the measures that the checks below compare with what was painted.
    const ImFont* f = ui::font(ui::FontStyle::Regular, ui::body_size);
    const ImFontGlyph* underscore = f->FindGlyph('_');
    ASSERT_TRUE(underscore);
    // The rows live in a child window with a draw list of its own. Dear ImGui builds a child's
    // name from its parent's name and its id, so the list is found by a part of the name.
    const ImDrawList* dl = nullptr;
    for (const ImDrawList* l :
         std::span(ImGui::GetDrawData()->CmdLists,
                   static_cast<std::size_t>(ImGui::GetDrawData()->CmdListsCount)))
        if (l->_OwnerName &&
            std::string_view(l->_OwnerName).find("##top_items_rows") != std::string_view::npos)
            dl = l;
    ASSERT_TRUE(dl);
    for (const char* label : {"\U0001F4C1 zh_CN", "\U0001F4C4 many_70.txt"}) {
        const ui::Drawn* name = nullptr;
        for (const ui::Drawn& d : h.ui.drawn())
            if (d.kind == ui::Kind::Label && d.text == label) name = &d;
        ASSERT_TRUE(name) << label << "\n" << h.ui.dump();
        // Descent is negative in Dear ImGui, so subtracting it adds room below the line: a font
        // size of 14 with a descent of -3 would ask for a box at least 17 high.
        EXPECT_GE(name->max.y - name->min.y, f->FontSize - f->Descent) << label;
        // The underscore's glyph is painted whole: some vertex of the name reaches its bottom.
        const float bottom = name->min.y + underscore->Y1;
        // One vertex inside the name's width at that height, within 0.01, is enough. A glyph quad
        // trimmed at the lower edge would end higher and leave none there.
        bool whole = false;
        for (const ImDrawVert& v : dl->VtxBuffer)
            whole = whole || (v.pos.x > name->min.x && v.pos.x < name->max.x &&
                              std::abs(v.pos.y - bottom) < 0.01f);
        EXPECT_TRUE(whole) << label << ": no glyph reaches " << bottom;
    }
}

TEST(TopItemsPanel, LongListsAreClipped) {
    TopItemsHost h;
    h.tree = wide_folder(75);
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    int rows = 0;
    // A row counts once, through its custom widget; its labels are left out. Out of 75 rows, fewer
    // than 60 may be recorded.
    for (const ui::Drawn& d : h.ui.drawn()) rows += d.kind == ui::Kind::Custom;
    EXPECT_GT(rows, 5);
    EXPECT_LT(rows, 60);
}

TEST(TopItemsPanel, RowsShowingTheSameTextAreEachRightClickable) {
    // "a\xFF" on disk is shown as "a" and U+FFFD, like its sibling whose name really is that;
    // a snapshot's tree holds both as the same text.
    const std::string text = "a\xEF\xBF\xBD";
    for (bool from_snapshot : {false, true}) {
        TopItemsHost h;
        h.tree = Node("/r", 30, true, 0, {Node(text, 20, false, 0), Node(text, 10, false, 0)});
        // The second child gets its raw name on disk, while its shown text stays equal to its
        // sibling's. In the other round neither has one, so nothing but the position tells them
        // apart.
        if (!from_snapshot) h.tree.children[1].disk_name = std::make_unique<std::string>("a\xFF");
        h.ui.frame(h.draw);
        std::vector<ui::Drawn> rows;
        for (const ui::Drawn& d : h.ui.drawn())
            if (d.kind == ui::Kind::Custom && d.text == "\U0001F4C4 " + text) rows.push_back(d);
        // Two widgets sharing one id would conflict in Dear ImGui, so rows with equal text need
        // ids that come from something else.
        ASSERT_EQ(rows.size(), 2u) << h.ui.dump();
        for (u32 i = 0; i < 2; ++i) {
            ImVec2 c = h.centre(rows[i]);
            h.ui.move_mouse(c.x, c.y);
            h.ui.frame(h.draw);
            h.ui.mouse_down(1, true);
            h.ui.frame(h.draw);
            h.ui.mouse_down(1, false);
            h.ui.frame(h.draw);
            const auto* select = posted<act::SelectItem>(h.pending);
            ASSERT_TRUE(select) << "row " << i;
            // The row drawn in place i must post index i, which shows that the right one of the
            // twins was hit.
            EXPECT_EQ(select->index_path, (IndexPath{i}));
        }
    }
}

TEST(TopItemsPanel, ControlCharactersInNamesAreDrawnVisible) {
    TopItemsHost h;
    // The escape \x07 ends at the dot because a dot is no hex digit; a letter from a to f there
    // would have become part of it.
    h.tree = Node("/root", 30, true, 0,
                  {Node("new\nline.txt", 20, false, 0), Node("bell\x07.bin", 10, false, 0)});
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("\U0001F4C4 new\uFFFDline.txt")) << h.ui.dump();
    EXPECT_TRUE(h.ui.has_text("\U0001F4C4 bell\uFFFD.bin")) << h.ui.dump();
    // Looks at the texts of the whole frame, so a raw control character fails the test wherever it
    // is drawn.
    for (const ui::Drawn& d : h.ui.drawn())
        EXPECT_EQ(d.text.find_first_of("\n\x07"), std::string::npos) << d.text;
}
