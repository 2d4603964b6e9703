// The sunburst chart's computations: geometry, free-space wedge, hit testing, clicks, hover and
// caption texts, zoom easing and the transition morph.
#include "scan/sunburst_chart.hpp"

#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace twk;

namespace {

// Angles are in radians. Screen y grows downwards, so adding y = radius * sin(angle) makes angles
// run clockwise from the positive x axis: 0 is right, pi / 2 is down, pi is left.
constexpr float pi = std::numbers::pi_v<float>;
// The layouts below start here: polar(c, r, up) is the point r above c, at y = c.y - r. A whole
// circle therefore ends at up + 2 * pi = 3 * pi / 2, not at pi.
constexpr float up = -pi / 2;

Node file(std::string name, u64 size, ChangeKind kind = ChangeKind::Same) {
    return Node(std::move(name), size, false, 0, {}, kind);
}

// The size comes from the direct children, which is enough because nested folders were summed by
// their own dir() call. Tests rely on these sums for sector spans and percentages, so a file size
// changed in a tree shifts the expected values with it.
Node dir(std::string name, std::vector<Node> children, ChangeKind kind = ChangeKind::Same) {
    // The sum has to be finished before the children are moved into the node, as the vector can't
    // be read for its contents afterwards.
    u64 size = 0;
    for (const Node& c : children) size += c.size;
    return Node(std::move(name), size, true, 0, std::move(children), kind);
}

// /home/user/Downloads (100): docs (60: a 40, b 20), c 40.
Node sample_tree() {
    // With larger siblings first the layout order is docs, a, b, c, and later tests index by it.
    // Only docs carries a change kind; its files stay Same, which shows that text and colour
    // follow each node's own kind and not the parent's.
    return dir("/home/user/Downloads",
               {dir("docs", {file("a", 40), file("b", 20)}, ChangeKind::Removed), file("c", 40)});
}

// Takes the centre, radius and angle of the layout, so expected points can be written in the same
// terms as the sectors they should fall in.
Vec2 polar(Vec2 c, float radius, float angle) {
    return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
}

} // namespace

TEST(ChartGeometry, RadiiCentreAndTheSmallestChart) {
    // The arguments are two opposite corners, not a corner and a size: the area is 400 x 330.
    // Taking 30 off the height leaves 300 for the rings, half of the smaller side less 12 gives
    // the radius 138, and the centre is (10 + 200, 20 + 150).
    const ChartGeometry g = chart_geometry({10, 20}, {410, 350});
    EXPECT_EQ(g.ring_area_height, 300.0f);
    EXPECT_EQ(g.outer_radius, 138.0f);
    EXPECT_EQ(g.center, (Vec2{210, 170}));
    EXPECT_FLOAT_EQ(g.hole_radius, 0.17f * 138.0f);
    EXPECT_FLOAT_EQ(g.ring_width, (138.0f - 0.17f * 138.0f) / 7);
    // The hole and seven rings must fill the radius exactly; the tolerance only absorbs float
    // rounding.
    EXPECT_NEAR(g.hole_radius + 7 * g.ring_width, g.outer_radius, 1e-4);

    // The limit is reached from both sides. 84 x 114 has a ring area of 84 x 84 and a radius of 84
    // / 2 - 12 = 30, which still paints; half a point less in width or height gives 29.75, which
    // doesn't.
    struct Case {
        float width, height;
        bool paints;
    } cases[] = {{84, 114, true}, {83.5f, 500, false}, {500, 113.5f, false}, {20, 10, false}};
    for (const Case& c : cases)
        EXPECT_EQ(chart_paints(chart_geometry({0, 0}, {c.width, c.height})), c.paints)
            << c.width << "x" << c.height;
    EXPECT_EQ(chart_geometry({0, 0}, {100, 10}).ring_area_height, 60.0f); // at least 60
}

