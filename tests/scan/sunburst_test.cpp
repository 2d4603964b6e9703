// Sunburst layout and sector colours: angles, rings, limits, palette choice and mode colours.
#include "scan/sunburst.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

using namespace twk;

namespace {

constexpr float up = -std::numbers::pi_v<float> / 2;
constexpr float full_end = 3 * std::numbers::pi_v<float> / 2;

Node file(std::string name, u64 size, ChangeKind kind = ChangeKind::Same) {
    return Node(std::move(name), size, false, 0, {}, kind);
}

// A folder whose size is the sum of its children, as the scanner makes it.
Node dir(std::string name, std::vector<Node> children) {
    u64 size = 0;
    for (const Node& c : children) size += c.size;
    return Node(std::move(name), size, true, 0, std::move(children));
}

// The layout with r0 = 10 and w = 20. The trees here are largest first, so relying on that
// must give the same layout as looking at every child.
std::vector<SunburstSegment> layout(const Node& node, float a0 = up, float a1 = full_end,
                                    bool is_light = false) {
    std::vector<SunburstSegment> any, sorted;
    IndexPath path;
    layout_sunburst(node, path, a0, a1, 1, false, 0, 10.0f, 20.0f, is_light, SiblingOrder::Any,
                    any);
    layout_sunburst(node, path, a0, a1, 1, false, 0, 10.0f, 20.0f, is_light,
                    SiblingOrder::LargestFirst, sorted);
    EXPECT_EQ(any, sorted);
    return any;
}

// Folders nested `levels` deep, each holding the next one only.
Node chain(int levels) {
    Node n = file("leaf", 100);
    for (int i = levels - 1; i >= 1; --i) n = dir("level" + std::to_string(i), {std::move(n)});
    return dir("/root", {std::move(n)});
}

std::vector<IndexPath> paths_of(const std::vector<SunburstSegment>& segs) {
    std::vector<IndexPath> out;
    for (const SunburstSegment& s : segs) out.push_back(s.path);
    return out;
}

} // namespace

TEST(SunburstLayout, EmptyFoldersGiveNoSectors) {
    EXPECT_TRUE(layout(dir("/empty", {})).empty());
    // Children but size 0: every span is 0.
    EXPECT_TRUE(layout(dir("/zeros", {file("a", 0), file("b", 0)})).empty());
}

TEST(SunburstLayout, PreOrderClockwiseFromStraightUpWithRingRadii) {
    // 100 bytes: docs (60: a 40, b 20), c 30, d 10.
    Node root =
        dir("/root", {dir("docs", {file("a", 40), file("b", 20)}), file("c", 30), file("d", 10)});
    const std::vector<SunburstSegment> segs = layout(root);
    ASSERT_EQ(segs.size(), 5u);
    EXPECT_EQ(paths_of(segs), (std::vector<IndexPath>{{0}, {0, 0}, {0, 1}, {1}, {2}}));

    const float span = full_end - up;
    struct Expect {
        const char* name;
        double share_before; // of the whole circle
        double share;
        float inner;
    } expect[] = {
        {"docs", 0.0, 0.6, 10.0f}, {"a", 0.0, 0.4, 30.0f}, {"b", 0.4, 0.2, 30.0f},
        {"c", 0.6, 0.3, 10.0f},    {"d", 0.9, 0.1, 10.0f},
    };
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const SunburstSegment& s = segs[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.name, expect[i].name);
        EXPECT_NEAR(s.start_angle, up + span * expect[i].share_before, 1e-5);
        EXPECT_NEAR(s.end_angle - s.start_angle, span * expect[i].share, 1e-5);
        EXPECT_EQ(s.inner_radius, expect[i].inner);
        EXPECT_EQ(s.outer_radius, expect[i].inner + 20.0f);
    }
    EXPECT_EQ(segs[0].start_angle, up); // the largest child begins straight up
    EXPECT_TRUE(segs[0].is_dir);
    EXPECT_EQ(segs[1].size, 40u);
}

