// The sunburst chart's geometry, hit testing, clicks, texts and zoom morph.
#include "scan/sunburst_chart.hpp"

#include "base/utf8.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace twk {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float tau = 2 * pi;

Vec2 on_circle(Vec2 c, float radius, float angle) {
    return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
}

} // namespace

// [SECTION] Geometry

ChartGeometry chart_geometry(Vec2 min, Vec2 max) {
    ChartGeometry g{.min = min, .max = max};
    const float width = max.x - min.x;
    const float height = max.y - min.y;
    // The 30 points below the rings are left for the captions. A very low chart still gets a ring
    // area of 60, which may then reach below `max`.
    g.ring_area_height = std::max(height - 30.0f, 60.0f);
    g.outer_radius = std::min(width, g.ring_area_height) / 2.0f - 12.0f;
    g.center = {(min.x + max.x) / 2.0f, min.y + g.ring_area_height / 2.0f};
    g.hole_radius = 0.17f * g.outer_radius;
    // The divisor has to equal sunburst_max_rings, so that the deepest ring ends exactly on
    // outer_radius. A ring area 400 high in a chart at least as wide gives an outer radius of 188,
    // a hole of 31.96 and rings about 22.3 wide.
    g.ring_width = (g.outer_radius - g.hole_radius) / 7.0f;
    return g;
}

float used_arc_end(std::optional<u64> free_bytes, u64 viewed_size) {
    // Without a free-space figure, or with nothing in the viewed folder, the sectors get the whole
    // circle and no arc is set aside.
    if (!free_bytes || viewed_size == 0) return sunburst_full_end_angle;
    const double size = static_cast<double>(viewed_size);
    // Added as doubles, so two large byte counts cannot overflow. A folder of 300 with 100 free
    // has a share of 0.75, and its arc ends at angle pi, pointing left.
    const double share = size / (size + static_cast<double>(*free_bytes));
    // The lower bound keeps a tiny folder on a nearly empty drive at 4% of the circle, wide enough
    // to see and click.
    const float f = std::clamp(static_cast<float>(share), 0.04f, 1.0f);
    return f * tau - pi / 2;
}

std::optional<FreeWedge> free_space_wedge(const ChartGeometry& geo, float used_end,
                                          u64 free_bytes) {
    // A gap on each side of the wedge: 12% of the free arc, but at most 0.024 radians, so a small
    // wedge is not eaten up by its gaps.
    const float g = std::min((sunburst_full_end_angle - used_end) * 0.12f, 0.024f);
    const float start = used_end + g;
    const float end = sunburst_full_end_angle - g;
    // With both gaps taken off, a free arc needs about 0.0395 radians to be shown. Written as "not
    // greater" so that a NaN angle gives no wedge either.
    if (!(end - start > 0.03f)) return std::nullopt;

    FreeWedge w{
        .start_angle = start,
        .end_angle = end,
        .inner_radius = geo.hole_radius + 1.0f,
        .outer_radius = geo.outer_radius,
        .label = fmt::format("free\n{}", size_text(free_bytes)),
    };
    for (float edge : {start, end})
        dashed_line(on_circle(geo.center, geo.hole_radius, edge),
                    on_circle(geo.center, geo.outer_radius, edge), free_wedge_dash, free_wedge_gap,
                    w.dashes);
    // Halfway between the hole and the rim on the wedge's middle angle. The angles grow from start
    // to end without wrapping, so their plain mean is right.
    w.label_center =
        on_circle(geo.center, (geo.hole_radius + geo.outer_radius) / 2.0f, (start + end) / 2.0f);
    return w;
}

// [SECTION] Hit testing and clicks

ChartHit chart_hit_test(const std::vector<SunburstSegment>& layout, Vec2 center, float hole_radius,
                        Vec2 p) {
    const float dx = p.x - center.x;
    const float dy = p.y - center.y;
    const float d = std::hypot(dx, dy);
    // Tested before any sector, so a point exactly on the hole's edge counts as the centre
    // although ring 1 begins there.
    if (d <= hole_radius) return {.kind = ChartHitKind::Centre};
    float a = std::atan2(dy, dx);
    // atan2 answers in -pi..pi while the layout runs from -pi/2 to 3pi/2, so the upper left
    // quarter is moved up a turn: -3pi/4 becomes 5pi/4.
    if (a < sunburst_start_angle) a += tau;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const SunburstSegment& s = layout[i];
        // Both radii are inclusive, so a point on the border of two rings matches two sectors; the
        // parent stands first in the layout and wins. The end angle is exclusive, so a shared edge
        // belongs to the later sibling alone.
        if (s.inner_radius <= d && d <= s.outer_radius && s.start_angle <= a && a < s.end_angle)
            return {.kind = ChartHitKind::Segment, .segment = i};
    }
    return {};
}

