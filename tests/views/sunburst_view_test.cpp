// The chart view in a headless frame: what lies under the pointer, the actions of clicks, the
// colours painted in each mode, the free wedge, the texts and the zoom transition.
#include "views/sunburst_view.hpp"

#include "support/app_fixture.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace twk;
using namespace twk::test;

namespace {

// The chart alone in the central panel, with every input the test may set.
struct ChartRig {
    UiHarness ui;
    // Kept from frame to frame, unlike the two slots below. Tests read the layout, the mesh and
    // the morph of the last frame from it.
    ChartViewState state;
    std::optional<HoveredItem> hover;
    PendingAction out;

    Node root = sample_tree();
    IndexPath path;
    float seconds = 1.5f;
    std::optional<ChartTransition> transition;
    // Plain mode colours by palette; the other modes bring in the change kind or the git limit.
    ChartMode mode = ChartMode::Plain;
    std::optional<u64> git_limit;
    std::optional<u64> free;
    std::optional<std::string> hint;
    bool cached = false;
    Palette pal = dark_palette();

    ChartRig(float width = 1100, float height = 740) : ui(width, height) {}

    // Slots are frame-local in the App, so each frame starts with them empty.
    void frame() {
        hover.reset();
        out.reset();
        ui.frame([&] {
            ui::begin_layout();
            ui::begin_central_panel("##central");
            sunburst_chart(root, path, seconds, transition, mode, git_limit, free, hint, cached,
                           pal, state, hover, out);
            ui::end_central_panel();
        });
    }

    // Rebuilds the geometry from the rectangle the chart occupied, so a frame must have been drawn
    // first. Without a chart it records a failure and returns an empty geometry.
    ChartGeometry geometry() const {
        const ui::Drawn* d = ui.find("sunburst");
        EXPECT_TRUE(d) << ui.dump();
        if (!d) return {};
        return chart_geometry({d->min.x, d->min.y}, {d->max.x, d->max.y});
    }

    // The middle of the sector laid out for `name` in the last frame.
    Vec2 inside(std::string_view name) const {
        // The layout belongs to the last frame, so after a change of path a new frame is needed
        // before asking. Halving both the angle range and the radius range keeps the point away
        // from the sector's edges. Y grows downwards, so growing angles run clockwise.
        for (const SunburstSegment& s : state.layout)
            if (s.name == name) {
                const Vec2 c = geometry().center;
                const float a = (s.start_angle + s.end_angle) / 2;
                const float r = (s.inner_radius + s.outer_radius) / 2;
                return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
            }
        ADD_FAILURE() << "no sector " << name;
        return {};
    }

    // The mouse moves before the frame is drawn, so the hover slot already answers for the new
    // position.
    void point(Vec2 p) {
        ui.move_mouse(p.x, p.y);
        frame();
    }

    // Move, press, release: the action is posted in the frame of the release. Button 2 stands
    // for both buttons, pressed and released together.
    void click(Vec2 p, int button, bool ctrl = false) {
        // Ctrl is held over the move, the press and the release, then let go so that it can't leak
        // into the next click.
        ImGui::GetIO().KeyCtrl = ctrl;
        point(p);
        for (int b : {0, 1})
            if (b == button || button == 2) ui.mouse_down(b, true);
        frame();
        for (int b : {0, 1})
            if (b == button || button == 2) ui.mouse_down(b, false);
        frame();
        ImGui::GetIO().KeyCtrl = false;
    }

    // The first vertex stands for the whole shape. Red sits in the lowest byte and alpha in the
    // highest, so the shifts unpack in that order. The index must be below the number of shapes.
    Rgba shape_color(std::size_t shape) const {
        const u32 c = state.mesh.vertices[state.mesh.shapes[shape].first_vertex].color;
        return {static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16),
                static_cast<u8>(c >> 24)};
    }
};

// Turning an action into text lets one string comparison check its kind, its path and its anchor
// together, and makes a failure readable. Kinds without a branch here share one text, so they
// can't be told apart.
std::string describe(const PendingAction& a) {
    if (!a) return "nothing";
    if (auto* e = std::get_if<act::EnterFolder>(&*a))
        return fmt::format("EnterFolder {}", e->index_path);
    if (std::holds_alternative<act::GoUp>(*a)) return "GoUp";
    if (auto* r = std::get_if<act::RevealItem>(&*a))
        return fmt::format("RevealItem {}", r->index_path);
    if (auto* s = std::get_if<act::SelectItem>(&*a))
        return fmt::format("SelectItem {} {} at {},{}", s->index_path, s->name, s->anchor_x,
                           s->anchor_y);
    return "another action";
}