TEST(SunburstLayout, PathStackHoldsItsValueAgainAndAbsolutePathsFromAt) {
    Node root = dir("/root", {dir("docs", {dir("sub", {file("x", 5)})}), file("c", 1)});
    IndexPath path{0};
    std::vector<SunburstSegment> out;
    layout_sunburst(root.children[0], path, up, full_end, 1, false, 0, 10, 20, false,
                    SiblingOrder::LargestFirst, out);
    EXPECT_EQ(path, (IndexPath{0}));
    EXPECT_EQ(paths_of(out), (std::vector<IndexPath>{{0, 0}, {0, 0, 0}}));

    const std::vector<SunburstSegment> at =
        layout_sunburst_at(root, {0}, 10, 20, false, SiblingOrder::Any);
    EXPECT_EQ(at, out); // whole circle from straight up, colours chosen afresh
    EXPECT_TRUE(
        layout_sunburst_at(root, {0, 7}, 10, 20, false, SiblingOrder::Any).empty()); // stale path
}

TEST(SunburstLayout, MinimumSegmentAngleIsInclusive) {
    // 73 of 74 bytes over a span of 0.012164383f compute to exactly 0.011999999638646841 rad;
    // one float less of span and the child is skipped with its descendants.
    const Node root = dir("/r", {dir("big", {file("x", 73)}), file("small", 1)});
    const float edge = 0.012164383195340633f;
    ASSERT_EQ(73.0 / 74.0 * static_cast<double>(edge), min_segment_angle);
    const std::vector<SunburstSegment> at_edge = layout(root, 0.0f, edge);
    EXPECT_EQ(paths_of(at_edge), (std::vector<IndexPath>{{0}, {0, 0}}));
    EXPECT_TRUE(layout(root, 0.0f, std::nextafter(edge, 0.0f)).empty());

    // Over the whole circle 523 equal children are each just wide enough, 524 are not.
    struct Case {
        int children;
        std::size_t sectors;
    } cases[] = {{523, 523}, {524, 0}};
    for (const Case& c : cases) {
        std::vector<Node> kids;
        for (int i = 0; i < c.children; ++i) kids.push_back(file("f", 7));
        EXPECT_EQ(layout(dir("/flat", std::move(kids))).size(), c.sectors) << c.children;
    }
}

TEST(SunburstLayout, SkippedChildrenConsumeTheirAngleInAnyOrder) {
    // Sizes need not run largest first (the Git tree keeps the scan's order with its own
    // sizes): a child after skipped ones is still laid out, after the angle they consumed.
    Node root = dir("/r", {file("unchanged", 0), file("tiny", 1), file("changed", 999)});
    std::vector<SunburstSegment> segs;
    IndexPath path;
    layout_sunburst(root, path, up, full_end, 1, false, 0, 10, 20, false,
                    chart_sibling_order(ChartMode::Git), segs);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].name, "changed");
    EXPECT_EQ(segs[0].path, (IndexPath{2}));
    EXPECT_NEAR(segs[0].start_angle, up + (full_end - up) / 1000, 1e-6);
    EXPECT_EQ(segs[0].color, chart_palette[2]); // its own position picks the colour

    // Skipped children at the end leave a gap before the end of the parent's arc.
    Node tail = dir("/r", {file("big", 1000), file("small", 1)});
    const std::vector<SunburstSegment> one = layout(tail);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].end_angle, full_end - (full_end - up) / 1001, 1e-5);
}