std::optional<ChartAction> chart_click_action(const ChartHit& hit,
                                              const std::vector<SunburstSegment>& layout,
                                              const IndexPath& viewed_path, const ChartInput& input,
                                              Vec2 center) {
    assert((hit.kind != ChartHitKind::Segment || hit.segment < layout.size()) &&
           "the hit comes from chart_hit_test on this layout");
    // Points into `layout` and is null for any hit that is not a sector; everything returned is
    // copied out of it.
    const SunburstSegment* seg = hit.kind == ChartHitKind::Segment ? &layout[hit.segment] : nullptr;
    std::optional<ChartAction> out;
    if (input.primary_click) {
        // EnterFolder is given for a file's sector as well, since is_dir is not looked at here. A
        // click that hits neither a sector nor the centre yields no action.
        if (seg)
            out = ChartAction{.kind = input.ctrl ? ChartActionKind::RevealItem
                                                 : ChartActionKind::EnterFolder,
                              .path = seg->path};
        else if (hit.kind == ChartHitKind::Centre)
            out = input.ctrl ? ChartAction{.kind = ChartActionKind::RevealItem, .path = viewed_path}
                             : ChartAction{.kind = ChartActionKind::GoUp};
    }
    // Posted after the primary click's action, so it replaces it.
    if (input.secondary_click && seg)
        out = ChartAction{.kind = ChartActionKind::SelectItem,
                          .path = seg->path,
                          .name = seg->name,
                          .anchor = input.pointer.value_or(center)};
    return out;
}

// [SECTION] Keyboard

namespace {

bool is_parent_of(const IndexPath& parent, const IndexPath& child) {
    // The length is checked first, so std::equal never reads past the child's path. {2} is the
    // parent of {2, 5} but not of {2, 5, 1}.
    return child.size() == parent.size() + 1 &&
           std::equal(parent.begin(), parent.end(), child.begin());
}

} // namespace

std::optional<std::size_t> chart_move(const std::vector<SunburstSegment>& layout,
                                      std::optional<std::size_t> from, ChartMove move) {
    if (layout.empty()) return std::nullopt;
    auto innermost = [&] {
        std::size_t best = 0;
        for (std::size_t i = 1; i < layout.size(); ++i) {
            const SunburstSegment &s = layout[i], &b = layout[best];
            // The shortest path means the innermost ring, and the least start angle its first
            // sector clockwise from straight up.
            if (s.path.size() < b.path.size() ||
                (s.path.size() == b.path.size() && s.start_angle < b.start_angle))
                best = i;
        }
        return best;
    };
    // With no current sector, or an index left over from a longer layout, any move lands on the
    // first sector of the innermost ring.
    if (!from || *from >= layout.size()) return innermost();
    const SunburstSegment& at = layout[*from];
    std::optional<std::size_t> to;
    switch (move) {
    case ChartMove::Into:
        // Among the direct children that have a sector, the one with the least start angle is
        // taken; with none, `to` stays empty and the position does not change.
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (is_parent_of(at.path, layout[i].path) &&
                (!to || layout[i].start_angle < layout[*to].start_angle))
                to = i;
        break;
    case ChartMove::Out:
        // At most one sector can match. For a sector of ring 1 none does, because the viewed
        // folder has no sector itself, so the position stays.
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (is_parent_of(layout[i].path, at.path)) to = i;
        break;
    case ChartMove::Next:
    case ChartMove::Previous: {
        // The siblings by angle; past the last (or before the first) round to the other end.
        const bool next = move == ChartMove::Next;
        // One pass fills two candidates: `to` from the siblings beyond the current angle, `wrap`
        // from the rest. With siblings starting at 0, 1 and 2, Next from 2 finds nothing beyond
        // and wraps to 0.
        std::optional<std::size_t> wrap;
        for (std::size_t i = 0; i < layout.size(); ++i) {
            const SunburstSegment& s = layout[i];
            // Siblings have paths of equal length that agree in all but the last index. A sector's
            // path is never empty, so `end() - 1` is valid, and the length test keeps std::equal
            // in range.
            if (i == *from || s.path.size() != at.path.size() ||
                !std::equal(at.path.begin(), at.path.end() - 1, s.path.begin()))
                continue;
            const bool beyond =
                next ? s.start_angle > at.start_angle : s.start_angle < at.start_angle;
            // Next: the least angle beyond, else the least of all; Previous: the greatest.
            auto better = [&](std::optional<std::size_t> c) {
                if (!c) return true;
                const float a = s.start_angle, b = layout[*c].start_angle;
                return next ? a < b : a > b;
            };
            std::optional<std::size_t>& slot = beyond ? to : wrap;
            if (better(slot)) slot = i;
        }
        if (!to) to = wrap;
        break;
    }
    }
    // Covers a move without a target, such as Next on an only child: the current sector is kept,
    // so a non-empty layout always gives an index.
    return to.value_or(*from);
}