std::string describe(const Rgba& c) {
    return fmt::format("({},{},{},{})", c.r, c.g, c.b, c.a);
}

} // namespace

TEST(SunburstView, HoverReportsTheSectorUnderThePointer) {
    ChartRig rig;
    rig.frame();
    const ChartGeometry g = rig.geometry();
    ASSERT_TRUE(chart_paints(g));

    struct Case {
        const char* target; // a sector's name, "centre" or "outside"
        // The slot holds name, bytes and whether it is a folder. The percentage in the text is
        // taken of the direct parent, not of the viewed folder: docs is 35 of 45, a.txt is 30 of
        // 35.
        std::optional<HoveredItem> slot;
        const char* text; // the hover box, or nothing
        bool hand;
    } cases[] = {
        {"docs", HoveredItem{"docs", 35, true}, "docs\n35 B  ·  77.8% of parent", true},
        {"a.txt", HoveredItem{"a.txt", 30, false}, "a.txt\n30 B  ·  85.7% of parent", true},
        {"deep.bin", HoveredItem{"deep.bin", 5, false}, "deep.bin\n5 B  ·  100.0% of parent", true},
        {"centre", std::nullopt, nullptr, true},
        {"outside", std::nullopt, nullptr, false},
    };
    for (const Case& c : cases) {
        // Four points in from the rectangle's corner is still on the chart's area but outside its
        // circle.
        Vec2 p = std::string_view(c.target) == "centre"    ? g.center
                 : std::string_view(c.target) == "outside" ? Vec2{g.min.x + 4, g.min.y + 4}
                                                           : rig.inside(c.target);
        rig.point(p);
        EXPECT_EQ(rig.hover, c.slot) << c.target;
        if (c.text) {
            EXPECT_TRUE(rig.ui.has_text(c.text)) << c.target << "\n" << rig.ui.dump();
        }
        // The centre shows the hand although it fills no slot, because it can be clicked to go up.
        EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand, c.hand) << c.target;
        EXPECT_FALSE(rig.out) << c.target;
    }

    // The hovered sector is painted lightened by 35 %: ring 1's first palette colour.
    rig.point(rig.inside("docs"));
    // Each channel moves 35 % of the way to 255 and is cut to a whole number: 78 + 0.35 * 177 =
    // 139.95 gives 139.
    EXPECT_EQ(describe(rig.shape_color(0)), describe({139, 167, 197, 255}));
    // With the pointer on another sector, the first shape must fall back to its base colour.
    rig.point(rig.inside("c.bin"));
    EXPECT_EQ(describe(rig.shape_color(0)), describe({78, 121, 167, 255}));
}

TEST(SunburstView, ClicksPostTheirActions) {
    // The values are passed straight to the rig's click, where 2 means both buttons.
    enum Button { Left = 0, Right = 1, Both = 2 };
    struct Case {
        // Paths in the actions count from the tree's root, not from the viewed folder: sub clicked
        // while viewing [0] gives [0, 1].
        IndexPath viewed;
        const char* target; // a sector's name, "centre" or "corner"
        Button button;
        bool ctrl;
        std::string action; // "@" stands for the pointer's position, in whole points
    } cases[] = {
        {{}, "docs", Left, false, "EnterFolder [0]"},
        {{}, "a.txt", Left, false, "EnterFolder [0, 0]"},
        {{}, "c.bin", Left, false, "EnterFolder [1]"}, // the dispatcher refuses files
        {{}, "centre", Left, false, "GoUp"},
        {{}, "docs", Left, true, "RevealItem [0]"},
        {{}, "centre", Left, true, "RevealItem []"},
        {{0}, "centre", Left, true, "RevealItem [0]"},
        {{0}, "sub", Left, false, "EnterFolder [0, 1]"},
        {{}, "c.bin", Right, false, "SelectItem [1] c.bin at @"},
        {{}, "deep.bin", Right, true, "SelectItem [0, 1, 0] deep.bin at @"},
        // Both buttons released in one frame: the secondary click wins.
        {{}, "c.bin", Both, false, "SelectItem [1] c.bin at @"},
        {{}, "docs", Both, false, "SelectItem [0] docs at @"},
        {{}, "centre", Right, false, "nothing"},
        {{}, "corner", Left, false, "nothing"},
        {{}, "corner", Right, false, "nothing"},
    };
    ChartRig rig;
    for (const Case& c : cases) {
        rig.path = c.viewed;
        // Draws the newly viewed folder first, since the target's position is looked up in the
        // layout of the last frame.
        rig.frame();
        const ChartGeometry g = rig.geometry();
        const std::string_view t = c.target;
        const Vec2 p = t == "centre"   ? g.center
                       : t == "corner" ? Vec2{g.min.x + 4, g.max.y - 40}
                                       : rig.inside(t);
        rig.click(p, c.button, c.ctrl);
        std::string want = c.action;
        // The anchor is the pointer rounded down, so a pointer at 412.7 is expected as 412.
        if (auto at = want.find('@'); at != std::string::npos)
            want.replace(at, 1, fmt::format("{},{}", std::floor(p.x), std::floor(p.y)));
        EXPECT_EQ(describe(rig.out), want) << c.target;
    }
}

