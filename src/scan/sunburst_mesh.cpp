// Sector meshes and dashed lines of the sunburst chart.
#include "scan/sunburst_mesh.hpp"

#include <algorithm>
#include <cmath>

namespace twk {

namespace {

// ceil(x) as an unsigned count: negative and NaN give 0, large values saturate at the cap.
u32 piece_count(float x) {
    const float c = std::ceil(x);
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(c > 0.0f)) return 0;
    // The cap comes before the cast because converting a float too large for u32 is undefined.
    if (c >= static_cast<float>(sector_max_pieces)) return sector_max_pieces;
    return static_cast<u32>(c);
}

} // namespace

bool sunburst_sector_shape(ChartMesh& mesh, Vec2 center, float a0, float a1, float r_in,
                           float r_out, Rgba color) {
    const float ri = r_in + 0.8f;
    const float ro = r_out - 0.8f;
    if (!(ri < ro)) return false; // also refuses NaN radii
    // The two limits meet at a span of about 0.033 rad; a span of 0.02 gives g = 0.0036 and keeps
    // 0.0128.
    const float g = std::min((a1 - a0) * 0.18f, 0.006f);
    const float s = a0 + g;
    const float e = a1 - g;
    if (!(s < e)) return false;

    // Outer arc length over 3: ro = 99.2 and a span of 6.27 give 208 pieces. At least one piece
    // keeps the division by n below valid.
    const u32 n = std::max<u32>(piece_count(ro * (e - s) / 3.0f), 1);
    const u32 packed = pack_color(color);
    // Taken before anything is appended, while the buffer sizes are still this shape's offsets.
    const MeshShape shape{
        .first_vertex = static_cast<u32>(mesh.vertices.size()),
        .vertex_count = 2 * (n + 1),
        .first_index = static_cast<u32>(mesh.indices.size()),
        .index_count = 6 * n,
    };
    // n pieces need n + 1 vertex pairs, inner vertex at even positions and outer at odd.
    for (u32 k = 0; k <= n; ++k) {
        const float theta = s + (static_cast<float>(k) / static_cast<float>(n)) * (e - s);
        const float cx = std::cos(theta);
        const float sy = std::sin(theta);
        mesh.vertices.push_back({{center.x + ri * cx, center.y + ri * sy}, packed});
        mesh.vertices.push_back({{center.x + ro * cx, center.y + ro * sy}, packed});
    }
    for (u32 k = 0; k < n; ++k) {
        const auto v = static_cast<u16>(2 * k);
        // Two triangles per piece; the first piece gives 0, 1, 3 and 0, 3, 2.
        mesh.indices.insert(mesh.indices.end(),
                            {v, static_cast<u16>(v + 1), static_cast<u16>(v + 3), v,
                             static_cast<u16>(v + 3), static_cast<u16>(v + 2)});
    }
    mesh.shapes.push_back(shape);
    return true;
}

void dashed_line(Vec2 from, Vec2 to, float dash, float gap, std::vector<LineSegment>& out) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::hypot(dx, dy);
    // A zero length would divide by zero below, and a step of zero or less would never end the
    // loop.
    if (!(length > 0.0f) || !(dash > 0.0f) || gap < 0.0f) return;
    const float ux = dx / length;
    const float uy = dy / length;
    for (float at = 0.0f; at < length; at += dash + gap) {
        const float end = std::min(at + dash, length);
        out.push_back(
            {{from.x + ux * at, from.y + uy * at}, {from.x + ux * end, from.y + uy * end}});
    }
}

} // namespace twk
