// The service's Embree scenes: every hit must be the nearest one that testing
// every triangle finds, for meshes that stress a hierarchy (a height field, a
// random soup, stacked duplicates, a thin sliver field) placed twice under
// turned and scaled transforms and once; placements that move, come and go;
// a geometry placed once with masks and moving far; more
// isector masks than one scene's ray-mask bits; geometry far from the
// origin; and a device Embree refuses to make.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/app/Implementation/taIsectDevice.h"
#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorService.h"
#include "host/base/tbNotify.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTransform.h"
#include "support/NotifyCapture.h"
#include "tests/host/app/taIsectorTestTerrain.h"

namespace {

// An isector whose world segment is given directly.
class SegmentIsector : public taIsector {
public:
    void setSegment(const tbVec3<double>& start, const tbVec3<double>& end) {
        m_start = start;
        m_end = end;
    }
    bool getWorldSegment(tbVec3<double>* start, tbVec3<double>* end) const override {
        *start = m_start;
        *end = m_end;
        return true;
    }

protected:
    ~SegmentIsector() override = default;

private:
    tbVec3<double> m_start, m_end;
};

tbMatrix<double> translate(double x, double y, double z) {
    tbMatrix<double> m;
    m.makeTranslate(x, y, z);
    return m;
}
tbMatrix<double> rotate(double h, double p, double r) {
    tbMatrix<double> m;
    m.makeRotate(h, p, r);
    return m;
}
tbMatrix<double> scale(double x, double y, double z) {
    tbMatrix<double> m;
    m.makeScale(x, y, z);
    return m;
}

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

// Reference: the nearest fraction over every triangle of every place, in
// world coordinates, with the tolerance-free Möller-Trumbore a reader would
// write (so edge-grazing segments are left out).
bool bruteForce(const Mesh& m, const std::vector<tbMatrix<double>>& places, const tbVec3<double>& start,
                const tbVec3<double>& end, double* tBest) {
    bool hit = false;
    const tbVec3<double> dir = end - start;
    for (const tbMatrix<double>& place : places) {
        for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const tbVec3<double> v0 = place.transformPoint(tbVec3<double>(m.vertices[m.indices[t]]));
            const tbVec3<double> v1 = place.transformPoint(tbVec3<double>(m.vertices[m.indices[t + 1]]));
            const tbVec3<double> v2 = place.transformPoint(tbVec3<double>(m.vertices[m.indices[t + 2]]));
            const tbVec3<double> e1 = v1 - v0, e2 = v2 - v0, p = dir.cross(e2);
            const double det = e1.dot(p);
            if (det == 0.0) continue;
            const tbVec3<double> s = start - v0, q = s.cross(e1);
            const double u = s.dot(p) / det, v = dir.dot(q) / det, tt = e2.dot(q) / det;
            if (u < 0.0 || v < 0.0 || u + v > 1.0 || tt < 0.0 || tt > *tBest) continue;
            *tBest = tt;
            hit = true;
        }
    }
    return hit;
}

struct MeshCase {
    const char* name;
    Mesh (*make)();
};
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

class taIsectorSceneMeshTest : public ::testing::TestWithParam<MeshCase> {};

const MeshCase kMeshes[] = {
    {"heightField", &heightField},
    {"randomSoup", &randomSoup},
    {"stackedDuplicates", &stackedDuplicates},
    {"slivers", &slivers},
};

}  // namespace

namespace {
// Every hit of random segments against a geometry in the given places must
// be the nearest of testing every triangle of every place.
void expectNearestHitsOfEveryPlace(const Mesh& mesh, const std::vector<tbMatrix<double>>& places, int minHits) {
    tbRefPtr<tgGeometry> geometry = new tgGeometry(nullptr);
    geometry->setVertices(mesh.vertices);
    geometry->setIndices(mesh.indices);
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    for (const tbMatrix<double>& place : places) {
        tbRefPtr<tgTransform> transform = new tgTransform(nullptr);
        transform->setMatrixAffine(place);
        transform->addChild(geometry, -1, ~0u);
        root->addChild(transform, -1, ~0u);
    }

    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-110.0, 110.0);
    std::vector<tbRefPtr<SegmentIsector>> isectors;
    for (int k = 0; k < 2000; ++k) {
        tbVec3<double> o(pos(rng), pos(rng), pos(rng) * 0.5), e(pos(rng), pos(rng), pos(rng) * 0.5);
        // Some segments are axis-aligned (zero direction components).
        if (k % 4 == 0) e[0] = o[0], e[1] = o[1];
        if (k % 8 == 1) e[1] = o[1], e[2] = o[2];
        tbRefPtr<SegmentIsector> isector = new SegmentIsector;
        isector->setTarget(root);
        isector->setSegment(o, e);
        service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
        isectors.push_back(isector);
    }
    service->compute();