TEST(SunburstView, SectorColoursFollowTheMode) {
    // One child that takes the first sector; its sibling keeps the tree honest.
    auto tree = [](ChangeKind kind) {
        // The sizes matter for the git rows: x has 30 bytes, which the limits 1000, 40 and 30 put
        // below, at three quarters of and exactly at the limit.
        return Node("/r", 40, true, 0,
                    {Node("x", 30, false, 0, {}, kind), Node("y", 10, false, 0)});
    };
    struct Case {
        ChartMode mode;
        ChangeKind kind;
        // Having no limit gives the same colour as being far below one.
        std::optional<u64> git_limit;
        bool light;
        // In plain mode the change kind is ignored, so an added item keeps its palette colour. The
        // light palette takes that colour half-way to white: 78 + 177 / 2 = 166.5 gives 166.
        Rgba want;
    } cases[] = {
        {ChartMode::Plain, ChangeKind::Added, std::nullopt, false, {78, 121, 167, 255}},
        {ChartMode::Plain, ChangeKind::Same, std::nullopt, true, {166, 188, 211, 255}},
        {ChartMode::Changes, ChangeKind::Same, std::nullopt, false, {46, 65, 86, 255}},
        {ChartMode::Changes, ChangeKind::Added, std::nullopt, false, {90, 195, 120, 255}},
        {ChartMode::Changes, ChangeKind::Removed, std::nullopt, true, {200, 80, 80, 255}},
        {ChartMode::Compare, ChangeKind::Same, std::nullopt, false, {82, 88, 100, 255}},
        {ChartMode::Compare, ChangeKind::Same, std::nullopt, true, {189, 195, 203, 255}},
        {ChartMode::Compare, ChangeKind::Removed, std::nullopt, false, {74, 136, 222, 255}},
        {ChartMode::Git, ChangeKind::Same, 1000, false, {68, 184, 112, 255}},
        {ChartMode::Git, ChangeKind::Same, 40, false, {232, 166, 55, 255}}, // 30 >= 3/4 of 40
        {ChartMode::Git, ChangeKind::Same, 30, false, {224, 72, 72, 255}},
        {ChartMode::Git, ChangeKind::Same, std::nullopt, false, {68, 184, 112, 255}},
    };
    ChartRig rig;
    for (const Case& c : cases) {
        rig.root = tree(c.kind);
        rig.mode = c.mode;
        rig.git_limit = c.git_limit;
        rig.pal = c.light ? light_palette() : dark_palette();
        rig.frame();
        // Stops here if nothing was painted, because the colour lookup below indexes the first
        // shape.
        ASSERT_FALSE(rig.state.mesh.shapes.empty());
        EXPECT_EQ(describe(rig.shape_color(0)), describe(c.want))
            << static_cast<int>(c.mode) << " " << static_cast<int>(c.kind);
    }
}

