// The lobe's footprint: the 4 x 4 grid of ground points with an intensity at
// each, and the texture matrix that projects the intensity texture onto it.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "host/app/taIsectorServiceAsynchronous.h"
#include "support/NotifyCapture.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;
using lobetest::setHit;

namespace {

const double kPi = 3.14159265358979323846;
double tanDeg(double degrees) { return std::tan(degrees * kPi / 180.0); }

// Grid factors of the footprint: column c runs left to right, row r from the
// beam's upper edge to its lower edge.
const double kColumn[4] = {-1.0, -0.3333, 0.3333, 1.0};
const double kRow[4] = {1.0, 0.3333, -0.3333, -1.0};

// --- Through the real intersection service, against real terrain ----------

class taLightLobeFootprintServiceTest : public LobeTest {
protected:
    void TearDown() override {
        taIsectorServiceAsynchronous::shutdownDefault();
        LobeTest::TearDown();
    }
};

TEST_F(taLightLobeFootprintServiceTest, LobeStraightDownLightsASquareUnderIt) {
    terraintest::FlatTerrain terrain(2000.0, 16, 10.0);
    taLightMap::instance()->preConfigure();
    taIsectorServiceAsynchronous* service = taIsectorServiceAsynchronous::obtainDefault();
    ASSERT_EQ(taLightMap::instance()->getIsectorService(), service);

    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    lobe->setName("down");
    lobe->setTranslate(0.0, 0.0, 100.0, false);
    lobe->setRotate(0.0, -90.0, 0.0, false);
    lobe->preConfigure();

    // Frame 1 aims the intersectors; the service computes them while frame 2
    // runs and publishes at the start of frame 3.
    lobe->update(terrain.root);
    service->frameBegin();
    service->waitIdle();
    service->frameBegin();
    lobe->update(terrain.root);

    const tbVec3<double>& g = lobe->getGroundPlane();
    EXPECT_NEAR(g[0], 0.0, 1e-6);
    EXPECT_NEAR(g[1], 0.0, 1e-6);
    EXPECT_NEAR(std::fabs(g[2]), 10.0, 1e-5);

    const double half = 90.0 * tanDeg(10.0);  // 15.87
    EXPECT_NEAR(half, 15.87, 0.005);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            const tbVec3<double>& p = lobe->getVerts()[k];
            // Heading 0, pitch -90: the beam's right is +x, its upper edge +y.
            EXPECT_NEAR(p[0], half * kColumn[c], 1e-4) << "vertex " << k;
            EXPECT_NEAR(p[1], half * kRow[r], 1e-4) << "vertex " << k;
            EXPECT_NEAR(p[2], 10.0, 1e-4) << "vertex " << k;
            const double d = (p - tbVec3<double>(0.0, 0.0, 100.0)).length();
            EXPECT_NEAR(lobe->getVertIntensities()[k], (1.0 - d / 1000.0) * (1.0 - d / 1000.0), 1e-5) << "vertex " << k;
        }
    for (int k : {0, 3, 12, 15}) EXPECT_NEAR(lobe->getVertIntensities()[k], 0.823, 0.0005) << "corner " << k;
    for (int k : {5, 6, 9, 10}) {
        EXPECT_NEAR(std::fabs(lobe->getVerts()[k][0]), 5.289, 0.0005) << "inner " << k;
        EXPECT_NEAR(std::fabs(lobe->getVerts()[k][1]), 5.289, 0.0005) << "inner " << k;
        EXPECT_NEAR(lobe->getVertIntensities()[k], 0.828, 0.0005) << "inner " << k;
    }
    service->removeAllIsectors();
}

// --- Edge cases, with the hits put into the intersectors by hand ----------

// A named lobe whose intersectors report the plane z = groundZ.
class taLightLobeFootprintTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        lobe = taLightLobe::create();
        lobe->setName("beam");
    }
    void TearDown() override {
        lobe.reset();
        LobeTest::TearDown();
    }
    void place(double z, double heading, double pitch) {
        lobe->setTranslate(0.0, 0.0, z, false);
        lobe->setRotate(heading, pitch, 0.0, false);
    }
    void groundAt(double groundZ) {
        setHit(lobe->getIsector(0), {0.0, 0.0, groundZ}, {0.0f, 0.0f, 1.0f});
        setHit(lobe->getIsector(1), {10.0, 0.0, groundZ}, {0.0f, 0.0f, 1.0f});
        setHit(lobe->getIsector(2), {0.0, 10.0, groundZ}, {0.0f, 0.0f, 1.0f});
    }
    void update() { lobe->update(nullptr); }
    const float* intensity() const { return lobe->getVertIntensities(); }

    tbRefPtr<taLightLobe> lobe;
};