    int hits = 0;
    for (int k = 0; k < int(isectors.size()); ++k) {
        SegmentIsector& isector = *isectors[std::size_t(k)];
        tbVec3<double> start, end;
        isector.getWorldSegment(&start, &end);
        double tRef = 1.0;
        const bool refHit = bruteForce(mesh, places, start, end, &tRef);
        ASSERT_EQ(isector.hasHit(), refHit) << "segment " << k;
        if (!refHit) continue;
        ++hits;
        double fraction = 0.0;
        tbVec3<double> point;
        tbVec3<float> normal;
        ASSERT_EQ(isector.getHitFraction(&fraction), 1);
        ASSERT_EQ(isector.getHitPoint(&point), 1);
        ASSERT_EQ(isector.getHitNormal(&normal), 1);
        // The hit is worked out in double on the triangle Embree picked;
        // only triangles whose hits lie within single-precision rounding of
        // each other along the segment may be told apart differently.
        ASSERT_NEAR(fraction, tRef, 1e-6) << "segment " << k;
        const tbVec3<double> expected = start + (end - start) * fraction;
        ASSERT_NEAR((point - expected).length(), 0.0, 1e-9) << "segment " << k;
        ASSERT_NEAR(tbVec3<double>(normal).length(), 1.0, 1e-5);
    }
    EXPECT_GE(hits, minHits);  // the sample really exercises hits
}
}  // namespace