TEST(ChartGeometry, UsedArcAndFreeWedge) {
    // One full turn from straight up, which is the end of the used arc when there is no free space
    // to show.
    const float full = 3 * pi / 2;
    // The used share is size / (size + free), and the end is that share of 2 * pi, minus pi / 2.
    // For 100 used and 100 free this is pi - pi / 2 = pi / 2. For 1 used and 1000 free the share
    // of about 0.1 % is raised to 4 %, so the folder stays visible.
    struct Case {
        std::optional<u64> free;
        u64 size;
        float end;
    } cases[] = {
        {std::nullopt, 100, full},
        {0, 100, full},
        {100, 0, full},                     // size 0: whole circle
        {100, 100, pi / 2},                 // half used
        {1000, 1, 0.04f * 2 * pi - pi / 2}, // at least 4 %
    };
    // Unknown free space and zero free space print alike in the failure message, though they are
    // separate cases.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(used_arc_end(c.free, c.size), c.end) << c.free.value_or(0) << " " << c.size;

    const ChartGeometry g = chart_geometry({0, 0}, {400, 330});
    EXPECT_FALSE(free_space_wedge(g, full, 0));           // a full drive
    EXPECT_FALSE(free_space_wedge(g, full - 0.0394f, 5)); // spans 0.0299 rad after margins
    // A margin of 12 % on both sides leaves 76 % of the gap: 0.0396 * 0.76 = 0.0301, against
    // 0.0299 for the gap above. The two cases enclose the smallest span that gets a wedge, about
    // 0.03 rad.
    EXPECT_TRUE(free_space_wedge(g, full - 0.0396f, 5));

    // The gap runs from pi / 2 to 3 * pi / 2, so it spans pi. Its 12 % would be 0.377, far above
    // the cap, so the fixed margin of 0.024 applies.
    const std::optional<FreeWedge> w = free_space_wedge(g, pi / 2, 1536);
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->start_angle, pi / 2 + 0.024f); // margin 12 % of the gap, at most 0.024
    EXPECT_FLOAT_EQ(w->end_angle, full - 0.024f);
    EXPECT_EQ(w->inner_radius, g.hole_radius + 1);
    EXPECT_EQ(w->outer_radius, g.outer_radius);
    EXPECT_EQ(w->label, "free\n1.50 kB");
    // The label belongs halfway between hole and rim, at the middle angle of the gap: (pi / 2 + 3
    // * pi / 2) / 2 = pi, straight left of the centre.
    const Vec2 label = polar(g.center, (g.hole_radius + g.outer_radius) / 2, pi);
    EXPECT_NEAR(w->label_center.x, label.x, 1e-3);
    EXPECT_NEAR(w->label_center.y, label.y, 1e-3);
    // Two radial dashed edges from r0 to R: 10 dashes of 7 with gaps of 5 over 114.54 points.
    ASSERT_EQ(w->dashes.size(), 20u);
    // The dashes begin at the hole radius itself, while the wedge's fill begins one point further
    // out.
    const Vec2 first = polar(g.center, g.hole_radius, w->start_angle);
    EXPECT_NEAR(w->dashes[0].from.x, first.x, 1e-3);
    EXPECT_NEAR(w->dashes[0].from.y, first.y, 1e-3);
    // Dashes start every 12 points, so the tenth starts at 108 and would end at 115. It is cut at
    // 114.54 to end on the outer radius, and the last dash in the list lies on the edge at the end
    // angle.
    const Vec2 last = polar(g.center, g.outer_radius, w->end_angle);
    EXPECT_NEAR(w->dashes.back().to.x, last.x, 1e-3);
    EXPECT_NEAR(w->dashes.back().to.y, last.y, 1e-3);
}