Vec2 segment_middle(const SunburstSegment& seg, Vec2 center) {
    return on_circle(center, (seg.inner_radius + seg.outer_radius) / 2.0f,
                     (seg.start_angle + seg.end_angle) / 2.0f);
}

// [SECTION] Hover

HoveredItem hovered_item(const SunburstSegment& seg) {
    return {.name = seg.name, .size = seg.size, .is_dir = seg.is_dir};
}

std::string_view hover_suffix(ChartMode mode, ChangeKind kind) {
    switch (mode) {
    case ChartMode::Plain:
        return {};
    case ChartMode::Changes:
        switch (kind) {
        case ChangeKind::Same:
            return {};
        case ChangeKind::Added:
            return "\nnew";
        case ChangeKind::Grew:
            return "\ngrew";
        case ChangeKind::Shrank:
            return "\nshrank";
        case ChangeKind::Modified:
            return "\nmodified";
        case ChangeKind::Removed:
            return "\ndeleted";
        }
        break;
    case ChartMode::Compare:
        switch (kind) {
        case ChangeKind::Same:
            return "\nidentical";
        case ChangeKind::Added:
            return "\nonly in B";
        case ChangeKind::Grew:
        case ChangeKind::Shrank:
        case ChangeKind::Modified:
            return "\ndiffers (A vs B)";
        case ChangeKind::Removed:
            return "\nonly in A";
        }
        break;
    case ChartMode::Git:
        switch (kind) {
        // Git colouring has no wording for an unchanged item, so every kind except Added and
        // Removed reads as modified, Same included.
        case ChangeKind::Same:
        case ChangeKind::Grew:
        case ChangeKind::Shrank:
        case ChangeKind::Modified:
            return "\nmodified";
        case ChangeKind::Added:
            return "\nuntracked";
        case ChangeKind::Removed:
            return "\ndeleted";
        }
        break;
    }
    return {};
}

std::string hover_text(const Node& root, const SunburstSegment& seg, ChartMode mode) {
    assert(!seg.path.empty() && "a laid-out sector is always a child of the viewed folder");
    const std::span<const u32> parent_path(seg.path.data(), seg.path.size() - 1);
    // `root` must be the tree the layout was made from, because the sector's path is followed in
    // it. The parent is that path without its last index, also when the sector lies several rings
    // out.
    const Node& parent = node_at_path(root, parent_path);
    // The parent's size is taken as at least 1 to avoid dividing by zero. A sector of 1 MB in a
    // folder of 8 MB reads 12.5%.
    const float pct =
        static_cast<float>(seg.size) / static_cast<float>(std::max<u64>(parent.size, 1)) * 100.0f;
    std::string text = fmt::format("{}\n{}  ·  {:.1f}% of parent{}", seg.name, size_text(seg.size),
                                   pct, hover_suffix(mode, seg.kind));
    // The sector does not carry the unreadable flag, so the node is looked up again; the notes are
    // added for folders only.
    if (const Node* n = try_node_at_path(root, seg.path); n && n->is_dir) {
        if (n->unreadable) text += "\ncould not be read in full";
        if (beyond_scan_depth(seg.path.size())) text += "\ntoo deep: not scanned";
    }
    return text;
}