TEST_F(taLightLobeFootprintTest, BeforeAnyHitEveryIntensityIsZeroAndNoVertexIsNaN) {
    place(100.0, 0.0, -90.0);
    NotifyCapture capture(0);
    update();
    EXPECT_EQ(lobe->getGroundPlane(), tbVec3<double>());
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(intensity()[k], 0.0f) << "vertex " << k;
        const tbVec3<double>& p = lobe->getVerts()[k];
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << "vertex " << k;
    }
}

struct OrientationCase {
    const char* name;
    double pitch;
    bool rowReachesGround[4];
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

const OrientationCase kOrientationCases[] = {
    {"Up", 90.0, {false, false, false, false}},
    {"SteepUp", 30.0, {false, false, false, false}},
    {"Level", 0.0, {false, false, true, true}},
    {"Down", -45.0, {true, true, true, true}},
};

class RaysAboveTheHorizonTest : public taLightLobeFootprintTest,
                                public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(RaysAboveTheHorizonTest, RaysThatMissTheGroundStopOnItAtTheFadeRangeWithNoLight) {
    const OrientationCase& c = GetParam();
    place(100.0, 25.0, c.pitch);
    groundAt(10.0);
    NotifyCapture capture(0);
    update();
    const tbVec3<double> lobePosition(0.0, 0.0, 100.0);
    int out = 0;
    for (int r = 0; r < 4; ++r)
        for (int c2 = 0; c2 < 4; ++c2) {
            const int k = 4 * r + c2;
            const tbVec3<double>& p = lobe->getVerts()[k];
            EXPECT_NEAR(p[2], 10.0, 1e-6) << "vertex " << k;  // on the ground either way
            const double d = (p - lobePosition).length();
            if (c.rowReachesGround[r]) {
                // Within the range it keeps its hit and its light; a hit
                // farther out (the level beam's row 2) stops at the range.
                if (intensity()[k] > 0.0f)
                    EXPECT_LT(d, 1000.0) << "vertex " << k;
                else
                    EXPECT_NEAR(d, 1000.0, 1e-6) << "vertex " << k;
            } else {
                ++out;
                EXPECT_NEAR(d, 1000.0, 1e-6) << "vertex " << k;
                EXPECT_EQ(intensity()[k], 0.0f) << "vertex " << k;
                // Out along the ground in the ray's own horizontal direction,
                // which for a beam that is not vertical is about its heading.
                if (c.pitch < 80.0) {
                    const double heading = std::atan2(-p[0], p[1]) * 180.0 / kPi;
                    EXPECT_NEAR(heading, 25.0, 20.0) << "vertex " << k;
                }
            }
        }
    EXPECT_EQ(capture.countContaining("Lobe beam pt ", 2) - capture.countContaining(" good, t=", 2), out);
    EXPECT_EQ(capture.countContaining("out at infinity, t=", 2), out);
    EXPECT_EQ(capture.countContaining("Setting lobe beam pt ", 2), 16);
}

INSTANTIATE_TEST_SUITE_P(Pitches, RaysAboveTheHorizonTest, ::testing::ValuesIn(kOrientationCases),
                         [](const ::testing::TestParamInfo<OrientationCase>& info) {
                             return std::string(info.param.name);
                         });

// A beam pitched 20 degrees down from 90 m above the ground meets it between
// about 180 m (its lower edge) and 520 m (its upper edge) away. Each vertex is
// compared with the same lobe's footprint under a fade range that bounds
// nothing.
struct FadeBoundCase {
    const char* name;
    float fade;
    int boundedVertices;
};

void PrintTo(const FadeBoundCase& c, std::ostream* os) { *os << c.name; }

const FadeBoundCase kFadeBoundCases[] = {
    {"BeyondEveryVertex", 600.0f, 0},
    {"AcrossTheBeam", 250.0f, 8},
    {"ShortOfTheLowerEdge", 150.0f, 16},
    {"BelowTheLobesHeight", 80.0f, 16},
};

class FadeBoundTest : public taLightLobeFootprintTest, public ::testing::WithParamInterface<FadeBoundCase> {};

TEST_P(FadeBoundTest, VerticesBeyondTheFadeRangeStopAtItOnTheGroundWithNoLight) {
    const FadeBoundCase& c = GetParam();
    place(100.0, 30.0, -20.0);
    groundAt(10.0);
    lobe->setFadeRange(1e7f);
    update();
    tbVec3<double> unbounded[16];
    for (int k = 0; k < 16; ++k) unbounded[k] = lobe->getVerts()[k];

    lobe->setFadeRange(c.fade);
    NotifyCapture capture(0);
    update();
    const tbVec3<double> position(0.0, 0.0, 100.0), foot(0.0, 0.0, 10.0);
    const double reach = c.fade > 90.0f ? std::sqrt(double(c.fade) * c.fade - 90.0 * 90.0) : 0.0;
    int bounded = 0;
    for (int k = 0; k < 16; ++k) {
        const tbVec3<double>& p = lobe->getVerts()[k];
        const double d = (unbounded[k] - position).length();
        EXPECT_NEAR(p[2], 10.0, 1e-6) << "vertex " << k;
        if (d < c.fade) {
            EXPECT_NEAR((p - unbounded[k]).length(), 0.0, 1e-9) << "vertex " << k;
            const double u = 1.0 - d / c.fade;
            EXPECT_NEAR(intensity()[k], u * u, 1e-6) << "vertex " << k;
            continue;
        }
        ++bounded;
        EXPECT_EQ(intensity()[k], 0.0f) << "vertex " << k;
        EXPECT_NEAR((p - foot).length(), reach, 1e-6) << "vertex " << k;
        if (reach > 0.0) {
            // Same direction over the ground as the ray's own hit.
            const tbVec3<double> along = (unbounded[k] - foot).normalized();
            EXPECT_NEAR((p - foot).normalized().dot(along), 1.0, 1e-9) << "vertex " << k;
            EXPECT_NEAR((p - position).length(), c.fade, 1e-6) << "vertex " << k;
        }
    }
    EXPECT_EQ(bounded, c.boundedVertices);
    // Every ray met the ground ahead: all keep the "good" trace.
    EXPECT_EQ(capture.countContaining(" good, t=", 2), 16);
}

INSTANTIATE_TEST_SUITE_P(Ranges, FadeBoundTest, ::testing::ValuesIn(kFadeBoundCases),
                         [](const ::testing::TestParamInfo<FadeBoundCase>& info) {
                             return std::string(info.param.name);
                         });

// With spread 0 every ray is the beam axis: the lobe straight down at height
// z above the ground z = 10 lights one point at distance z - 10.
struct IntensityCase {
    const char* name;
    double height;
    float fade;
    float brightness;
    float expected;
};

void PrintTo(const IntensityCase& c, std::ostream* os) { *os << c.name; }

const IntensityCase kIntensityCases[] = {
    {"HalfTheFadeRange", 510.0, 1000.0f, 1.0f, 0.25f},   {"HalfTheFadeRangeBright", 510.0, 1000.0f, 3.0f, 0.75f},
    {"AtTheFadeRange", 100.0, 90.0f, 1.0f, 0.0f},        {"BeyondTheFadeRange", 100.0, 60.0f, 1.0f, 0.0f},
    {"NegativeBrightness", 100.0, 1000.0f, -1.0f, 0.0f}, {"NextToTheLobe", 10.5, 1000.0f, 1.0f, 0.999000f},
};

class IntensityTest : public taLightLobeFootprintTest, public ::testing::WithParamInterface<IntensityCase> {};

TEST_P(IntensityTest, IntensityFollowsTheSquaredDistanceLaw) {
    const IntensityCase& c = GetParam();
    lobe->setSpreadAngle(0.0f);
    lobe->setFadeRange(c.fade);
    lobe->setBrightness(c.brightness);
    place(c.height, 0.0, -90.0);
    groundAt(10.0);
    update();
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(lobe->getVerts()[k], lobe->getVerts()[0]) << "vertex " << k;
        EXPECT_NEAR(intensity()[k], c.expected, 1e-6f) << "vertex " << k;
        if (c.expected == 0.0f) {
            EXPECT_EQ(intensity()[k], 0.0f) << "vertex " << k;
        }
    }
    EXPECT_NEAR(lobe->getVerts()[0][2], 10.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Distances, IntensityTest, ::testing::ValuesIn(kIntensityCases),
                         [](const ::testing::TestParamInfo<IntensityCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(taLightLobeFootprintTest, JustInsideTheFadeRangeStillGivesSomeLight) {
    lobe->setSpreadAngle(0.0f);
    lobe->setFadeRange(90.01f);
    place(100.0, 0.0, -90.0);
    groundAt(10.0);
    update();
    EXPECT_GT(intensity()[0], 0.0f);
    EXPECT_LT(intensity()[0], 1e-6f);
}

TEST_F(taLightLobeFootprintTest, NegativeBrightnessDarkensNothingAnywhere) {
    lobe->setBrightness(-2.0f);
    place(100.0, 40.0, -60.0);
    groundAt(10.0);
    update();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(intensity()[k], 0.0f) << "vertex " << k;
}

TEST_F(taLightLobeFootprintTest, FootprintFollowsTheLobesWorldPlacement) {
    // The lobe under a parent that moves and turns it: the footprint is where
    // the world placement puts it.
    tbRefPtr<taTransform> carrier = taTransform::create();
    carrier->setTranslate(1000.0, -500.0, 0.0, false);
    carrier->setRotate(90.0, 0.0, 0.0, false);  // +y turns to -x
    carrier->addChild(lobe, -1, ~0u);
    lobe->setTranslate(0.0, 0.0, 100.0, false);
    lobe->setRotate(0.0, -90.0, 0.0, false);
    groundAt(10.0);
    update();
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(lobe->getVerts()[k][2], 10.0, 1e-6) << "vertex " << k;
    EXPECT_NEAR(lobe->getAbsPosition()[0], 1000.0, 1e-9);
    EXPECT_NEAR(lobe->getAbsPosition()[1], -500.0, 1e-9);
    const double half = 90.0 * tanDeg(10.0);
    // Vertex 3 (upper right): local (+a, 1, +a) -> world right +x, up +y
    // before the carrier's heading of 90, which turns +x to +y and +y to -x.
    EXPECT_NEAR(lobe->getVerts()[3][0], 1000.0 - half, 1e-6);
    EXPECT_NEAR(lobe->getVerts()[3][1], -500.0 + half, 1e-6);
    // The bounds: the lobe's own position in its parent's frame, the fade range.
    EXPECT_TRUE(lobe->getStaticBoundsEnable());
    EXPECT_EQ(lobe->getBounds().center, tbVec3<double>(0.0, 0.0, 100.0));
    EXPECT_EQ(lobe->getBounds().radius, 1000.0);
    lobe->setFadeRange(250.0f);
    update();
    EXPECT_EQ(lobe->getBounds().radius, 250.0);
    carrier->removeChild(lobe, ~0u);
}

// --- Texture matrix ---------------------------------------------------------

// A point of the lobe's own frame (looking down -z, as the light map hands it
// over) through the texture matrix, divided by w: its (s, t).
void project(const tbMatrix<float>& m, double x, double y, double z, double* s, double* t) {
    const double p[4] = {x, y, z, 1.0};
    double out[4] = {0.0, 0.0, 0.0, 0.0};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) out[col] += p[row] * double(m(row, col));
    *s = out[0] / out[3];
    *t = out[1] / out[3];
}

class TextureMatrixTest : public taLightLobeFootprintTest, public ::testing::WithParamInterface<float> {};

TEST_P(TextureMatrixTest, ConeCrossSectionMapsOntoTheUnitSquare) {
    const float spread = GetParam();
    lobe->setSpreadAngle(spread);
    groundAt(0.0);
    update();
    const tbMatrix<float>& m = lobe->getTexMat();
    const double e = std::tan(double(spread) * kPi / 360.0);
    for (double distance : {1.0, 7.5, 300.0}) {
        double s = 0.0, t = 0.0;
        project(m, 0.0, 0.0, -distance, &s, &t);
        EXPECT_NEAR(s, 0.5, 1e-6);
        EXPECT_NEAR(t, 0.5, 1e-6);
        project(m, e * distance, e * distance, -distance, &s, &t);
        EXPECT_NEAR(s, 1.0, 1e-5);
        EXPECT_NEAR(t, 1.0, 1e-5);
        project(m, -e * distance, -e * distance * 0.5, -distance, &s, &t);
        EXPECT_NEAR(s, 0.0, 1e-5);
        EXPECT_NEAR(t, 0.25, 1e-5);
    }
    EXPECT_FLOAT_EQ(m(2, 3), -1.0f);  // the frustum's projective column
}

INSTANTIATE_TEST_SUITE_P(Spreads, TextureMatrixTest, ::testing::Values(10.0f, 20.0f, 45.0f, 90.0f));

}  // namespace