TEST(ChartHitTest, CentreRingsBordersAndGaps) {
    // The 901 bytes share half a circle. big takes 500 / 901 of pi, and tiny would get only pi /
    // 901 = 0.0035 rad, too narrow for a sector, which leaves an empty strip just before pi / 2.
    const Node root = dir("/r", {dir("big", {file("x", 500)}), file("half", 400), file("tiny", 1)});
    const Vec2 c{200, 200};
    // Ring 1 covers radii 20 to 30 and ring 2 covers 30 to 40, which is what the distances in the
    // cases below are chosen from.
    const float r0 = 20, w = 10;
    std::vector<SunburstSegment> layout;
    IndexPath path;
    // The used arc ends at π/2: the left half is the free wedge.
    layout_sunburst(root, path, up, pi / 2, 1, false, 0, r0, w, false, SiblingOrder::Any, layout);
    // The order is depth first: a folder is followed by its own contents before its next sibling.
    // The segment indices expected below depend on it.
    ASSERT_EQ(layout.size(), 3u); // big, x, half; tiny is skipped
    const ChartHit centre{.kind = ChartHitKind::Centre};
    auto seg = [](std::size_t i) { return ChartHit{.kind = ChartHitKind::Segment, .segment = i}; };

    // The cases fix which side owns an edge. A distance of exactly 20 belongs to the centre,
    // exactly 30 to the inner ring, and the start angle of a sector counts as inside it. The gap
    // case lies 0.001 rad before pi / 2, within the 0.0035 rad left by tiny.
    struct Case {
        const char* what;
        Vec2 p;
        ChartHit hit;
    } cases[] = {
        {"centre", c, centre},
        {"edge of the centre disc", {c.x, c.y - r0}, centre},
        {"straight up, ring 1", {c.x, c.y - 25}, seg(0)},
        {"ring 2", {c.x, c.y - 35}, seg(1)},
        {"border of ring 1 and 2: the parent", {c.x, c.y - 30}, seg(0)},
        {"second child, ring 1", polar(c, 25, pi / 2 - 0.3f), seg(2)},
        {"no child of half in ring 2", polar(c, 35, pi / 2 - 0.3f), {}},
        {"gap of the skipped child", polar(c, 25, pi / 2 - 0.001f), {}},
        {"free wedge", {c.x - 25, c.y}, {}},
        {"beyond the last ring", {c.x, c.y - 41}, {}},
    };
    for (const Case& k : cases) EXPECT_EQ(chart_hit_test(layout, c, r0, k.p), k.hit) << k.what;

    // Just left of straight up maps near 3π/2 and hits the ring's last sector when it reaches.
    const Node two = dir("/two", {file("p", 5), file("q", 5)});
    std::vector<SunburstSegment> whole;
    layout_sunburst(two, path, up, 3 * pi / 2, 1, false, 0, r0, w, false, SiblingOrder::Any, whole);
    ASSERT_EQ(whole.size(), 2u);
    // A point left of straight up has an angle slightly below -pi / 2, before the first sector
    // starts. It has to be brought a full turn forward, to just under 3 * pi / 2, to fall in q.
    EXPECT_EQ(chart_hit_test(whole, c, r0, {c.x - 0.001f, c.y - 25}), seg(1));
    EXPECT_EQ(chart_hit_test(whole, c, r0, {c.x + 0.001f, c.y - 25}), seg(0));
}

TEST(ChartClicks, ActionsByButtonModifierAndTarget) {
    // Segment paths are counted from the root of the scan, not from the folder in view: {3, 1} is
    // the second child of the viewed folder {3}. Actions hand on the same full path.
    const std::vector<SunburstSegment> layout{
        {.path = {3, 1}, .name = "photos", .is_dir = true},
    };
    const IndexPath viewed{3};
    const Vec2 c{100, 100};
    const Vec2 p{140, 60};
    const ChartHit on_seg{.kind = ChartHitKind::Segment, .segment = 0};
    const ChartHit on_centre{.kind = ChartHitKind::Centre};
    using K = ChartActionKind;

    // A default hit means nothing lies under the pointer, and an empty action means the click is
    // ignored. The secondary click overrides the primary one only where it has an action itself:
    // on a sector it selects, on the centre it has none, so the primary click still goes up.
    struct Case {
        const char* what;
        ChartHit hit;
        ChartInput in;
        std::optional<ChartAction> action;
    } cases[] = {
        {"click a sector",
         on_seg,
         {.pointer = p, .primary_click = true},
         ChartAction{.kind = K::EnterFolder, .path = {3, 1}}},
        {"ctrl+click a sector",
         on_seg,
         {.pointer = p, .primary_click = true, .ctrl = true},
         ChartAction{.kind = K::RevealItem, .path = {3, 1}}},
        {"click the centre",
         on_centre,
         {.pointer = c, .primary_click = true},
         ChartAction{.kind = K::GoUp}},
        {"ctrl+click the centre",
         on_centre,
         {.pointer = c, .primary_click = true, .ctrl = true},
         ChartAction{.kind = K::RevealItem, .path = {3}}},
        {"right-click a sector",
         on_seg,
         {.pointer = p, .secondary_click = true},
         ChartAction{.kind = K::SelectItem, .path = {3, 1}, .name = "photos", .anchor = p}},
        {"long touch without pointer",
         on_seg,
         {.secondary_click = true},
         ChartAction{.kind = K::SelectItem, .path = {3, 1}, .name = "photos", .anchor = c}},
        {"both clicks: the second wins",
         on_seg,
         {.pointer = p, .primary_click = true, .secondary_click = true},
         ChartAction{.kind = K::SelectItem, .path = {3, 1}, .name = "photos", .anchor = p}},
        {"right-click the centre",
         on_centre,
         {.pointer = c, .secondary_click = true},
         std::nullopt},
        {"both clicks on the centre",
         on_centre,
         {.pointer = c, .primary_click = true, .secondary_click = true},
         ChartAction{.kind = K::GoUp}},
        {"click on nothing",
         {},
         {.pointer = p, .primary_click = true, .secondary_click = true},
         std::nullopt},
        {"hover without click", on_seg, {.pointer = p}, std::nullopt},
    };
    // The last argument is the chart's centre. It serves as the menu anchor when the input has no
    // pointer position, as in the long touch case.
    for (const Case& k : cases)
        EXPECT_EQ(chart_click_action(k.hit, layout, viewed, k.in, c), k.action) << k.what;

    // At the top level of a scan, Ctrl+click on the centre reveals the scanned folder itself.
    EXPECT_EQ(chart_click_action(on_centre, layout, {}, {.primary_click = true, .ctrl = true}, c),
              (ChartAction{.kind = K::RevealItem, .path = {}}));
}

