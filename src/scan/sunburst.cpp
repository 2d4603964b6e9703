// Sunburst layout and sector colours.
#include "scan/sunburst.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace twk {

namespace {

// Clamped to 0..255 and truncated, as every colour step of the chart is.
u8 channel(float v) {
    return static_cast<u8>(std::clamp(v, 0.0f, 255.0f));
}

Rgba shaded(Rgba base, u32 depth, bool is_light) {
    // The first ring has t = 0 and each ring further out adds 0.075, so ring 7 would reach 0.45
    // and is held at 0.42. `depth` must be at least 1: the subtraction is unsigned, so 0 would
    // wrap to a huge number and take the cap.
    const float t = std::min(0.075f * static_cast<float>(depth - 1), 0.42f);
    auto shade = [&](u8 c) -> u8 {
        const float cf = static_cast<float>(c);
        if (!is_light) return channel(cf + (255.0f - cf) * t);
        const float d = 1.0f - 0.16f * t;
        // The pastel is truncated to a whole channel value before it is darkened, so the two steps
        // cannot be merged without changing colours. For 78 in ring 3: 166.5 becomes 166, and 166
        // * 0.976 = 162.016 becomes 162.
        const float c1 = static_cast<float>(channel(cf + (255.0f - cf) * 0.5f));
        return channel(c1 * d);
    };
    return {shade(base.r), shade(base.g), shade(base.b), 255};
}

Rgba blend_towards(Rgba c, Rgba target, float f) {
    auto mix = [f](u8 from, u8 to) {
        const float a = static_cast<float>(from);
        return channel(a + (static_cast<float>(to) - a) * f);
    };
    return {mix(c.r, target.r), mix(c.g, target.g), mix(c.b, target.b), 255};
}

} // namespace

Rgba ring_color(u64 palette_index, u32 depth, bool is_light) {
    return shaded(chart_palette[palette_index % chart_palette.size()], depth, is_light);
}

SiblingOrder chart_sibling_order(ChartMode mode) {
    switch (mode) {
    case ChartMode::Plain:
    case ChartMode::Changes:
    case ChartMode::Compare:
        return SiblingOrder::LargestFirst;
    case ChartMode::Git:
        return SiblingOrder::Any;
    }
    // Reached only by a value outside the enumerators; Any is the answer that assumes nothing
    // about the children.
    return SiblingOrder::Any;
}

void layout_sunburst(const Node& node, IndexPath& path, float a0, float a1, u32 depth, bool inherit,
                     u64 color_index, float r0, float w, bool is_light, SiblingOrder order,
                     std::vector<SunburstSegment>& out) {
    if (depth > sunburst_max_rings) return;
    if (node.children.empty()) return;

    // At least 1, so an empty folder does not divide by zero; its zero-sized children then get a
    // zero angle and no sector.
    const double parent = static_cast<double>(std::max<u64>(node.size, 1));
    const double span = static_cast<double>(a1 - a0);
    const float inner = r0 + w * static_cast<float>(depth - 1);
    const float outer = inner + w;

    // Bytes of the children not yet consumed. While the folder's size covers its children this
    // bounds every later child, so once it could not fill a sector none of them can.
    u64 unconsumed = node.size;
    // Cleared for good once a child is larger than what is left, as with children of 6 and 6 in a
    // folder of 10. From then on an Any list is looked at to its end.
    bool bound_holds = true;

    float cur = a0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Node& child = node.children[i];
        const double s = static_cast<double>(child.size) / parent * span;
        const float start = cur;
        // Advanced before the width test, so a skipped child keeps its share of the arc. The next
        // sector starts at this very float, so neighbours share an exact edge.
        cur = cur + static_cast<float>(s);

        if (child.size <= unconsumed)
            unconsumed -= child.size;
        else
            bound_holds = false;

        // Written as "not at least" so that a NaN span lays nothing out.
        if (!(s >= min_segment_angle)) {
            if (order == SiblingOrder::LargestFirst) break;
            // In a folder of 1000 bytes over the whole circle, 2 unconsumed bytes could still make
            // 0.01257 radians and the search goes on; 1 byte makes 0.00628 and ends it.
            if (bound_holds &&
                !(static_cast<double>(unconsumed) / parent * span >= min_segment_angle))
                break;
            continue;
        }

        // The position counts skipped siblings too, so a child's colour does not depend on which
        // of the others are wide enough to show.
        const u64 palette_index = inherit ? color_index : static_cast<u64>(i);
        path.push_back(static_cast<u32>(i));
        out.push_back(SunburstSegment{
            .path = path,
            .name = child.name,
            .size = child.size,
            .start_angle = start,
            .end_angle = cur,
            .inner_radius = inner,
            .outer_radius = outer,
            .color = ring_color(palette_index, depth, is_light),
            .is_dir = child.is_dir,
            .kind = child.kind,
        });
        // The child's own sector is already in `out`, which gives the pre-order that
        // transition_sectors relies on. Its arc becomes the whole span of its children.
        layout_sunburst(child, path, start, cur, depth + 1, true, palette_index, r0, w, is_light,
                        order, out);
        path.pop_back();
    }
}

