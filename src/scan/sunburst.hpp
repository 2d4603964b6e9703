// Sunburst layout: a Node tree turned into the flat list of ring sectors the chart paints and
// hit-tests, the chart's fixed colour table, its colouring modes and the colour of each sector.
// Pure functions on plain values; the chart calls them on the UI thread every painted frame.
#pragma once

#include "base/paint.hpp"
#include "base/types.hpp"
#include "scan/node.hpp"

#include <array>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// Angles are single-precision radians; θ points along (cos θ, sin θ) with y downwards, so
// angles grow clockwise on screen and the whole circle runs from straight up round to it again.
inline constexpr float sunburst_start_angle = -std::numbers::pi_v<float> / 2;
inline constexpr float sunburst_full_end_angle = 3 * std::numbers::pi_v<float> / 2;

// Rings below the viewed folder; a deeper level is never laid out.
inline constexpr u32 sunburst_max_rings = 7;

// A child narrower than this (just under 0.012) gets no sector and its descendants are not
// visited. This bounds a ring to 523 sectors whatever the tree's size.
inline constexpr double min_segment_angle = 0.011999999638646841;

// The colour of the viewed folder's child at position i is entry i mod 10; its descendants keep
// it, so colours change when the chart zooms into another folder.
using ChartPalette = std::array<Rgba, 10>;
inline constexpr ChartPalette chart_palette = {{
    {78, 121, 167, 255},
    {242, 142, 43, 255},
    {89, 161, 79, 255},
    {225, 87, 89, 255},
    {176, 122, 161, 255},
    {118, 183, 178, 255},
    {237, 201, 72, 255},
    {244, 154, 164, 255},
    {156, 117, 95, 255},
    {110, 142, 168, 255},
}};

// How the chart colours sectors and which change word its hover text carries. Changes is 1 so
// that the What changed panel's shown flag converts to it directly.
enum class ChartMode : u8 { Plain = 0, Changes = 1, Compare = 2, Git = 3 };

// The chart's mode on a scan view without Git colouring: the What changed panel's shown flag.
inline ChartMode activity_chart_mode(bool what_changed_shown) {
    return static_cast<ChartMode>(what_changed_shown ? 1 : 0);
}

// One laid-out ring sector.
struct SunburstSegment {
    IndexPath path{}; // from the root of the whole tree, not the viewed folder: fit for actions
    std::string name{};
    u64 size = 0;
    float start_angle = 0;
    float end_angle = 0; // greater than start_angle
    float inner_radius = 0;
    float outer_radius = 0;
    Rgba color{}; // base colour from chart_palette shaded by ring and theme; alpha 255
    bool is_dir = false;
    ChangeKind kind = ChangeKind::Same;
    bool operator==(const SunburstSegment&) const = default;
};

// What the layout may assume about the order of a folder's children.
enum class SiblingOrder : u8 {
    // Any order (the Git tree keeps the scan's order with its own sizes): every child is looked
    // at until the bytes not yet consumed could no longer fill a sector.
    Any,
    // Largest first, as the scanner orders them: the first child too narrow for a sector ends
    // the list, since every later one is at most as wide.
    LargestFirst,
};

// The order the chart can rely on in a mode: the scan tree (plain and What changed colouring)
// and the comparison tree are largest first; the Git tree keeps the scan's order with other
// sizes.
SiblingOrder chart_sibling_order(ChartMode mode);

// Appends to `out`, in depth-first pre-order (siblings in the order of `children`), the sectors
// of node's descendants in ring `depth` (1 = innermost, the ring of node's children) and deeper,
// spread over a0..a1. `path` holds node's index path; it is used as a stack and holds the same
// value again on return. `inherit` and `color_index` pick the palette entry: a sector of ring 1
// takes its own position, deeper ones the index handed down. `r0` is the inner radius of ring 1
// and `w` the width of every ring; `is_light` selects the light theme's shading.
//
// Skipped children still consume their angle, leaving a gap at the end of the parent's arc. A
// skipped child is never descended into, and a child list is left as soon as `order`, or the
// bytes not yet consumed (a folder's size being at least the sum of its children's), show that
// no later child can fill a sector. With SiblingOrder::LargestFirst the work is thus bounded by
// the visible sectors alone; with Any it also covers the child lists of the folders shown.
void layout_sunburst(const Node& node, IndexPath& path, float a0, float a1, u32 depth, bool inherit,
                     u64 color_index, float r0, float w, bool is_light, SiblingOrder order,
                     std::vector<SunburstSegment>& out);

// The layout of the folder at `index_path` over the whole circle from straight up, with the
// colours chosen afresh from its children. An index path that does not resolve in the tree
// (stale) gives an empty layout.
std::vector<SunburstSegment> layout_sunburst_at(const Node& root, const IndexPath& index_path,
                                                float r0, float w, bool is_light,
                                                SiblingOrder order);

// The base colour of a sector in ring `depth` (1-based) descending from palette entry
// `palette_index`. Dark theme: lightened towards white by min(0.075 (depth - 1), 0.42). Light
// theme: the half-white pastel, then darkened by 1 - 0.16 times that amount.
Rgba ring_color(u64 palette_index, u32 depth, bool is_light);

// The few palette colours the mode colours need (the program's Palette supplies them).
struct ChartColors {
    bool is_light = false;
    Rgba bg{};            // darkest background: unchanged sectors fade towards it
    Rgba border_strong{}; // identical items in a comparison
    bool operator==(const ChartColors&) const = default;
};

// Git size limit when none is supplied: 100 MB.
inline constexpr u64 default_git_size_limit = 104'857'600;

// The colour of a size against the Git size limit, in the chart and in the Git panel's list:
// green below three quarters of the limit (3 × limit saturating, shifted right by two), amber
// up to it, red from it on. A limit of 0 counts as 1.
Rgba git_size_color(u64 size, u64 limit);

// The colour a sector is painted in outside a zoom transition. Plain: its base colour; Changes
// and Compare: by change kind; Git: by size against the limit (green below three quarters of
// it, amber up to it, red from it on). Always opaque.
Rgba sector_mode_color(ChartMode mode, const SunburstSegment& seg, const ChartColors& colors,
                       std::optional<u64> git_limit);

// Each channel moved the fraction `f` of the way towards white; alpha 255. The hovered sector
// uses 0.35.
Rgba lighten(Rgba c, float f);
inline constexpr float hover_lighten = 0.35f;

// `c` at alpha trunc(clamp(t, 0, 1) * 255): the fade of a sector that appears (t) or leaves
// (1 - t) during a zoom transition.
Rgba with_fade_alpha(Rgba c, float t);

} // namespace twk