TEST(ChartHover, SuffixTable) {
    using C = ChangeKind;
    // The columns of the table below follow this order, so a kind inserted here needs an entry at
    // the same place in every row.
    const C kinds[] = {C::Same, C::Added, C::Grew, C::Shrank, C::Modified, C::Removed};
    // The same kind reads differently by mode. Removed is "deleted" in Changes and Git but "only
    // in A" in Compare, and Same has no suffix in Changes, yet "identical" in Compare and
    // "modified" in Git.
    struct Row {
        ChartMode mode;
        const char* suffix[6];
    } rows[] = {
        {ChartMode::Plain, {"", "", "", "", "", ""}},
        {ChartMode::Changes, {"", "\nnew", "\ngrew", "\nshrank", "\nmodified", "\ndeleted"}},
        {ChartMode::Compare,
         {"\nidentical", "\nonly in B", "\ndiffers (A vs B)", "\ndiffers (A vs B)",
          "\ndiffers (A vs B)", "\nonly in A"}},
        {ChartMode::Git,
         {"\nmodified", "\nuntracked", "\nmodified", "\nmodified", "\nmodified", "\ndeleted"}},
    };
    for (const Row& r : rows)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(hover_suffix(r.mode, kinds[k]), r.suffix[k])
                << static_cast<int>(r.mode) << " " << k;
}

TEST(ChartHover, TextItemAndBox) {
    const Node root = sample_tree();
    std::vector<SunburstSegment> layout =
        layout_sunburst_at(root, {}, 20, 10, false, SiblingOrder::LargestFirst);
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_EQ(hover_text(root, layout[0], ChartMode::Plain), "docs\n60 B  ·  60.0% of parent");
    // docs is Removed in the sample tree, which Compare words as existing only in A. Plain mode
    // above leaves the change kind out.
    EXPECT_EQ(hover_text(root, layout[0], ChartMode::Compare),
              "docs\n60 B  ·  60.0% of parent\nonly in A");
    // The share refers to the direct parent: b is 20 of the 60 bytes in docs, 33.3 %, and not 20 %
    // of the viewed folder.
    EXPECT_EQ(hover_text(root, layout[2], ChartMode::Plain), "b\n20 B  ·  33.3% of parent");
    EXPECT_EQ(hovered_item(layout[0]), (HoveredItem{.name = "docs", .size = 60, .is_dir = true}));

    // A parent of size 0 counts as 1 byte.
    const Node zero = dir("/z", {file("empty", 0)});
    const SunburstSegment empty{.path = {0}, .name = "empty", .size = 0};
    EXPECT_EQ(hover_text(zero, empty, ChartMode::Plain), "empty\n0 B  ·  0.0% of parent");

    const ChartGeometry g = chart_geometry({0, 0}, {400, 300});
    // Each case places a text of 100 x 40 in a chart of 400 x 300. At most, the text may start at
    // x = 400 - 8 - 100 = 292 and y = 300 - 8 - 40 = 252. For a pointer at x = 300 the wish is
    // 316, so 292 wins.
    const Vec2 text{100, 40};
    struct Case {
        Vec2 pointer;
        Vec2 text_pos;
    } cases[] = {
        {{50, 50}, {66, 66}},   // 16 points right of and below the pointer
        {{300, 50}, {292, 66}}, // would cross the right edge: pulled back 8 points inside it
        {{50, 270}, {66, 252}}, // and the bottom edge
        {{300, 270}, {292, 252}},
    };
    for (const Case& c : cases) {
        const HoverBox b = hover_box(c.pointer, text, g);
        EXPECT_EQ(b.text_pos, c.text_pos) << c.pointer.x << "," << c.pointer.y;
        // The box extends 6 points beyond the text on all sides, so its far corner is the text
        // position plus 100 + 6 and 40 + 6.
        EXPECT_EQ(b.rect_min, (Vec2{c.text_pos.x - 6, c.text_pos.y - 6}));
        EXPECT_EQ(b.rect_max, (Vec2{c.text_pos.x + 106, c.text_pos.y + 46}));
    }
    // A text wider than the chart starts 4 points inside its left edge.
    EXPECT_EQ(hover_box({50, 50}, {500, 40}, g).text_pos, (Vec2{4, 66}));
}

