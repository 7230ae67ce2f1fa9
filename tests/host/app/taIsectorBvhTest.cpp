// The isectors' bounding-volume hierarchy: every query must find exactly the
// nearest hit that testing every triangle finds, for meshes that stress the
// builder (a height field, a random soup, stacked duplicates, a thin sliver
// field) and for segments in every direction.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/app/Implementation/taIsectBvh.h"
#include "tests/host/app/taIsectorTestTerrain.h"

namespace {

struct Mesh {
    std::vector<tbVec3<float>> vertices;
    std::vector<std::uint32_t> indices;
};

Mesh heightField() {
    isecttest::HeightField field;
    field.verticesPerSide = 61;
    return {field.makeVertices(), field.makeIndices()};
}

Mesh randomSoup() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f), off(-4.0f, 4.0f);
    Mesh m;
    for (int t = 0; t < 3000; ++t) {
        const tbVec3<float> c(pos(rng), pos(rng), pos(rng));
        for (int k = 0; k < 3; ++k) {
            m.vertices.push_back(c + tbVec3<float>(off(rng), off(rng), off(rng)));
            m.indices.push_back(std::uint32_t(m.vertices.size() - 1));
        }
    }
    return m;
}

// Many copies of the same few triangles: centroids that cannot be separated.
Mesh stackedDuplicates() {
    Mesh m;
    m.vertices = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, {-10, -10, 5}, {10, -10, 5}, {0, 10, 5}};
    for (int copy = 0; copy < 500; ++copy) m.indices.insert(m.indices.end(), {0, 1, 2, 3, 4, 5});
    return m;
}

// Long thin triangles crossing each other, whose boxes overlap heavily.
Mesh slivers() {
    Mesh m;
    for (int k = 0; k < 1000; ++k) {
        const float a = 0.00628f * float(k), z = float(k % 37) - 18.0f;
        const tbVec3<float> dir(std::cos(a) * 60.0f, std::sin(a) * 60.0f, 0.0f);
        const tbVec3<float> side(-std::sin(a) * 0.05f, std::cos(a) * 0.05f, 0.3f);
        m.vertices.push_back(tbVec3<float>(0, 0, z) - dir);
        m.vertices.push_back(tbVec3<float>(0, 0, z) + dir);
        m.vertices.push_back(tbVec3<float>(0, 0, z) + side);
        const std::uint32_t b = std::uint32_t(m.vertices.size() - 3);
        m.indices.insert(m.indices.end(), {b, b + 1, b + 2});
    }
    return m;
}

// Reference: nearest t over every triangle, with the same tolerance-free
// Möller-Trumbore a reader would write (so edge-grazing segments are left out).
bool bruteForce(const Mesh& m, const double o[3], const double d[3], double* tBest) {
    bool hit = false;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const tbVec3<double> v0(m.vertices[m.indices[t]]), v1(m.vertices[m.indices[t + 1]]),
            v2(m.vertices[m.indices[t + 2]]);
        const tbVec3<double> dir(d[0], d[1], d[2]), org(o[0], o[1], o[2]);
        const tbVec3<double> e1 = v1 - v0, e2 = v2 - v0, p = dir.cross(e2);
        const double det = e1.dot(p);
        if (det == 0.0) continue;
        const tbVec3<double> s = org - v0, q = s.cross(e1);
        const double u = s.dot(p) / det, v = dir.dot(q) / det, tt = e2.dot(q) / det;
        if (u < 0.0 || v < 0.0 || u + v > 1.0 || tt < 0.0 || tt > *tBest) continue;
        *tBest = tt;
        hit = true;
    }
    return hit;
}

struct MeshCase {
    const char* name;
    Mesh (*make)();
};
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

class taIsectorBvhTest : public ::testing::TestWithParam<MeshCase> {};

const MeshCase kMeshes[] = {
    {"heightField", &heightField},
    {"randomSoup", &randomSoup},
    {"stackedDuplicates", &stackedDuplicates},
    {"slivers", &slivers},
};

}  // namespace