TEST(SunburstView, FreeWedgeOnlyWithRoomForIt) {
    ChartRig rig;
    rig.free = 45; // as much free as used: the used arc is half the circle
    rig.frame();
    EXPECT_TRUE(rig.ui.has_text("free\n45 B")) << rig.ui.dump();
    // Half a circle is pi, so an end at pi / 2 means the used arc starts at -pi / 2, the top, and
    // runs clockwise down the right side to the bottom.
    const float used_end = used_arc_end(45, 45);
    EXPECT_FLOAT_EQ(used_end, std::numbers::pi_v<float> / 2);
    for (const SunburstSegment& s : rig.state.layout) EXPECT_LE(s.end_angle, used_end) << s.name;
    // The wedge is the last shape, in the inset colour; nothing is hovered over it.
    EXPECT_EQ(describe(rig.shape_color(rig.state.mesh.shapes.size() - 1)),
              describe(dark_palette().inset));
    const ChartGeometry g = rig.geometry();
    // The free wedge takes the left half, so a point half a radius left of the centre lies inside
    // it.
    rig.point({g.center.x - g.outer_radius / 2, g.center.y});
    EXPECT_FALSE(rig.hover);
    rig.click({g.center.x - g.outer_radius / 2, g.center.y}, 0);
    EXPECT_FALSE(rig.out);

    // A full drive leaves no room.
    rig.free = 0;
    rig.frame();
    EXPECT_FALSE(rig.ui.has_text("free\n0 B"));
    // With no free space the first sector still begins at the common start angle.
    EXPECT_EQ(rig.state.layout.front().start_angle, sunburst_start_angle);
}

TEST(SunburstView, CentreAndCaptions) {
    ChartRig rig;
    rig.frame();
    const ChartGeometry g = rig.geometry();
    for (const char* t : {"45 B", "root", "scanned in 1.5s"})
        EXPECT_TRUE(rig.ui.has_text(t)) << t << "\n" << rig.ui.dump();
    const ui::Drawn* status = rig.ui.find("scanned in 1.5s");
    // The status sits in the lower left corner and the hint in the lower right, both 8 points in
    // from the edges.
    EXPECT_FLOAT_EQ(status->min.x, g.min.x + 8);
    EXPECT_FLOAT_EQ(status->max.y, g.max.y - 8);

    // This path leads to sub, so the centre must change to its name and size. A cached view
    // replaces the scan time with its own text instead of adding a line.
    rig.path = {0, 1};
    rig.cached = true;
    rig.hint = "3 changes";
    rig.frame();
    for (const char* t : {"5 B", "sub", "cached view - rescanning...", "3 changes"})
        EXPECT_TRUE(rig.ui.has_text(t)) << t << "\n" << rig.ui.dump();
    EXPECT_FALSE(rig.ui.has_text("scanned in 1.5s"));
    const ui::Drawn* hint = rig.ui.find("3 changes");
    EXPECT_FLOAT_EQ(hint->max.x, g.max.x - 8);
    EXPECT_FLOAT_EQ(hint->max.y, g.max.y - 8);
}

TEST(SunburstView, CaptionsNeverMeetOnANarrowChart) {
    const std::string hint =
        "Since 3 d ago:  net +1.50 GB  \u00b7  12 new  \u00b7  4 changed  \u00b7  2 deleted";
    // The widths go from roomy to far too narrow for both captions, so placing them side by side,
    // shortening the hint and dropping the status are all acceptable where the checks below allow
    // it.
    for (float w : {600.0f, 500.0f, 400.0f, 220.0f}) {
        ChartRig rig(w + 16, 600); // the central panel's padding leaves the chart w wide
        rig.seconds = 0;
        rig.hint = hint;
        rig.frame();
        const ChartGeometry g = rig.geometry();
        ASSERT_FLOAT_EQ(g.max.x - g.min.x, w);
        const ui::Drawn* status = rig.ui.find("scanned in 0.0s");
        // The hint is found by its lower right corner rather than by its text, which may have been
        // shortened. The small tolerance absorbs float rounding.
        const ui::Drawn* shown = nullptr;
        for (const ui::Drawn& d : rig.ui.drawn())
            if (d.kind == ui::Kind::Label && std::abs(d.max.x - (g.max.x - 8)) < 0.01f &&
                std::abs(d.max.y - (g.max.y - 8)) < 0.01f)
                shown = &d;
        ASSERT_TRUE(shown) << w << "\n" << rig.ui.dump();
        EXPECT_GE(shown->min.x, g.min.x + 8) << w;
        // A hint that differs from the full text must show that it was cut.
        if (shown->text != hint) {
            EXPECT_TRUE(shown->text.ends_with("...")) << shown->text;
        }
        if (status) {
            // The captions are apart if the status ends at least the gap before the hint starts,
            // or if one lies wholly above the other.
            const bool apart = status->max.x + caption_gap <= shown->min.x ||
                               status->max.y <= shown->min.y || shown->max.y <= status->min.y;
            EXPECT_TRUE(apart) << w << ": " << status->text << " | " << shown->text;
        }
        // From 400 points up the status must be present; below that it may be missing, but if
        // drawn it still has to keep clear of the hint.
        if (w >= 400) {
            EXPECT_TRUE(status) << w << ": the hint is cut first";
        }
    }
}