TEST(ChartHover, AFolderWhoseContentsAreNotAllCountedSaysSo) {
    // The three children sum to 10 + 0 + 5 = 15 bytes, which gives the 66.7 % and 33.3 % expected
    // below. The empty chain adds nothing.
    Node locked = dir("locked", {file("seen", 10)});
    locked.unreadable = true;
    // A chain as deep as the scan goes: its last folder was kept, not entered.
    Node deep = dir("d", {});
    // Starting from one folder, the loop wraps it max_node_depth - 1 times. Placed under the root,
    // the outermost link is at depth 1 and the innermost at exactly max_node_depth.
    for (std::size_t level = 1; level < max_node_depth; ++level) deep = dir("d", {std::move(deep)});
    const Node root = dir("/r", {std::move(locked), std::move(deep), dir("fine", {file("f", 5)})});

    SunburstSegment seg{.path = {0}, .name = "locked", .size = 10, .is_dir = true};
    EXPECT_EQ(hover_text(root, seg, ChartMode::Plain),
              "locked\n10 B  ·  66.7% of parent\ncould not be read in full");
    seg = {.path = {2}, .name = "fine", .size = 5, .is_dir = true};
    EXPECT_EQ(hover_text(root, seg, ChartMode::Plain), "fine\n5 B  ·  33.3% of parent");
    // One index per level: the first step goes to child 1 of the root, where the chain hangs, and
    // the remaining ones to the only child each time. The path ends at the innermost folder.
    IndexPath down(max_node_depth, 0);
    down[0] = 1;
    seg = {.path = down, .name = "d", .size = 0, .is_dir = true};
    EXPECT_EQ(hover_text(root, seg, ChartMode::Plain),
              "d\n0 B  ·  0.0% of parent\ntoo deep: not scanned");
    down.pop_back(); // the level above was entered
    seg.path = down;
    EXPECT_EQ(hover_text(root, seg, ChartMode::Plain), "d\n0 B  ·  0.0% of parent");

    // Only the last folder of the chain counts as too deep, not the links leading to it, and an
    // unreadable folder is counted apart from it.
    EXPECT_EQ(unscanned_folders(root), (UnscannedFolders{.unreadable = 1, .too_deep = 1}));
}