TEST_P(taIsectorBvhTest, nearestHitMatchesTestingEveryTriangle) {
    const Mesh mesh = GetParam().make();
    tbRefPtr<const taIsectBvh> bvh =
        taIsectBvh::build(mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(), mesh.indices.size());
    ASSERT_TRUE(bvh);
    EXPECT_LE(bvh->getDepth(), taIsectBvh::MAX_DEPTH);

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-70.0, 70.0);
    int hits = 0;
    for (int k = 0; k < 3000; ++k) {
        double o[3] = {pos(rng), pos(rng), pos(rng)};
        double e[3] = {pos(rng), pos(rng), pos(rng)};
        // Every fourth segment is axis-aligned (zero direction components).
        if (k % 4 == 0) e[0] = o[0], e[1] = o[1];
        if (k % 8 == 1) e[1] = o[1], e[2] = o[2];
        const double d[3] = {e[0] - o[0], e[1] - o[1], e[2] - o[2]};
        double tRef = 1.0, tBvh = 1.0;
        const bool refHit = bruteForce(mesh, o, d, &tRef);
        tbVec3<double> normal;
        const bool bvhHit = bvh->intersect(o, d, &tBvh, &normal);
        ASSERT_EQ(bvhHit, refHit) << "segment " << k;
        if (refHit) {
            ++hits;
            ASSERT_NEAR(tBvh, tRef, 1e-9) << "segment " << k;
            ASSERT_GT(normal.length(), 0.0);
        } else {
            EXPECT_EQ(tBvh, 1.0);  // untouched on a miss
        }
    }
    EXPECT_GT(hits, 30);  // the sample really exercises hits
}

INSTANTIATE_TEST_SUITE_P(meshes, taIsectorBvhTest, ::testing::ValuesIn(kMeshes),
                         [](const ::testing::TestParamInfo<MeshCase>& info) { return info.param.name; });

TEST(taIsectorBvhStructureTest, leavesCoverEveryValidTriangleOnceAndSkipTheRest) {
    Mesh mesh = heightField();
    const std::size_t valid = mesh.indices.size() / 3;
    mesh.vertices.push_back({std::nanf(""), 0.0f, 0.0f});
    const std::uint32_t nanVertex = std::uint32_t(mesh.vertices.size() - 1);
    mesh.indices.insert(mesh.indices.end(), {0, 1, 99999, 0, 0, 1, 0, 1, nanVertex, 0, 1});
    tbRefPtr<const taIsectBvh> bvh =
        taIsectBvh::build(mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(), mesh.indices.size());
    ASSERT_TRUE(bvh);
    EXPECT_EQ(bvh->getNumTriangles(), valid);
    EXPECT_EQ(bvh->getNumSkipped(), 3u);  // the incomplete triple is not a triangle
    // Four-wide nodes over leaves of a few triangles each.
    EXPECT_GT(bvh->getNumLeaves(), valid / taIsectBvh::MAX_LEAF_TRIANGLES);
    EXPECT_LT(bvh->getNumNodes(), bvh->getNumLeaves());
    const tbVec3<float> lo = bvh->getBoundsMin(), hi = bvh->getBoundsMax();
    EXPECT_FLOAT_EQ(lo[0], -50.0f);
    EXPECT_FLOAT_EQ(hi[0], 100.0f);
}

TEST(taIsectorBvhStructureTest, aSingleTriangleIsARootWithOneLeaf) {
    const tbVec3<float> v[3] = {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}};
    const std::uint32_t idx[3] = {0, 1, 2};
    tbRefPtr<const taIsectBvh> bvh = taIsectBvh::build(v, 3, idx, 3);
    ASSERT_TRUE(bvh);
    EXPECT_EQ(bvh->getNumNodes(), 1u);
    EXPECT_EQ(bvh->getNumLeaves(), 1u);
    const double inside[3] = {1.0, 1.0, 5.0}, outside[3] = {3.0, 3.0, 5.0}, down[3] = {0.0, 0.0, -8.0};
    double t = 1.0;
    EXPECT_TRUE(bvh->intersect(inside, down, &t, nullptr));
    EXPECT_DOUBLE_EQ(t, 0.5);
    t = 1.0;
    EXPECT_FALSE(bvh->intersect(outside, down, &t, nullptr));
}

TEST(taIsectorBvhStructureTest, nothingToBuildGivesNull) {
    const tbVec3<float> v[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};  // collinear
    const std::uint32_t idx[3] = {0, 1, 2};
    EXPECT_EQ(taIsectBvh::build(v, 3, idx, 3), nullptr);
    EXPECT_EQ(taIsectBvh::build(v, 3, idx, 2), nullptr);
    EXPECT_EQ(taIsectBvh::build(nullptr, 0, nullptr, 0), nullptr);
}

TEST(taIsectorBvhStructureTest, segmentAlongAnAxisThroughABoxFaceStillHits) {
    // A segment lying exactly in the plane of the box's faces (x = 0 and
    // y = 0 planes of a triangle's corner) must not be lost to 0 x infinity.
    const tbVec3<float> v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::uint32_t idx[3] = {0, 1, 2};
    tbRefPtr<const taIsectBvh> bvh = taIsectBvh::build(v, 3, idx, 3);
    ASSERT_TRUE(bvh);
    const double o[3] = {0.0, 0.0, 5.0}, d[3] = {0.0, 0.0, -10.0};
    double t = 1.0;
    ASSERT_TRUE(bvh->intersect(o, d, &t, nullptr));
    EXPECT_DOUBLE_EQ(t, 0.5);
}
