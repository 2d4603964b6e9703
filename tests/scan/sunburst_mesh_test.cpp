// Sector meshes (counts, insets, index pattern) and dashed lines of the sunburst chart.
#include "scan/sunburst_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace twk;

namespace {

constexpr Vec2 origin{0, 0};

float angle_of(const MeshVertex& v) {
    return std::atan2(v.pos.y, v.pos.x);
}
float radius_of(const MeshVertex& v) {
    return std::hypot(v.pos.x, v.pos.y);
}

} // namespace

TEST(SectorShape, PieceCountsAndLimits) {
    struct Case {
        float a0, a1, r_in, r_out;
        u32 pieces; // 0: nothing added
    } cases[] = {
        {0.0f, 1.0f, 100.0f, 150.0f, 50},  // ceil(149.2 x 0.988 / 3)
        {0.0f, 0.01f, 10.0f, 12.0f, 1},    // under one piece still makes one
        {0.0f, 6.28f, 999.2f, 1000.8f, 0}, // exactly 1.6 points wide: nothing
        {0.0f, 1.0f, 10.0f, 11.6f, 0},
        {0.0f, 1.0f, 100.0f, 101.6f, 0},
        {0.0f, 1.0f, 10.0f, 11.0f, 0},
        {0.0f, 1.0f, 10.0f, 11.7f, 4},       // ceil(10.9 x 0.988 / 3)
        {0.0f, 6.28f, 900.0f, 1000.0f, 360}, // the outer arc is capped at 360 pieces
        {1.0f, 1.0f, 10.0f, 50.0f, 0},       // no span
        {1.0f, 0.5f, 10.0f, 50.0f, 0},       // reversed span
    };
    for (const Case& c : cases) {
        ChartMesh mesh;
        const bool added = sunburst_sector_shape(mesh, origin, c.a0, c.a1, c.r_in, c.r_out, {});
        SCOPED_TRACE(testing::Message()
                     << c.a0 << ".." << c.a1 << " r " << c.r_in << ".." << c.r_out);
        EXPECT_EQ(added, c.pieces > 0);
        if (c.pieces == 0) {
            EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty() && mesh.shapes.empty());
            continue;
        }
        ASSERT_EQ(mesh.shapes.size(), 1u);
        EXPECT_EQ(mesh.vertices.size(), 2 * (c.pieces + 1));
        EXPECT_EQ(mesh.indices.size(), 6 * c.pieces);
        EXPECT_EQ(mesh.shapes[0], (MeshShape{0, 2 * (c.pieces + 1), 0, 6 * c.pieces}));
    }
}

TEST(SectorShape, InsetsKeepGapsBetweenNeighbours) {
    // A sector of 0.01 rad keeps 0.0064 rad: 18 % of its span is cut at either end.
    ChartMesh thin;
    ASSERT_TRUE(sunburst_sector_shape(thin, origin, 0.0f, 0.01f, 50.0f, 60.0f, {}));
    EXPECT_NEAR(angle_of(thin.vertices.front()), 0.0018f, 1e-6);
    EXPECT_NEAR(angle_of(thin.vertices.back()) - angle_of(thin.vertices.front()), 0.0064f, 1e-6);
    EXPECT_NEAR(radius_of(thin.vertices[0]), 50.8f, 1e-4); // inner edge first
    EXPECT_NEAR(radius_of(thin.vertices[1]), 59.2f, 1e-4);

    // A full ring keeps a hairline gap of 0.012 rad at the top: wide sectors lose 0.006 a side.
    const float up = -std::numbers::pi_v<float> / 2;
    ChartMesh ring;
    ASSERT_TRUE(sunburst_sector_shape(ring, origin, up, 3 * std::numbers::pi_v<float> / 2, 20.0f,
                                      40.0f, {}));
    EXPECT_NEAR(angle_of(ring.vertices.front()), up + 0.006f, 1e-5);
    const float last = angle_of(ring.vertices.back()); // atan2 gives it just below -π/2 + 2π
    EXPECT_NEAR(last + 2 * std::numbers::pi_v<float>, 3 * std::numbers::pi_v<float> / 2 - 0.006f,
                1e-5);
}

TEST(SectorShape, StripTrianglesColouredAndIndexedPerShape) {
    ChartMesh mesh;
    const Rgba c{1, 2, 3, 4};
    ASSERT_TRUE(sunburst_sector_shape(mesh, {5, 7}, 0.0f, 1.0f, 100.0f, 150.0f, c));
    ASSERT_TRUE(sunburst_sector_shape(mesh, {5, 7}, 1.0f, 2.0f, 100.0f, 150.0f, c));
    ASSERT_EQ(mesh.shapes.size(), 2u);
    EXPECT_EQ(mesh.shapes[1], (MeshShape{102, 102, 300, 300}));

    const std::vector<u16> first(mesh.indices.begin(), mesh.indices.begin() + 12);
    EXPECT_EQ(first, (std::vector<u16>{0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}));
    // The second shape's indices count from its own first vertex.
    EXPECT_EQ(mesh.indices[300], 0);
    EXPECT_EQ(mesh.indices.back(), 100);

    EXPECT_EQ(pack_color(c), 0x04030201u);
    for (const MeshVertex& v : mesh.vertices) EXPECT_EQ(v.color, 0x04030201u);
    EXPECT_NEAR(mesh.vertices[0].pos.x, 5 + 100.8f * std::cos(0.006f), 1e-3); // around the centre
    EXPECT_NEAR(mesh.vertices[0].pos.y, 7 + 100.8f * std::sin(0.006f), 1e-3);
}

TEST(DashedLine, DashesThenGapsWithTheLastCut) {
    std::vector<LineSegment> out;
    dashed_line({0, 0}, {30, 0}, 7, 5, out);
    EXPECT_EQ(out,
              (std::vector<LineSegment>{{{0, 0}, {7, 0}}, {{12, 0}, {19, 0}}, {{24, 0}, {30, 0}}}));

    out.clear();
    dashed_line({0, 10}, {0, 0}, 7, 5, out); // any direction
    EXPECT_EQ(out, (std::vector<LineSegment>{{{0, 10}, {0, 3}}}));

    out.clear();
    dashed_line({3, 3}, {3, 3}, 7, 5, out);
    EXPECT_TRUE(out.empty());
}