TEST(ChartTexts, TheScanCaptionCountsFoldersNotAllCounted) {
    const Node root = dir("/r", {file("x", 1)});
    const ChartGeometry g = chart_geometry({0, 0}, {400, 330});
    // Counts of zero leave their part out, and each part picks singular or plural from its own
    // count. The cached text replaces the whole caption, so the counts disappear with the scan
    // time.
    const struct {
        UnscannedFolders unscanned;
        bool cached;
        const char* text;
    } cases[] = {
        {{0, 0}, false, "scanned in 2.0s"},
        {{1, 0}, false, "scanned in 2.0s  ·  1 unreadable folder"},
        {{3, 1}, false, "scanned in 2.0s  ·  3 unreadable folders  ·  1 folder too deep"},
        {{0, 2}, false, "scanned in 2.0s  ·  2 folders too deep"},
        {{3, 1}, true, "cached view - rescanning..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chart_texts(root, {}, g, 2.0f, c.cached, std::nullopt, c.unscanned).status->text,
                  c.text);
}

TEST(ChartTexts, CentreAndCaptions) {
    const Node root =
        dir("/home/user/Downloads", {dir("a-folder-name-of-thirty-chars!", {file("x", 2048)})});
    // Guards the cut tested below, which needs a name longer than the 20 characters that the
    // centre shows.
    ASSERT_EQ(root.children[0].name.size(), 30u);
    const ChartGeometry g = chart_geometry({0, 0}, {400, 330}); // r0 = 23.46

    const ChartTexts top = chart_texts(root, {}, g, 2.0f, false, std::nullopt);
    // Units step by 1024, so 2048 bytes are exactly 2 kB, and whole values come without decimals.
    EXPECT_EQ(top.size.text, "2 kB");
    EXPECT_EQ(top.size.anchor, (Vec2{200, 142}));
    EXPECT_EQ(top.size.align, TextAnchor::Centre);
    EXPECT_EQ(top.name.text, "Downloads"); // the root shows its path's last segment
    EXPECT_FLOAT_EQ(top.name.anchor.y, 150 + 0.42f * g.hole_radius);
    EXPECT_EQ(top.status->text, "scanned in 2.0s");
    // Captions sit 8 points inside the bottom corners of the full 400 x 330 area, in the strip
    // below the rings: 330 - 8 = 322. The hint mirrors this on the right at 400 - 8 = 392.
    EXPECT_EQ(top.status->anchor, (Vec2{8, 322}));
    EXPECT_EQ(top.status->align, TextAnchor::BottomLeft);
    EXPECT_EQ(top.status->font_size, 11.0f);
    EXPECT_FALSE(top.hint);

    const ChartTexts sub = chart_texts(root, {0}, g, 2.0f, true, "3 new");
    EXPECT_EQ(sub.name.text, "a-folder-name-of-..."); // 17 characters and "..."
    EXPECT_EQ(sub.status->text, "cached view - rescanning...");
    ASSERT_TRUE(sub.hint);
    EXPECT_EQ(sub.hint->text, "3 new");
    EXPECT_EQ(sub.hint->anchor, (Vec2{392, 322}));
    EXPECT_EQ(sub.hint->align, TextAnchor::BottomRight);
    EXPECT_EQ(sub.hint->font_size, 12.0f);

    // Font sizes follow the hole radius within their bounds.
    struct Case {
        float width;
        float size_font, name_font;
    } cases[] = {
        {100, 12, 9},                                             // r0 = 3.9
        {642, 0.34f * (0.17f * 294.0f), 0.2f * (0.17f * 294.0f)}, // r0 = 50
        {2000, 26, 14},                                           // r0 = 165
    };
    for (const Case& c : cases) {
        const ChartTexts t = chart_texts(root, {}, chart_geometry({0, 0}, {c.width, c.width}), 0,
                                         false, std::nullopt);
        EXPECT_FLOAT_EQ(t.size.font_size, c.size_font) << c.width;
        EXPECT_FLOAT_EQ(t.name.font_size, c.name_font) << c.width;
    }

    // The anchor's meaning depends on the alignment. Centred text moves back by half its extent,
    // 100 - 20 and 50 - 5; bottom anchors move up by the full height, 322 - 10; and the right one
    // also moves left by the full width, 392 - 40.
    const ChartText centred{.anchor = {100, 50}, .align = TextAnchor::Centre};
    EXPECT_EQ(text_top_left(centred, {40, 10}), (Vec2{80, 45}));
    EXPECT_EQ(text_top_left(*top.status, {40, 10}), (Vec2{8, 312}));
    EXPECT_EQ(text_top_left(*sub.hint, {40, 10}), (Vec2{352, 312}));
}

TEST(ChartTexts, NarrowChartsCutTheHintFirstThenDropTheStatus) {
    // 5 points per character: "scanned in 2.0s" (15) is 75 wide, the 39-character hint 195.
    const TextWidth width_of = [](std::string_view t, float) {
        return 5.0f * static_cast<float>(utf8_length(t));
    };
    const std::string hint = "Since 3 d ago:  net +1.50 GB  \u00b7  12 new";
    // The middle dot is one character but two bytes in UTF-8. Widths and cuts count characters, so
    // a cut made by bytes would miss the expected texts and could split the dot.
    ASSERT_EQ(utf8_length(hint), 39u);
    const Node root = sample_tree();
    // With the status shown, the hint has width - 16 - 75 - 12 points. At 297 that is 194, room
    // for 38 characters: 35 and the dots. At 218 it is 115, exactly the shortest allowed 23. At
    // 217 only 22 would fit, so the status goes and the hint gets width - 16, which at 200 means
    // 184 points or 36 characters.
    struct Case {
        float width;
        bool status;
        std::string hint;
    } cases[] = {
        {298, true, hint}, // 75 + 12 + 195 = 282 = 298 - 16
        {297, true, "Since 3 d ago:  net +1.50 GB  \u00b7  12..."},
        {218, true, "Since 3 d ago:  net ..."}, // the shortest cut: 20 characters and "..."
        {217, false, hint},                     // the whole hint in the whole 201 points
        {200, false, "Since 3 d ago:  net +1.50 GB  \u00b7  ..."},
        {84, false, "Since 3 d ..."},
    };
    for (const Case& c : cases) {
        const ChartGeometry g = chart_geometry({0, 0}, {c.width, 300});
        ChartTexts t = chart_texts(root, {}, g, 2.0f, false, hint);
        fit_captions(t, g, width_of);
        EXPECT_EQ(t.status.has_value(), c.status) << c.width;
        ASSERT_TRUE(t.hint) << c.width;
        EXPECT_EQ(t.hint->text, c.hint) << c.width;
        // Both captions remaining means they keep their distance: the status starts at 8 and must
        // end at least caption_gap before the left edge of the right-aligned hint.
        if (t.status) {
            EXPECT_LE(8 + width_of(t.status->text, 11) + caption_gap,
                      c.width - 8 - width_of(t.hint->text, 12))
                << c.width;
        }
    }

    // Without a hint nothing changes.
    const ChartGeometry g = chart_geometry({0, 0}, {100, 300});
    ChartTexts t = chart_texts(root, {}, g, 2.0f, false, std::nullopt);
    const ChartTexts before = t;
    fit_captions(t, g, width_of);
    EXPECT_EQ(t, before);
}

TEST(ChartTexts, GitAndCompareHints) {
    // The second argument is the size limit in bytes: 100 * 1024 * 1024 = 104857600 appears as 100
    // MB.
    EXPECT_EQ(git_chart_hint(12, 104'857'600),
              "12 Git changes · green < 75% · amber near · red ≥ 100 MB");
    // With nothing on one side only and nothing differing, a plain sentence replaces the counts,
    // and the number of identical items isn't shown.
    EXPECT_EQ(compare_chart_hint({.identical = 7, .bytes_only_in_a = 0}), "Folders are identical");
    EXPECT_EQ(compare_chart_hint({.only_in_a = 2,
                                  .only_in_b = 1,
                                  .differ = 3,
                                  .identical = 40,
                                  .bytes_only_in_a = 1536,
                                  .bytes_only_in_b = 1024}),
              "2 only in A (1.50 kB)  ·  1 only in B (1 kB)  ·  3 differ  ·  40 identical");
}

TEST(ZoomTransition, EasedProgressEndsAfterTheDuration) {
    // The easing is 1 - (1 - elapsed / 0.28)^3, fast at first and slow at the end: half the time
    // gives 1 - 0.125 = 0.875. Time before the start is held at 0, and reaching 0.28 already ends
    // the transition with no value.
    struct Case {
        double elapsed;
        std::optional<float> t;
    } cases[] = {
        {-0.1, 0.0f},         {0.0, 0.0f},
        {0.14, 0.875f},       {0.27, 1 - std::pow(1 - 0.27f / 0.28f, 3.0f)},
        {0.28, std::nullopt}, {5.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<float> t = zoom_progress(c.elapsed);
        ASSERT_EQ(t.has_value(), c.t.has_value()) << c.elapsed;
        if (t) {
            EXPECT_NEAR(*t, *c.t, 1e-6) << c.elapsed;
        }
    }
}

TEST(ZoomTransition, MorphsSharedSectorsAndFadesTheRest) {
    const Node root = sample_tree();
    // The old view shows the root and the new one shows docs. Sectors are the same when their
    // paths match: a and b occur in both, docs has become the centre and so has no sector, and c
    // is outside the new view.
    const std::vector<SunburstSegment> old_layout =
        layout_sunburst_at(root, {}, 20, 10, false, SiblingOrder::LargestFirst);
    const std::vector<SunburstSegment> new_layout =
        layout_sunburst_at(root, {0}, 20, 10, false, SiblingOrder::LargestFirst);
    ASSERT_EQ(old_layout.size(), 4u); // docs, a, b, c
    ASSERT_EQ(new_layout.size(), 2u); // a, b over the whole circle, in ring 1

    std::vector<MorphSector> out;
    transition_sectors(old_layout, new_layout, 0.5f, out);
    // The sectors of the new layout come first, in its order, followed by those found only in the
    // old one. The indices below rely on this.
    ASSERT_EQ(out.size(), 4u); // a, b morphed; then docs and c fading out
    const SunburstSegment& a_old = old_layout[1];
    const SunburstSegment& a_new = new_layout[0];
    EXPECT_FLOAT_EQ(out[0].start_angle, (a_old.start_angle + a_new.start_angle) / 2);
    EXPECT_FLOAT_EQ(out[0].end_angle, (a_old.end_angle + a_new.end_angle) / 2);
    EXPECT_FLOAT_EQ(out[0].inner_radius, 25.0f); // from ring 2 (30) to ring 1 (20)
    EXPECT_FLOAT_EQ(out[0].outer_radius, 35.0f);
    EXPECT_EQ(out[0].color, a_new.color);
    EXPECT_EQ(out[2].start_angle, old_layout[0].start_angle);
    EXPECT_EQ(out[2].color, with_fade_alpha(old_layout[0].color, 0.5f));
    // The alpha is 0.5 * 255 = 127.5 with the fraction dropped.
    EXPECT_EQ(out[3].color.a, 127);

    // Zooming out: docs and c fade in first in layout order, a and b morph back.
    out.clear();
    // Everything in the old view also exists in the new one here, so nothing fades out and the
    // output follows the new layout: docs, a, b, c. Sectors fading in take the progress itself as
    // alpha, 0.2 * 255 = 51, while shared ones keep their full colour.
    transition_sectors(new_layout, old_layout, 0.2f, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].color, with_fade_alpha(old_layout[0].color, 0.2f));
    EXPECT_EQ(out[1].color, old_layout[1].color);
    EXPECT_EQ(out[3].color.a, 51);

    // Fully transparent sectors are not painted at the ends of the transition.
    out.clear();
    // At progress 1 the alpha of docs and c is 0, so they are left out, and a and b stand exactly
    // where the new layout has them. The switch to the normal painting then shows no jump.
    transition_sectors(old_layout, new_layout, 1.0f, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].start_angle, a_new.start_angle);
    EXPECT_FLOAT_EQ(out[1].end_angle, new_layout[1].end_angle);
}