HoverBox hover_box(Vec2 pointer, Vec2 text_size, const ChartGeometry& geo) {
    const Vec2 q{pointer.x + 16.0f, pointer.y + 16.0f};
    // The text starts 16 points right of and below the pointer, and each axis is pushed back
    // separately. In a chart from 0 to 400 with the pointer at 350 and text 100 wide, 366 would
    // end too far right, so x becomes 292 and the box ends at 398.
    float x = q.x;
    if (q.x + text_size.x + 8.0f > geo.max.x)
        x = std::max(geo.max.x - text_size.x - 8.0f, geo.min.x + 4.0f);
    float y = q.y;
    if (q.y + text_size.y + 8.0f > geo.max.y)
        y = std::max(geo.max.y - text_size.y - 8.0f, geo.min.y + 4.0f);
    return {.text_pos = {x, y},
            .rect_min = {x - 6.0f, y - 6.0f},
            .rect_max = {x + text_size.x + 6.0f, y + text_size.y + 6.0f}};
}

// [SECTION] Centre and captions

Vec2 text_top_left(const ChartText& t, Vec2 size) {
    switch (t.align) {
    case TextAnchor::Centre:
        return {t.anchor.x - size.x / 2.0f, t.anchor.y - size.y / 2.0f};
    case TextAnchor::BottomLeft:
        return {t.anchor.x, t.anchor.y - size.y};
    case TextAnchor::BottomRight:
        return {t.anchor.x - size.x, t.anchor.y - size.y};
    }
    return t.anchor;
}

namespace {

std::string scanned_caption(float scan_seconds, UnscannedFolders unscanned) {
    // Zero counts add nothing, and a count of one has its own wording. 2.34 seconds, 1 unreadable
    // and 3 too deep give "scanned in 2.3s  ·  1 unreadable folder  ·  3 folders too deep".
    std::string out = fmt::format("scanned in {:.1f}s", scan_seconds);
    if (unscanned.unreadable == 1) out += "  ·  1 unreadable folder";
    if (unscanned.unreadable > 1)
        out += fmt::format("  ·  {} unreadable folders", unscanned.unreadable);
    if (unscanned.too_deep == 1) out += "  ·  1 folder too deep";
    if (unscanned.too_deep > 1) out += fmt::format("  ·  {} folders too deep", unscanned.too_deep);
    return out;
}

} // namespace

ChartTexts chart_texts(const Node& root, const IndexPath& viewed_path, const ChartGeometry& geo,
                       float scan_seconds, bool cached, std::optional<std::string_view> hint,
                       UnscannedFolders unscanned) {
    // `viewed_path` must resolve in `root`, unlike in layout_sunburst_at, which accepts a stale
    // path.
    const Node& viewed = node_at_path(root, viewed_path);
    const Vec2 c = geo.center;
    const float r0 = geo.hole_radius;
    // The root is named by the last segment of its own name, so a whole path is not squeezed into
    // the hole.
    const std::string name = viewed_path.empty() ? last_path_segment(root.name) : viewed.name;
    // Only a first proposal: positions and font sizes follow from the hole's radius, not from
    // measured text. fit_centre and fit_captions then shrink, cut or drop texts, reading the
    // anchors and the 8 point margins set here. A hole of 60 gives fonts of 20.4 and 12.
    ChartTexts t{
        .size = {.text = size_text(viewed.size),
                 .anchor = {c.x, c.y - 8.0f},
                 .font_size = std::clamp(0.34f * r0, 12.0f, 26.0f)},
        .name = {.text = ellipsize_end(name, 18),
                 .anchor = {c.x, c.y + 0.42f * r0},
                 .font_size = std::clamp(0.2f * r0, 9.0f, 14.0f)},
        .status = ChartText{.text = cached ? std::string("cached view - rescanning...")
                                           : scanned_caption(scan_seconds, unscanned),
                            .anchor = {geo.min.x + 8.0f, geo.max.y - 8.0f},
                            .align = TextAnchor::BottomLeft,
                            .font_size = 11.0f},
    };
    if (hint)
        t.hint = ChartText{.text = std::string(*hint),
                           .anchor = {geo.max.x - 8.0f, geo.max.y - 8.0f},
                           .align = TextAnchor::BottomRight,
                           .font_size = 12.0f};
    return t;
}