TEST_P(taIsectorSceneMeshTest, nearestHitMatchesTestingEveryTriangleOfEveryPlace) {
    const Mesh mesh = GetParam().make();
    // The same geometry in two places (traced through the placements'
    // top-level scene): turned and moved, and squashed, mirrored and moved
    // the other way; then in the first place alone (traced straight
    // through its mesh).
    const tbMatrix<double> turned = rotate(30.0, 10.0, -5.0) * translate(40.0, -10.0, 3.0);
    const tbMatrix<double> mirrored = scale(1.5, -1.0, 0.5) * translate(-45.0, 20.0, -8.0);
    {
        SCOPED_TRACE("two places");
        expectNearestHitsOfEveryPlace(mesh, {turned, mirrored}, 10);
    }
    {
        SCOPED_TRACE("one place");
        expectNearestHitsOfEveryPlace(mesh, {turned}, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(meshes, taIsectorSceneMeshTest, ::testing::ValuesIn(kMeshes),
                         [](const ::testing::TestParamInfo<MeshCase>& info) { return info.param.name; });

namespace {
tbRefPtr<taIsectorLOS> makeDownward(tgNode* target, double x, double y, double z, double length) {
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setTarget(target);
    isector->setPosition(x, y, z);
    isector->setRotate(0.0, -90.0, 0.0, false);
    isector->setSegmentRangeExtent(0.0, length);
    return isector;
}
double hitZ(const taIsector& isector) {
    tbVec3<double> hit;
    return isector.getHitPoint(&hit) == 1 ? hit[2] : -1000.0;
}
}  // namespace

TEST(taIsectorSceneTest, placementsThatMoveComeAndGoAreHitWhereTheyAreNow) {
    tbRefPtr<tgGeometry> plate = isecttest::makePlate(2.0, 0.0);
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    std::vector<tbRefPtr<tgTransform>> places;
    for (int i = 0; i < 3; ++i) {
        places.push_back(new tgTransform(nullptr));
        places.back()->setMatrixAffine(translate(10.0 * i, 0.0, double(i)));
        places.back()->addChild(plate, -1, ~0u);
        root->addChild(places.back(), -1, ~0u);
    }
    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::vector<tbRefPtr<taIsectorLOS>> probes;
    for (int i = 0; i < 3; ++i) {
        probes.push_back(makeDownward(root, 10.0 * i + 0.5, 0.5, 50.0, 100.0));
        service->push_back_isector(probes.back(), taIsectorService::MODE_EVERY_FRAME);
    }
    tbRefPtr<taIsectorLOS> beyond = makeDownward(root, 40.5, 0.5, 50.0, 100.0);
    service->push_back_isector(beyond, taIsectorService::MODE_EVERY_FRAME);
    service->compute();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hitZ(*probes[std::size_t(i)]), double(i), 1e-9) << i;
    EXPECT_FALSE(beyond->hasHit());

    // The middle plate rises, the last one moves on to x = 40.
    places[1]->setMatrixAffine(translate(10.0, 0.0, 7.0));
    places[2]->setMatrixAffine(translate(40.0, 0.0, 3.0));
    service->compute();
    EXPECT_NEAR(hitZ(*probes[0]), 0.0, 1e-9);
    EXPECT_NEAR(hitZ(*probes[1]), 7.0, 1e-9);
    EXPECT_FALSE(probes[2]->hasHit());
    EXPECT_NEAR(hitZ(*beyond), 3.0, 1e-9);

    // Two places leave the graph, then one comes back.
    root->removeChild(places[0], ~0u);
    root->removeChild(places[2], ~0u);
    service->compute();
    EXPECT_FALSE(probes[0]->hasHit());
    EXPECT_NEAR(hitZ(*probes[1]), 7.0, 1e-9);
    EXPECT_FALSE(beyond->hasHit());
    root->addChild(places[2], -1, ~0u);
    service->compute();
    EXPECT_NEAR(hitZ(*beyond), 3.0, 1e-9);
    EXPECT_EQ(service->getNumBvhBuilds(), 1u);  // one mesh for every place, never rebuilt
}

TEST(taIsectorSceneTest, aGeometryPlacedOnceHonoursMasksAndIsHitWhereverItMoves) {
    // One plate under one transform: the target is traced through the
    // plate's mesh alone. Masks still hide it, and however far it moves
    // between computations its hits follow without a rebuild.
    tbRefPtr<tgGeometry> plate = isecttest::makePlate(2.0, 0.0);
    plate->setIsectMask(0x1u, tgNode::BITOP_SET, false);
    tbRefPtr<tgTransform> place = new tgTransform(nullptr);
    place->addChild(plate, -1, ~0u);
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    root->addChild(place, -1, ~0u);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> seeing = makeDownward(root, 0.5, 0.5, 5000.0, 10000.0);
    tbRefPtr<taIsectorLOS> blind = makeDownward(root, 0.5, 0.5, 5000.0, 10000.0);
    seeing->setIsectMask(0x3u);
    blind->setIsectMask(0x2u);
    service->push_back_isector(seeing, taIsectorService::MODE_EVERY_FRAME);
    service->push_back_isector(blind, taIsectorService::MODE_EVERY_FRAME);
    const double heights[] = {0.0, 3.5, -2500.0, 1200.25, 0.0};
    for (const double z : heights) {
        place->setMatrixAffine(translate(0.0, 0.0, z));
        service->compute();
        EXPECT_NEAR(hitZ(*seeing), z, 1e-9) << z;
        EXPECT_FALSE(blind->hasHit()) << z;
    }
    // The plate moved sideways leaves the segments.
    place->setMatrixAffine(translate(5.0, 0.0, 0.0));
    service->compute();
    EXPECT_FALSE(seeing->hasHit());
    EXPECT_EQ(service->getNumBvhBuilds(), 1u);
}

TEST(taIsectorSceneTest, moreMasksOnOneTargetThanOneScenesRayMaskBits) {
    // The upper plate answers bit 0, the lower one bit 1. Forty isectors
    // with forty different masks on the same target: those with bit 0 see
    // the upper plate, those with bit 1 only see the lower one.
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tbRefPtr<tgGeometry> upper = isecttest::makePlate(5.0, 20.0);
    tbRefPtr<tgGeometry> lower = isecttest::makePlate(5.0, 10.0);
    upper->setIsectMask(0x1u, tgNode::BITOP_SET, false);
    lower->setIsectMask(0x2u, tgNode::BITOP_SET, false);
    root->addChild(upper, -1, ~0u);
    root->addChild(lower, -1, ~0u);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    for (unsigned int i = 0; i < 40; ++i) {
        isectors.push_back(makeDownward(root, 0.1 * i - 2.0, 0.3, 50.0, 100.0));
        isectors.back()->setIsectMask((i << 2) | (i % 3 + 1));  // low bits 1, 2 or 3
        service->push_back_isector(isectors.back(), taIsectorService::MODE_EVERY_FRAME);
    }
    service->compute();
    for (unsigned int i = 0; i < 40; ++i)
        EXPECT_NEAR(hitZ(*isectors[i]), (i % 3 + 1) & 1u ? 20.0 : 10.0, 1e-9) << "mask " << isectors[i]->getIsectMask();
}

TEST(taIsectorSceneTest, geometryFarFromTheOriginKeepsItsPrecision) {
    // A strip 5 cm wide, 6378 km out (geocentric coordinates): single
    // precision alone rounds positions there to 50 cm and would miss it.
    tbRefPtr<tgGeometry> strip = new tgGeometry(nullptr);
    strip->setVertices({{-0.025f, -5, 0}, {0.025f, -5, 0}, {0.025f, 5, 0}, {-0.025f, 5, 0}});
    strip->setIndices({0, 1, 2, 0, 2, 3});
    tbRefPtr<tgTransform> place = new tgTransform(nullptr);
    const double x = 6378137.3;
    place->setMatrixAffine(translate(x, 120.7, -12.0));
    place->addChild(strip, -1, ~0u);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> on = makeDownward(place, x + 0.01, 121.0, 50.0, 100.0);
    tbRefPtr<taIsectorLOS> off = makeDownward(place, x + 0.04, 121.0, 50.0, 100.0);
    service->push_back_isector(on, taIsectorService::MODE_EVERY_FRAME);
    service->push_back_isector(off, taIsectorService::MODE_EVERY_FRAME);
    service->compute();
    tbVec3<double> hit;
    ASSERT_EQ(on->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[0], x + 0.01, 1e-9);
    EXPECT_NEAR(hit[2], -12.0, 1e-9);
    EXPECT_FALSE(off->hasHit());
}

TEST(taIsectorSceneTest, aDeviceEmbreeRefusesDropsEveryComputationWithOneReportUntilOneIsMade) {
    // A configuration Embree rejects stands for a device it cannot make.
    taIsectDevice::setConfig("threads=none");
    isecttest::HeightField field;
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    root->addChild(field.makeGeometry(), -1, ~0u);
    tbRefPtr<taIsectorLOS> isector = makeDownward(root, 3.3, -7.9, 100.0, 200.0);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
    {
        NotifyCapture capture(5);
        service->compute();
        service->compute();
        EXPECT_EQ(service->getNumDroppedComputations(), 2u);
        EXPECT_FALSE(isector->hasHit());
        EXPECT_EQ(isector->getResultCount(), 0u);
        EXPECT_EQ(capture.countContaining("ray-tracing device", tbNotify::LEVEL_WARNING), 1);
    }
    // Each computation asks again: once a device can be made, hits come.
    taIsectDevice::setConfig(nullptr);
    service->compute();
    EXPECT_TRUE(isector->hasHit());
    EXPECT_EQ(service->getNumDroppedComputations(), 2u);
}

TEST(taIsectorSceneTest, aRequestTracedOnSeveralThreadsGivesEverySegmentItsOwnHit) {
    // Enough segments that the request is split over several threads; each
    // must land where the terrain is under it.
    isecttest::HeightField field;
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    root->addChild(field.makeGeometry(), -1, ~0u);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> pos(-49.0, 49.0);
    for (int k = 0; k < 20000; ++k) {
        isectors.push_back(makeDownward(root, pos(rng), pos(rng), 60.0, 120.0));
        service->push_back_isector(isectors.back(), taIsectorService::MODE_EVERY_FRAME);
    }
    service->compute();
    for (const tbRefPtr<taIsectorLOS>& isector : isectors) {
        const tbVec3<double>& p = isector->getPosition();
        double z = 0.0;
        tbVec3<double> normal;
        ASSERT_TRUE(field.surfaceAt(p[0], p[1], &z, &normal));
        tbVec3<double> hit;
        ASSERT_EQ(isector->getHitPoint(&hit), 1) << p[0] << ", " << p[1];
        ASSERT_NEAR(hit[2], z, 1e-6) << p[0] << ", " << p[1];
        ASSERT_NEAR(hit[0], p[0], 1e-9);
    }
}