TEST(SunburstLayout, AFolderEmptiedByARemovalStillLeavesItsSiblingsDrawn) {
    // A home folder whose biggest child loses everything it held.
    Node home =
        dir("/home/u", {dir("big", {file("film.mkv", 1000)}), file("b", 100), file("c", 100)});
    std::optional<Removal> r = remove_node_at(home, IndexPath{0, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parent_after, IndexPath{2}); // the emptied folder went to the end
    EXPECT_EQ(home.children[0].name, "b");
    EXPECT_EQ(home.children[2].name, "big");
    std::vector<SunburstSegment> segs =
        layout_sunburst_at(home, {}, 10.0f, 20.0f, false, SiblingOrder::LargestFirst);
    EXPECT_EQ(paths_of(segs), (std::vector<IndexPath>{{0}, {1}}));
}

TEST(SunburstLayout, SevenRingsAtMost) {
    // Eight nested levels under the root: the eighth is never laid out, whatever its size.
    const std::vector<SunburstSegment> segs = layout(chain(8));
    ASSERT_EQ(segs.size(), 7u);
    EXPECT_EQ(segs.back().name, "level7");
    EXPECT_EQ(segs.back().inner_radius, 10.0f + 6 * 20.0f);
    EXPECT_EQ(segs.back().path, IndexPath(7, 0));
}

TEST(SunburstLayout, PaletteByTopLevelPositionInherited) {
    std::vector<Node> kids;
    kids.push_back(dir("first", {dir("deep", {file("deeper", 10)})}));
    for (int i = 1; i < 11; ++i) kids.push_back(file("f" + std::to_string(i), 10));
    Node root = dir("/r", std::move(kids));
    const std::vector<SunburstSegment> segs = layout(root);
    ASSERT_EQ(segs.size(), 13u);
    auto by_path = [&](const IndexPath& p) {
        for (const SunburstSegment& s : segs)
            if (s.path == p) return s;
        ADD_FAILURE() << "no sector";
        return SunburstSegment{};
    };
    // Positions 0 and 10 share a colour; the deep descendant keeps its ancestor's entry 0.
    EXPECT_EQ(by_path({0}).color, chart_palette[0]);
    EXPECT_EQ(by_path({10}).color, chart_palette[0]);
    EXPECT_EQ(by_path({3}).color, chart_palette[3]);
    EXPECT_EQ(by_path({0, 0, 0}).color, ring_color(0, 3, false));

    // Viewing "sub" re-chooses colours from its own children: in the whole layout both of them
    // carry sub's entry 1.
    Node nested = dir("/r", {file("big", 100), dir("sub", {file("a", 5), file("b", 4)})});
    const std::vector<SunburstSegment> inner =
        layout_sunburst_at(nested, {1}, 10, 20, false, SiblingOrder::Any);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].color, chart_palette[0]);
    EXPECT_EQ(inner[1].color, chart_palette[1]);
    EXPECT_EQ(layout(nested)[2].color, ring_color(1, 2, false)); // "a" under sub
}

