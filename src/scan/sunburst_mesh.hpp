// Triangle meshes of the chart's ring sectors and the dashes of its dashed lines, built into
// plain buffers that the chart view hands to the toolkit's draw list unchanged.
// Pure functions; UI thread in practice, any thread in principle.
#pragma once

#include "base/paint.hpp"
#include "base/types.hpp"

#include <vector>

namespace twk {

// A colour packed as the toolkit's vertices carry it: red in the lowest byte, alpha in the
// highest (the default IM_COL32 order).
constexpr u32 pack_color(Rgba c) {
    return static_cast<u32>(c.r) | static_cast<u32>(c.g) << 8 | static_cast<u32>(c.b) << 16 |
           static_cast<u32>(c.a) << 24;
}

struct MeshVertex {
    Vec2 pos{};
    u32 color = 0; // pack_color; untextured
    bool operator==(const MeshVertex&) const = default;
};

// One filled shape: a range of `vertices` and a range of `indices`. Indices count from the
// shape's first vertex, so each shape can be reserved and written on its own (a sector has at
// most 722 vertices, well inside 16-bit indices).
struct MeshShape {
    u32 first_vertex = 0;
    u32 vertex_count = 0;
    u32 first_index = 0;
    u32 index_count = 0;
    bool operator==(const MeshShape&) const = default;
};

// Buffers for one frame's shapes. Keep one and clear() it between frames to reuse its storage.
struct ChartMesh {
    std::vector<MeshVertex> vertices{};
    std::vector<u16> indices{};
    std::vector<MeshShape> shapes{};
    void clear() {
        vertices.clear();
        indices.clear();
        shapes.clear();
    }
};

// Limits of one sector's mesh: the outer arc is cut into pieces of about 3 points, never more
// than this many.
inline constexpr u32 sector_max_pieces = 360;

// Appends one shape covering the ring sector between angles a0..a1 and radii r_in..r_out, inset
// by 0.8 points radially and by min(18 % of the span, 0.006 rad) at each angular end, so that
// neighbours are separated by gaps of 1.6 points and up to 0.012 rad. Adds nothing and returns
// false when the insets leave nothing (a ring 1.6 points wide or narrower, say).
bool sunburst_sector_shape(ChartMesh& mesh, Vec2 center, float a0, float a1, float r_in,
                           float r_out, Rgba color);

struct LineSegment {
    Vec2 from{};
    Vec2 to{};
    bool operator==(const LineSegment&) const = default;
};

// The dashes of a dashed line from `from` to `to`, starting with a dash: dashes of `dash`
// points separated by gaps of `gap` points, the last dash cut at `to`. Appended to `out`.
void dashed_line(Vec2 from, Vec2 to, float dash, float gap, std::vector<LineSegment>& out);

} // namespace twk