namespace {

// The hint cut at its end to the most characters whose width fits `room`; nothing when not even
// `least` characters fit.
std::optional<std::string> cut_to_fit(const std::string& text, float font_size, float room,
                                      std::size_t least, const TextWidth& width_of) {
    // Text that fits is returned whole, even when it has fewer than `least` characters; that
    // minimum applies only to a cut.
    if (width_of(text, font_size) <= room) return text;
    // ellipsize_end keeps limit - 1 characters; its width grows with the limit.
    std::size_t lo = least + 1, hi = utf8_length(text);
    // The shortest permitted cut is tried first. If it is too wide, every longer one is as well,
    // and the search below may start from a limit known to fit.
    if (lo > hi || width_of(ellipsize_end(text, lo), font_size) > room) return std::nullopt;
    while (lo < hi) { // the largest limit that fits lies in [lo, hi)
        // Rounded up so that each step makes progress: with lo = 4 and hi = 5 a midpoint of 4
        // would set lo to itself for ever. If 6 is the largest limit that fits, 1..10 narrows to
        // 6..10, 6..7 and then 6.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (width_of(ellipsize_end(text, mid), font_size) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return ellipsize_end(text, lo);
}

} // namespace

void fit_captions(ChartTexts& t, const ChartGeometry& geo, const TextWidth& width_of) {
    // The status is shortened or dropped only to make way for a hint, so without one it stays as
    // it is.
    if (!t.hint) return;
    const float room = geo.max.x - geo.min.x - 16.0f; // both captions sit 8 points in
    if (t.status) {
        // What the hint may use on the same line as the status. It can be negative when the status
        // alone is too wide, and then the cut fails and the status goes.
        const float beside = room - width_of(t.status->text, t.status->font_size) - caption_gap;
        if (std::optional<std::string> cut =
                cut_to_fit(t.hint->text, t.hint->font_size, beside, min_cut_hint_chars, width_of)) {
            t.hint->text = std::move(*cut);
            return;
        }
        // The hint matters more than the status: when too little of it would be left beside the
        // status, the status is removed and the hint gets the whole line.
        t.status.reset();
    }
    // With `least` at 0 the hint may be cut until none of its own characters is left. If even that
    // is too wide it is removed too, and the chart has no caption at all.
    if (std::optional<std::string> cut =
            cut_to_fit(t.hint->text, t.hint->font_size, room, 0, width_of))
        t.hint->text = std::move(*cut);
    else
        t.hint.reset();
}

namespace {

// The width across the centre disc at `dy` above or below its centre, less a small margin.
float disc_width_at(const ChartGeometry& geo, float dy) {
    const float r = geo.hole_radius;
    // The length of the chord at that height: a hole of 50 at dy = 30 has a chord of 80, so 76 is
    // usable. The test for dy >= r also keeps the square root from a negative number.
    return dy >= r ? 0.0f : 2.0f * std::sqrt(r * r - dy * dy) - 4.0f;
}

} // namespace

void fit_centre(ChartTexts& t, const ChartGeometry& geo, const TextWidth& width_of) {
    const float size_room = disc_width_at(geo, std::fabs(t.size.anchor.y - geo.center.y));
    // The size is never cut, since a shortened number would mislead. Its font shrinks by half a
    // point at a time until the text fits or min_centre_font is reached, where it stays even if
    // still too wide.
    while (t.size.font_size > min_centre_font &&
           width_of(t.size.text, t.size.font_size) > size_room)
        t.size.font_size = std::max(t.size.font_size - 0.5f, min_centre_font);
    // The name keeps its font and loses characters instead. It sits lower than the size, where the
    // disc is narrower: in a hole of 50 it is 21 below the centre and has about 86.7 points of
    // room.
    const float name_room = disc_width_at(geo, std::fabs(t.name.anchor.y - geo.center.y));
    // A cut must keep at least one character of the name; when that does not fit, the name is left
    // blank.
    if (std::optional<std::string> cut =
            cut_to_fit(t.name.text, t.name.font_size, name_room, 1, width_of))
        t.name.text = std::move(*cut);
    else
        t.name.text.clear();
}

std::string git_chart_hint(u64 changes, u64 git_size_limit) {
    // The 75% in this text is the amber threshold that git_size_color computes from the same
    // limit, so the two have to change together.
    return fmt::format("{} Git changes · green < 75% · amber near · red ≥ {}", changes,
                       size_text(git_size_limit));
}

std::string compare_chart_hint(const CompareCounts& c) {
    // Only the three kinds of difference are tested, so comparing two empty folders, with nothing
    // identical either, gives this text too.
    if (c.only_in_a == 0 && c.only_in_b == 0 && c.differ == 0) return "Folders are identical";
    return fmt::format("{} only in A ({})  ·  {} only in B ({})  ·  {} differ  ·  {} identical",
                       c.only_in_a, size_text(c.bytes_only_in_a), c.only_in_b,
                       size_text(c.bytes_only_in_b), c.differ, c.identical);
}

// [SECTION] Zoom transition

std::optional<float> zoom_progress(double elapsed) {
    float u = static_cast<float>(elapsed) / static_cast<float>(zoom_duration);
    // An empty result tells the caller that the transition is over and the plain layout is to be
    // painted.
    if (u >= 1.0f) return std::nullopt;
    u = std::max(u, 0.0f); // a clock read before the zoom's start shows its first frame
    const float rest = 1.0f - u;
    // Fast at first and slowing towards the end: half of the time gives 1 - 0.125 = 0.875 of the
    // way.
    return 1.0f - rest * rest * rest;
}

void transition_sectors(const std::vector<SunburstSegment>& old_layout,
                        const std::vector<SunburstSegment>& new_layout, float t,
                        std::vector<MorphSector>& out) {
    auto lerp = [t](float a, float b) { return a + t * (b - a); };
    auto fade = [&out](const SunburstSegment& s, float alpha) {
        // Built on the sector's base colour; the chart mode's colours play no part during the
        // transition.
        const Rgba c = with_fade_alpha(s.color, alpha);
        if (c.a == 0) return; // invisible
        out.push_back({s.start_angle, s.end_angle, s.inner_radius, s.outer_radius, c});
    };

    // Both layouts must be in pre-order, which is ascending order of path: {1}, {1, 0}, {2}. `j`
    // therefore only moves forward, and matching takes one walk over both lists instead of a
    // search for each sector.
    std::size_t j = 0;
    for (const SunburstSegment& n : new_layout) {
        while (j < old_layout.size() && old_layout[j].path < n.path) ++j;
        if (j < old_layout.size() && old_layout[j].path == n.path) {
            const SunburstSegment& o = old_layout[j];
            // An item shown both before and after moves from its old place to its new one, but
            // takes its new colour at once. At t = 0.25 it has gone a quarter of the way, while
            // new sectors have alpha 63 and leaving ones 191.
            out.push_back({lerp(o.start_angle, n.start_angle), lerp(o.end_angle, n.end_angle),
                           lerp(o.inner_radius, n.inner_radius),
                           lerp(o.outer_radius, n.outer_radius), n.color});
        } else {
            fade(n, t);
        }
    }
    // The same walk with the roles swapped finds the sectors that have no place in the new layout.
    // They are appended last, so they come after all the others in `out`.
    std::size_t k = 0;
    for (const SunburstSegment& o : old_layout) {
        while (k < new_layout.size() && new_layout[k].path < o.path) ++k;
        // Already emitted as a moving sector by the first pass; fading it here as well would show
        // it twice.
        if (k < new_layout.size() && new_layout[k].path == o.path) continue;
        fade(o, 1.0f - t);
    }
}

// [SECTION] Frame mesh

void sector_mesh(ChartMesh& mesh, const std::vector<SunburstSegment>& layout, Vec2 center,
                 ChartMode mode, const ChartColors& colors, std::optional<u64> git_limit,
                 std::optional<std::size_t> hovered) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const SunburstSegment& s = layout[i];
        Rgba c = sector_mode_color(mode, s, colors, git_limit);
        // An empty `hovered` equals no index, so nothing is lightened then. The lightening comes
        // after the mode's colour, so it works in every mode.
        if (hovered == i) c = lighten(c, hover_lighten);
        sunburst_sector_shape(mesh, center, s.start_angle, s.end_angle, s.inner_radius,
                              s.outer_radius, c);
    }
}

void transition_mesh(ChartMesh& mesh, const std::vector<MorphSector>& sectors, Vec2 center) {
    // transition_sectors has already settled colour and alpha, so unlike sector_mesh this needs
    // neither mode nor hover.
    for (const MorphSector& s : sectors)
        sunburst_sector_shape(mesh, center, s.start_angle, s.end_angle, s.inner_radius,
                              s.outer_radius, s.color);
}

} // namespace twk