std::vector<SunburstSegment> layout_sunburst_at(const Node& root, const IndexPath& index_path,
                                                float r0, float w, bool is_light,
                                                SiblingOrder order) {
    std::vector<SunburstSegment> out;
    const Node* node = try_node_at_path(root, index_path);
    if (!node) return out;
    // A working copy for the recursion to push onto; starting from the viewed folder's path makes
    // every sector's path run from the tree's root.
    IndexPath path = index_path;
    layout_sunburst(*node, path, sunburst_start_angle, sunburst_full_end_angle, 1, false, 0, r0, w,
                    is_light, order, out);
    return out;
}

Rgba git_size_color(u64 size, u64 limit) {
    limit = std::max<u64>(limit, 1);
    constexpr u64 max = std::numeric_limits<u64>::max();
    // The test against max / 3 comes first because 3 * limit could overflow. With a limit of 100,
    // triple is 300 and amber starts at 75: 74 is green, 75 amber, 100 red.
    const u64 triple = limit > max / 3 ? max : 3 * limit;
    const u64 amber_from = triple >> 2;
    if (size < amber_from) return {68, 184, 112, 255};
    if (size < limit) return {232, 166, 55, 255};
    return {224, 72, 72, 255};
}

Rgba sector_mode_color(ChartMode mode, const SunburstSegment& seg, const ChartColors& colors,
                       std::optional<u64> git_limit) {
    switch (mode) {
    case ChartMode::Plain:
        return seg.color;
    case ChartMode::Changes:
        switch (seg.kind) {
        case ChangeKind::Same:
            return blend_towards(seg.color, colors.bg, colors.is_light ? 0.45f : 0.58f);
        case ChangeKind::Added:
            return {90, 195, 120, 255};
        case ChangeKind::Grew:
            return {90, 150, 230, 255};
        case ChangeKind::Shrank:
            return {220, 150, 70, 255};
        case ChangeKind::Modified:
            return {215, 200, 90, 255};
        case ChangeKind::Removed:
            return {200, 80, 80, 255};
        }
        break;
    case ChartMode::Compare:
        switch (seg.kind) {
        case ChangeKind::Same: {
            Rgba c = colors.border_strong;
            // Forced opaque, since the theme's border colour may carry an alpha of its own.
            c.a = 255;
            return c;
        }
        case ChangeKind::Added:
            return {86, 188, 122, 255};
        case ChangeKind::Grew:
        case ChangeKind::Shrank:
        case ChangeKind::Modified:
            return {222, 86, 86, 255};
        case ChangeKind::Removed:
            return {74, 136, 222, 255};
        }
        break;
    case ChartMode::Git:
        return git_size_color(seg.size, git_limit.value_or(default_git_size_limit));
    }
    assert(false && "ChartMode or ChangeKind value outside its enumerators");
    return seg.color;
}

Rgba lighten(Rgba c, float f) {
    return blend_towards(c, {255, 255, 255, 255}, f);
}

Rgba with_fade_alpha(Rgba c, float t) {
    // Truncated, so 0.5 gives 127 and anything below 1/255 gives 0, which transition_sectors
    // drops.
    c.a = static_cast<u8>(std::clamp(t, 0.0f, 1.0f) * 255.0f);
    return c;
}

} // namespace twk