TEST(ChartMesh, HoveredSectorLightenedInItsModeColour) {
    const Node root = sample_tree();
    const std::vector<SunburstSegment> layout =
        layout_sunburst_at(root, {}, 20, 10, false, SiblingOrder::LargestFirst);
    const ChartColors colors{.bg = {24, 25, 29, 255}, .border_strong = {82, 88, 100, 255}};
    ChartMesh mesh;
    // The last argument is the index of the hovered segment, here docs.
    sector_mesh(mesh, layout, {100, 100}, ChartMode::Compare, colors, std::nullopt, 0);
    ASSERT_EQ(mesh.shapes.size(), 4u);
    // Shapes follow the layout order, and the first vertex of a shape is enough to tell its
    // sector's colour.
    auto shape_color = [&](std::size_t i) {
        return mesh.vertices[mesh.shapes[i].first_vertex].color;
    };
    // docs exists only in A (blue), hovered; the others are identical (strong border colour).
    EXPECT_EQ(shape_color(0), pack_color(lighten({74, 136, 222, 255}, 0.35f)));
    // a lies inside docs, yet counts as identical: the colour comes from the file's own change
    // kind.
    EXPECT_EQ(shape_color(1), pack_color({82, 88, 100, 255}));
    EXPECT_EQ(shape_color(3), pack_color({82, 88, 100, 255}));

    std::vector<MorphSector> morph;
    // Morphing a layout into itself makes every sector a shared one, so none fades and all four
    // keep their own colour. docs, lightened above, is back to its plain colour.
    transition_sectors(layout, layout, 0.5f, morph);
    mesh.clear();
    transition_mesh(mesh, morph, {100, 100});
    ASSERT_EQ(mesh.shapes.size(), 4u);
    EXPECT_EQ(shape_color(0), pack_color(layout[0].color)); // base colours during a transition
}