TEST(SunburstView, TransitionMorphsAndTakesNoPointer) {
    ChartRig rig;
    rig.frame();
    // Taken before the path changes: once docs is the viewed folder it is the centre and has no
    // sector to look up.
    const Vec2 on_docs = rig.inside("docs");

    // Zooming from the root into docs, half-way.
    rig.path = {0};
    // The empty path is the folder the zoom comes from, and 0.5 is how far it has got.
    rig.transition = ChartTransition{{}, 0.5f};
    rig.point(on_docs);
    EXPECT_FALSE(rig.hover);
    EXPECT_FALSE(rig.ui.has_text("docs\n35 B  ·  77.8% of parent"));
    // Both buttons are tried on a spot that would enter or select docs if no transition were
    // running.
    rig.click(on_docs, 0);
    EXPECT_FALSE(rig.out);
    rig.click(on_docs, 1);
    EXPECT_FALSE(rig.out);
    EXPECT_TRUE(rig.ui.has_text("35 B")); // the centre already shows the new folder

    // c.bin leaves at half its alpha in its base colour; a.txt stays opaque, morphing.
    bool leaving = false;
    // Half of 255 is 127.5, cut to 127. The search runs over the vertices because the place of a
    // leaving sector among the shapes is not fixed here.
    for (const MeshVertex& v : rig.state.mesh.vertices)
        leaving = leaving || v.color == pack_color({242, 142, 43, 127});
    EXPECT_TRUE(leaving);
    // The morph holds the new layout's sectors plus those that fade out, so it is longer than the
    // layout while the zoom runs.
    EXPECT_EQ(rig.state.morph.size(), rig.state.layout.size() + 2); // docs and c.bin leave

    // The morph's end is the new layout itself.
    rig.transition->t = 1.0f;
    // At the end the leaving sectors are gone, and the two lists can be compared index by index.
    rig.frame();
    ASSERT_EQ(rig.state.morph.size(), rig.state.layout.size());
    for (std::size_t i = 0; i < rig.state.layout.size(); ++i) {
        EXPECT_FLOAT_EQ(rig.state.morph[i].start_angle, rig.state.layout[i].start_angle);
        EXPECT_FLOAT_EQ(rig.state.morph[i].outer_radius, rig.state.layout[i].outer_radius);
    }
}

TEST(SunburstView, NothingWhenTooSmallOrTheFolderIsGone) {
    {
        // The padding takes 16 points, so 80 are left of the 96.
        ChartRig small(96, 160); // the panel's padding leaves less than 84 points across
        small.frame();
        EXPECT_FALSE(small.ui.has_text("sunburst"));
        EXPECT_FALSE(small.ui.has_text("45 B"));
        // The click goes to the middle of the width, where a chart's centre would otherwise post
        // an action.
        small.click({48, 60}, 0);
        EXPECT_FALSE(small.out);
    }
    ChartRig rig;
    // The root has no child with index 7, so the path leads nowhere and not even the centre text
    // is drawn.
    rig.path = {7};
    rig.frame();
    EXPECT_TRUE(rig.ui.drawn().empty()) << rig.ui.dump();
    EXPECT_TRUE(rig.state.mesh.shapes.empty());
    rig.path = {};
    rig.transition = ChartTransition{{7, 7}, 0.5f}; // a stale origin only fades the new in
    rig.frame();
    // Equal sizes show that an origin that can't be found adds no leaving sectors.
    EXPECT_EQ(rig.state.morph.size(), rig.state.layout.size());
    EXPECT_TRUE(rig.ui.has_text("45 B"));
}