TEST(SunburstLayout, RingColoursDarkAndLight) {
    struct Case {
        u32 ring;
        bool is_light;
        Rgba color;
    } cases[] = {
        {1, false, {78, 121, 167, 255}},  {2, false, {91, 131, 173, 255}},
        {7, false, {152, 177, 203, 255}}, {1, true, {166, 188, 211, 255}},
        {2, true, {164, 185, 208, 255}},  {7, true, {154, 175, 196, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ring_color(0, c.ring, c.is_light), c.color) << c.ring << " " << c.is_light;
        EXPECT_EQ(ring_color(10, c.ring, c.is_light), c.color);
    }
    // The layout paints ring by ring with the same shading.
    const std::vector<SunburstSegment> light = layout(chain(7), up, full_end, true);
    ASSERT_EQ(light.size(), 7u);
    EXPECT_EQ(light[1].color, (Rgba{164, 185, 208, 255}));
    EXPECT_EQ(light[6].color, (Rgba{154, 175, 196, 255}));
}

TEST(SunburstColors, ModeColoursByKindAndSize) {
    const ChartColors dark{
        .is_light = false, .bg = {24, 25, 29, 255}, .border_strong = {82, 88, 100, 255}};
    const ChartColors light{
        .is_light = true, .bg = {243, 244, 247, 255}, .border_strong = {189, 195, 203, 255}};
    const Rgba base{78, 121, 167, 255};
    struct Case {
        ChartMode mode;
        ChangeKind kind;
        bool is_light;
        Rgba color;
    } cases[] = {
        {ChartMode::Plain, ChangeKind::Added, false, base},
        {ChartMode::Changes, ChangeKind::Same, false, {46, 65, 86, 255}},   // 58 % to bg
        {ChartMode::Changes, ChangeKind::Same, true, {152, 176, 203, 255}}, // 45 % to bg
        {ChartMode::Changes, ChangeKind::Added, false, {90, 195, 120, 255}},
        {ChartMode::Changes, ChangeKind::Grew, false, {90, 150, 230, 255}},
        {ChartMode::Changes, ChangeKind::Shrank, false, {220, 150, 70, 255}},
        {ChartMode::Changes, ChangeKind::Modified, false, {215, 200, 90, 255}},
        {ChartMode::Changes, ChangeKind::Removed, false, {200, 80, 80, 255}},
        {ChartMode::Compare, ChangeKind::Same, false, {82, 88, 100, 255}},
        {ChartMode::Compare, ChangeKind::Same, true, {189, 195, 203, 255}},
        {ChartMode::Compare, ChangeKind::Added, false, {86, 188, 122, 255}},
        {ChartMode::Compare, ChangeKind::Grew, false, {222, 86, 86, 255}},
        {ChartMode::Compare, ChangeKind::Shrank, false, {222, 86, 86, 255}},
        {ChartMode::Compare, ChangeKind::Modified, false, {222, 86, 86, 255}},
        {ChartMode::Compare, ChangeKind::Removed, false, {74, 136, 222, 255}},
    };
    for (const Case& c : cases) {
        const SunburstSegment seg{.color = base, .kind = c.kind};
        EXPECT_EQ(sector_mode_color(c.mode, seg, c.is_light ? light : dark, std::nullopt), c.color)
            << static_cast<int>(c.mode) << " " << static_cast<int>(c.kind) << " " << c.is_light;
    }
}

TEST(SunburstColors, GitColoursAgainstTheLimit) {
    constexpr Rgba green{68, 184, 112, 255}, amber{232, 166, 55, 255}, red{224, 72, 72, 255};
    constexpr u64 max = std::numeric_limits<u64>::max();
    struct Case {
        std::optional<u64> limit;
        u64 size;
        Rgba color;
    } cases[] = {
        {100, 74, green},
        {100, 75, amber}, // three quarters of the limit
        {100, 99, amber},
        {100, 100, red},
        {std::nullopt, 78'643'199, green}, // 100 MB when no limit is given
        {std::nullopt, 78'643'200, amber},
        {std::nullopt, 104'857'600, red},
        {0, 0, amber}, // a limit of 0 counts as 1, of which three quarters is 0
        {0, 1, red},
        {max, max / 4 - 1, green}, // 3 x limit saturates before the division
        {max, max / 4, amber},
        {max, max, red},
    };
    for (const Case& c : cases) {
        const SunburstSegment seg{
            .size = c.size, .color = {1, 2, 3, 255}, .kind = ChangeKind::Modified};
        EXPECT_EQ(sector_mode_color(ChartMode::Git, seg, {}, c.limit), c.color)
            << c.limit.value_or(0) << " " << c.size;
    }
}

TEST(SunburstColors, HoverLighteningAndFadeAlpha) {
    EXPECT_EQ(lighten({78, 121, 167, 255}, hover_lighten), (Rgba{139, 167, 197, 255}));
    EXPECT_EQ(lighten({255, 0, 10, 255}, hover_lighten), (Rgba{255, 89, 95, 255}));

    struct Case {
        float t;
        u8 alpha;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 127}, {1.0f, 255}, {1.5f, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(with_fade_alpha({10, 20, 30, 255}, c.t), (Rgba{10, 20, 30, c.alpha})) << c.t;
}