TEST(ChartTexts, TheCentreTextsStayInsideTheDisc) {
    // 0.6 of the font size per character.
    const TextWidth width_of = [](std::string_view t, float size) {
        return 0.6f * size * static_cast<float>(utf8_length(t));
    };
    const Node root = dir("/home/user/Downloads", {file("x", 954'435'567'206)});
    struct Case {
        float width;
        float size_font;
        std::string name;
    } cases[] = {
        // r0 = 25.16: the size line is 43.7 across, the name's 41.66.
        {chart_readable_width, 9.0f, "Down..."},
        {1000, 26.0f, "Downloads"}, // room enough: nothing changes
    };
    for (const Case& c : cases) {
        const ChartGeometry g = chart_geometry({0, 0}, {c.width, c.width});
        ChartTexts t = chart_texts(root, {}, g, 0, false, std::nullopt);
        // The fitted font depends on the number of characters, so the nine of this text are
        // checked before the fitting.
        ASSERT_EQ(t.size.text, "888.89 GB");
        fit_centre(t, g, width_of);
        EXPECT_FLOAT_EQ(t.size.font_size, c.size_font) << c.width;
        EXPECT_EQ(t.name.text, c.name) << c.width;
    }
    // A disc too small for even one character and "..." shows no name.
    const ChartGeometry tiny = chart_geometry({0, 0}, {chart_min_width, chart_min_width + 30});
    ChartTexts t = chart_texts(root, {}, tiny, 0, false, std::nullopt);
    fit_centre(t, tiny, width_of);
    EXPECT_EQ(t.name.text, "");
    EXPECT_FLOAT_EQ(t.size.font_size, min_centre_font);
}
