// The lobe's terrain intersectors: reducing their hits to a ground plane, and
// the states that decide when they are in the intersection service.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/base/tbOptions.h"
#include "support/NotifyCapture.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::clearHit;
using lobetest::LobeTest;
using lobetest::setHit;

namespace {

const char* const kAdding = "Adding isectors for lobe beam to service";
const char* const kRemoving = "Removing isectors for lobe beam from service";

// A named lobe above flat ground, with a synchronous service the test never
// runs: the hits are the ones the test puts into the intersectors.
class taLightLobeIsectTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        service = useSynchronousService();
        lobe = new taLightLobe(&buffer);
        lobe->setName("beam");
        lobe->setTranslate(0.0, 0.0, 100.0, false);
        lobe->setRotate(0.0, -45.0, 0.0, false);
    }
    void TearDown() override {
        lobe.reset();
        LobeTest::TearDown();
    }

    int inService() const {
        int n = 0;
        for (int i = 0; i < 3; ++i) n += service->contains(lobe->getIsector(i)) ? 1 : 0;
        return n;
    }
    void hitPlane(double z) {
        setHit(lobe->getIsector(0), {0.0, 0.0, z}, {0.0f, 0.0f, 1.0f});
        setHit(lobe->getIsector(1), {10.0, 0.0, z}, {0.0f, 0.0f, 1.0f});
        setHit(lobe->getIsector(2), {0.0, 10.0, z}, {0.0f, 0.0f, 1.0f});
    }
    void noHits() {
        for (int i = 0; i < 3; ++i) clearHit(lobe->getIsector(i));
    }
    void update() { lobe->update(terrain.root); }

    terraintest::FlatTerrain terrain{200.0, 2, 0.0};
    tgThreadBuffer buffer;  // outlives the lobe
    taIsectorService* service = nullptr;
    tbRefPtr<taLightLobe> lobe;
};

void expectVecNear(const tbVec3<double>& actual, const tbVec3<double>& expected, double tolerance,
                   const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// --- Hits to a plane -------------------------------------------------------

struct HitCase {
    const char* name;
    bool hit[3];
    tbVec3<double> point[3];
    tbVec3<float> normal[3];
    tbVec3<double> expectedPoint;
    tbVec3<double> expectedNormal;  // the reduced normal, up to its sign
    tbVec3<double> expectedPlane;   // G, up to its sign
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

const HitCase kHitCases[] = {
    {"OnlySecond",
     {false, true, false},
     {{}, {3.0, 4.0, 7.0}, {}},
     {{}, {0.0f, 0.0f, 1.0f}, {}},
     {3.0, 4.0, 7.0},
     {0.0, 0.0, 1.0},
     {0.0, 0.0, 7.0}},
    {"FirstAndThird",
     {true, false, true},
     {{0.0, 0.0, 2.0}, {}, {4.0, 0.0, 6.0}},
     {{0.0f, 0.0f, 1.0f}, {}, {1.0f, 0.0f, 0.0f}},
     {2.0, 0.0, 4.0},
     {0.5, 0.0, 0.5},
     {3.0, 0.0, 3.0}},
    {"AllThree",
     {true, true, true},
     {{0.0, 0.0, 5.0}, {10.0, 0.0, 5.0}, {0.0, 10.0, 5.0}},
     {{0.3f, 0.0f, 0.9f}, {0.0f, 0.3f, 0.9f}, {0.0f, 0.0f, 1.0f}},  // ignored: the three points make the plane
     {10.0 / 3.0, 10.0 / 3.0, 5.0},
     {0.0, 0.0, 100.0},
     {0.0, 0.0, 5.0}},
    {"AllThreeTilted",
     {true, true, true},
     {{0.0, 0.0, 0.0}, {10.0, 0.0, 10.0}, {0.0, 10.0, 0.0}},
     {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
     {10.0 / 3.0, 10.0 / 3.0, 10.0 / 3.0},
     {100.0, 0.0, -100.0},
     {0.01 * std::sqrt(0.5), 0.0, -0.01 * std::sqrt(0.5)}},  // through the origin: moved 0.01 along the normal
    {"PlaneThroughOrigin",
     {true, true, true},
     {{0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, {0.0, 10.0, 0.0}},
     {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
     {10.0 / 3.0, 10.0 / 3.0, 0.0},
     {0.0, 0.0, 100.0},
     {0.0, 0.0, 0.01}},
    {"SingleHitOnPlaneThroughOrigin",
     {true, false, false},
     {{5.0, 5.0, 0.0}, {}, {}},
     {{0.0f, 0.0f, -1.0f}, {}, {}},
     {5.0, 5.0, 0.0},
     {0.0, 0.0, -1.0},
     {0.0, 0.0, 0.01}},
};

class HitReductionTest : public taLightLobeIsectTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitReductionTest, HitsGiveTheGroundPlane) {
    const HitCase& c = GetParam();
    for (int i = 0; i < 3; ++i)
        if (c.hit[i]) setHit(lobe->getIsector(i), c.point[i], c.normal[i]);
    NotifyCapture capture(0);
    update();
    expectVecNear(lobe->getHitPoint(), c.expectedPoint, 1e-9, "hit point");
    const double sign = lobe->getHitNormal().dot(c.expectedNormal) < 0.0 ? -1.0 : 1.0;
    expectVecNear(lobe->getHitNormal(), c.expectedNormal * sign, 1e-6, "hit normal");
    // G describes the same plane whichever way the normal faces, except for a
    // plane through the origin, which moves 0.01 towards the normal's side.
    const tbVec3<double>& g = lobe->getGroundPlane();
    const double planeSign = g.dot(c.expectedPlane) < 0.0 ? -1.0 : 1.0;
    expectVecNear(g, c.expectedPlane * planeSign, 1e-9, "ground plane");
    EXPECT_EQ(capture.countContaining("Got valid hit for lobe beam: pt (", 2), 1);
}

INSTANTIATE_TEST_SUITE_P(Combinations, HitReductionTest, ::testing::ValuesIn(kHitCases),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST_F(taLightLobeIsectTest, NoHitKeepsTheLastPlane) {
    NotifyCapture capture(0);
    update();  // before any hit
    EXPECT_EQ(lobe->getGroundPlane(), tbVec3<double>());
    hitPlane(5.0);
    update();
    expectVecNear(lobe->getGroundPlane(), {0.0, 0.0, 5.0}, 1e-12, "plane");
    const tbVec3<double> point = lobe->getHitPoint();
    noHits();
    capture.clear();
    update();
    expectVecNear(lobe->getGroundPlane(), {0.0, 0.0, 5.0}, 1e-12, "plane");
    EXPECT_EQ(lobe->getHitPoint(), point);
    EXPECT_EQ(capture.countContaining("Got valid hit"), 0);
}

// Three hits on one line (or on one point) span no plane; the lobe keeps the
// plane it had instead of turning it into not-a-number.
struct DegenerateCase {
    const char* name;
    tbVec3<double> point[3];
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

const DegenerateCase kDegenerateCases[] = {
    {"Collinear", {{0.0, 0.0, 7.0}, {1.0, 0.0, 7.0}, {2.0, 0.0, 7.0}}},
    {"Coincident", {{3.0, 3.0, 7.0}, {3.0, 3.0, 7.0}, {3.0, 3.0, 7.0}}},
};

class DegenerateHitTest : public taLightLobeIsectTest, public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(DegenerateHitTest, KeepsThePreviousPlaneAndCountsAsNoHit) {
    lobe->preConfigure();
    hitPlane(5.0);
    update();
    lobe->setIsectEnable(false);  // a removal waits for the next valid hit
    for (int i = 0; i < 3; ++i) setHit(lobe->getIsector(i), GetParam().point[i], {0.0f, 0.0f, 1.0f});
    NotifyCapture capture(0);
    update();
    const tbVec3<double>& g = lobe->getGroundPlane();
    EXPECT_TRUE(std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]));
    expectVecNear(g, {0.0, 0.0, 5.0}, 1e-12, "plane");
    EXPECT_EQ(capture.countContaining("Got valid hit"), 0);
    EXPECT_EQ(inService(), 3);  // still pending
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(lobe->getVerts()[k][2])) << "vertex " << k;
}

INSTANTIATE_TEST_SUITE_P(Hits, DegenerateHitTest, ::testing::ValuesIn(kDegenerateCases),
                         [](const ::testing::TestParamInfo<DegenerateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(taLightLobeIsectTest, IntersectorsAreAimedAroundTheBeam) {
    lobe->setSpreadAngle(40.0f);
    lobe->setFadeRange(250.0f);
    lobe->setRotate(30.0, -45.0, 12.0, false);
    NotifyCapture capture(0);
    update();
    EXPECT_EQ(capture.count("Isector 1 pos: (0.000000,0.000000,100.000000),(30.000000,-55.000000,0.0)\n"
                            "Isector 2 pos: (0.000000,0.000000,100.000000),(38.660000,-40.000000,0.0)\n"
                            "Isector 3 pos: (0.000000,0.000000,100.000000),(21.340000,-40.000000,0.0)",
                            2),
              1);
    const double heading[3] = {30.0, 30.0 + 0.2165 * 40.0, 30.0 - 0.2165 * 40.0};
    const double pitch[3] = {-45.0 - 10.0, -45.0 + 5.0, -45.0 + 5.0};
    for (int i = 0; i < 3; ++i) {
        taIsectorLOS* isector = lobe->getIsector(i);
        EXPECT_EQ(isector->getTarget(), terrain.root.get());
        expectVecNear(isector->getPosition(), {0.0, 0.0, 100.0}, 1e-9, "position");
        expectVecNear(isector->getRotate(), {heading[i], pitch[i], 0.0}, 1e-9, "rotation");
        EXPECT_EQ(isector->getSegmentRangeStart(), 0.0);
        EXPECT_EQ(isector->getSegmentRangeEnd(), 1000.0);
    }
}

TEST_F(taLightLobeIsectTest, MaskGoesToAllThreeIntersectors) {
    lobe->setIsectMask(0x5u);
    EXPECT_EQ(lobe->getIsectMask(), 0x5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lobe->getIsector(i)->getIsectMask(), 0x5u);
}

// --- In and out of the service -------------------------------------------

TEST_F(taLightLobeIsectTest, PreConfigureHandsTheIntersectorsToTheService) {
    NotifyCapture capture(0);
    lobe->preConfigure();
    EXPECT_EQ(inService(), 3);
    EXPECT_EQ(service->size(), 3u);
    EXPECT_EQ(capture.count(kAdding, 2), 1);
    EXPECT_TRUE(lobe->getIsectEnable());
}

TEST_F(taLightLobeIsectTest, StaticLobeLeavesTheServiceAtItsFirstHitAndThenStops) {
    lobe->preConfigure();
    lobe->setStaticEnable(true);
    NotifyCapture capture(0);
    update();  // no hit yet: searching
    EXPECT_EQ(inService(), 3);
    EXPECT_EQ(capture.count(kRemoving), 0);

    hitPlane(5.0);
    update();
    EXPECT_EQ(capture.count(kRemoving, 2), 1);
    EXPECT_EQ(inService(), 0);
    EXPECT_FALSE(lobe->getIsectEnable());
    const tbVec3<double> plane = lobe->getGroundPlane();

    // Final: later updates return at once, sending nothing.
    hitPlane(8.0);
    buffer.process();
    capture.clear();
    lobe->setTranslate(50.0, 0.0, 100.0, false);
    EXPECT_TRUE(lobe->getStaticEnable());
    const std::size_t queued = buffer.size();
    update();
    update();
    EXPECT_EQ(buffer.size(), queued);
    EXPECT_EQ(lobe->getGroundPlane(), plane);
    EXPECT_TRUE(capture.messages().empty());

    // Moving again: back into the service, and the footprint follows.
    lobe->setStaticEnable(false);
    update();
    EXPECT_EQ(capture.count(kAdding, 2), 1);
    EXPECT_EQ(inService(), 3);
    EXPECT_TRUE(lobe->getIsectEnable());
    expectVecNear(lobe->getGroundPlane(), {0.0, 0.0, 8.0}, 1e-12, "plane");
    EXPECT_NEAR(lobe->getAbsPosition()[0], 50.0, 1e-12);
    EXPECT_EQ(capture.count(kRemoving), 0);  // a moving lobe keeps its intersectors
}

TEST_F(taLightLobeIsectTest, StaticLobeCannotEnableItsIntersectors) {
    lobe->preConfigure();
    lobe->setStaticEnable(true);
    hitPlane(5.0);
    update();
    ASSERT_EQ(inService(), 0);
    NotifyCapture capture(0);
    lobe->setIsectEnable(true);
    EXPECT_EQ(capture.count("Can't enable isectors for static light lobe beam", 5), 1);
    EXPECT_EQ(capture.count(kAdding), 0);
    EXPECT_EQ(inService(), 0);
    EXPECT_FALSE(lobe->getIsectEnable());

    // An unnamed lobe is named as "".
    tbRefPtr<taLightLobe> unnamed = taLightLobe::create();
    unnamed->setStaticEnable(true);
    unnamed->setIsectEnable(true);
    EXPECT_EQ(capture.count("Can't enable isectors for static light lobe ", 5), 1);
}

TEST_F(taLightLobeIsectTest, DisabledIntersectorsLeaveAtTheNextHit) {
    lobe->preConfigure();
    lobe->setIsectEnable(false);
    EXPECT_EQ(inService(), 3);
    NotifyCapture capture(0);
    update();  // no hit: the removal waits
    EXPECT_EQ(inService(), 3);
    EXPECT_TRUE(lobe->getIsectEnable());
    EXPECT_EQ(capture.count(kRemoving), 0);

    hitPlane(5.0);
    update();
    EXPECT_EQ(capture.count(kRemoving, 2), 1);
    EXPECT_EQ(inService(), 0);
    EXPECT_FALSE(lobe->getIsectEnable());

    // Out of the service the lobe still updates from what its intersectors hold.
    hitPlane(6.0);
    update();
    expectVecNear(lobe->getGroundPlane(), {0.0, 0.0, 6.0}, 1e-12, "plane");
    EXPECT_EQ(capture.count(kRemoving), 1);
}

TEST_F(taLightLobeIsectTest, EnableAfterDisableAddsAgainAndTheRemovalStaysPending) {
    lobe->preConfigure();
    NotifyCapture capture(0);
    lobe->setIsectEnable(false);
    lobe->setIsectEnable(true);
    EXPECT_EQ(capture.count(kAdding, 2), 1);
    EXPECT_EQ(service->size(), 3u);  // held once each
    EXPECT_TRUE(lobe->getIsectEnable());
    hitPlane(5.0);
    update();
    EXPECT_EQ(capture.count(kRemoving, 2), 1);
    EXPECT_EQ(inService(), 0);
}

TEST_F(taLightLobeIsectTest, LobeMadeAfterPreConfigureJoinsTheServiceWhenEnabled) {
    EXPECT_TRUE(lobe->getIsectEnable());
    EXPECT_EQ(inService(), 0);
    lobe->setIsectEnable(true);
    EXPECT_EQ(inService(), 3);
}

TEST_F(taLightLobeIsectTest, ASwitchedOffLobeLeavesTheServiceAndItsSwitchBringsItBack) {
    lobe->preConfigure();
    ASSERT_EQ(inService(), 3);
    lobe->setEnable(false);
    EXPECT_EQ(inService(), 0);
    EXPECT_TRUE(lobe->getIsectEnable()) << "the intersector setting is the user's and stays";
    update();
    EXPECT_EQ(inService(), 0);
    lobe->setEnable(true);
    EXPECT_EQ(inService(), 3);

    // The light map's switch does the same, and both must be on.
    taLightMap::instance()->setEnable(false);
    EXPECT_EQ(inService(), 0);
    lobe->setEnable(false);
    taLightMap::instance()->setEnable(true);
    EXPECT_EQ(inService(), 0);
    lobe->setEnable(true);
    EXPECT_EQ(inService(), 3);
    EXPECT_EQ(service->size(), 3u);

    // A removal asked for while switched off still happens at the next hit.
    lobe->setEnable(false);
    lobe->setIsectEnable(false);
    lobe->setEnable(true);
    EXPECT_EQ(inService(), 3);
    hitPlane(5.0);
    update();
    EXPECT_EQ(inService(), 0);
    EXPECT_FALSE(lobe->getIsectEnable());
    // Out of the service already: switching off and on again puts nothing back.
    lobe->setEnable(false);
    lobe->setEnable(true);
    EXPECT_EQ(inService(), 0);
}

TEST_F(taLightLobeIsectTest, ALobeConfiguredWhileSwitchedOffJoinsTheServiceWhenSwitchedOn) {
    lobe->setEnable(false);
    lobe->preConfigure();
    EXPECT_EQ(inService(), 0);
    lobe->setIsectEnable(true);
    EXPECT_EQ(inService(), 0);
    lobe->setEnable(true);
    EXPECT_EQ(inService(), 3);
    EXPECT_EQ(service->size(), 3u);

    // A copy of a switched-off lobe waits for its switch as well.
    lobe->setEnable(false);
    tbRefPtr<taLightLobe> copy = static_cast<taLightLobe*>(lobe->makeCopy(tgu::Options()));
    ASSERT_TRUE(copy);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(service->contains(copy->getIsector(i)));
    copy->setEnable(true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(service->contains(copy->getIsector(i)));
}

TEST_F(taLightLobeIsectTest, AStaticLobeThatIsDoneStaysOutOfTheServiceThroughItsSwitch) {
    lobe->preConfigure();
    lobe->setStaticEnable(true);
    hitPlane(5.0);
    update();
    ASSERT_EQ(inService(), 0);
    lobe->setEnable(false);
    lobe->setEnable(true);
    taLightMap::instance()->setEnable(false);
    taLightMap::instance()->setEnable(true);
    EXPECT_EQ(inService(), 0);
}

// --- Through the host's asynchronous service -------------------------------

class taLightLobeIsectServiceTest : public LobeTest {
protected:
    void TearDown() override {
        taIsectorServiceAsynchronous::shutdownDefault();
        LobeTest::TearDown();
    }
};

TEST_F(taLightLobeIsectServiceTest, HitsArriveAFrameLaterFromTheDefaultService) {
    terraintest::FlatTerrain terrain(2000.0, 8, 10.0);
    taLightMap::instance()->preConfigure();
    auto* service = dynamic_cast<taIsectorServiceAsynchronous*>(taLightMap::instance()->getIsectorService());
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service, taIsectorServiceAsynchronous::obtainDefault());
    {
        tbRefPtr<taLightLobe> lobe = taLightLobe::create();
        lobe->setTranslate(30.0, 40.0, 100.0, false);
        lobe->setRotate(20.0, -30.0, 0.0, false);
        lobe->preConfigure();
        lobe->update(terrain.root);  // aims; nothing to read yet
        EXPECT_EQ(lobe->getGroundPlane(), tbVec3<double>());
        service->frameBegin();  // submits this placement
        service->waitIdle();
        lobe->update(terrain.root);
        EXPECT_EQ(lobe->getGroundPlane(), tbVec3<double>());  // computed, not yet published
        service->frameBegin();                                // publishes
        lobe->update(terrain.root);
        expectVecNear(lobe->getGroundPlane(), {0.0, 0.0, 10.0}, 1e-4, "plane");
        for (int i = 0; i < 3; ++i) {
            tbVec3<double> hit;
            ASSERT_EQ(lobe->getIsector(i)->getHitPoint(&hit), 1);
            EXPECT_NEAR(hit[2], 10.0, 1e-4);
        }
        service->frameBegin();  // a request in flight when the lobe goes
    }
    // The lobe is gone; its intersectors stay in the service (it is not told)
    // and the frames that follow must not touch anything freed.
    EXPECT_EQ(taLightLobe::size(), 0u);
    EXPECT_EQ(service->size(), 3u);
    for (int frame = 0; frame < 3; ++frame) {
        service->waitIdle();
        service->frameBegin();
    }
    for (std::size_t i = 0; i < service->size(); ++i) EXPECT_TRUE(service->getIsector(i)->hasHit());
    service->removeAllIsectors();
}

// An intersector keeps a reference on its target. When the target is the
// scene that holds the lobe, scene -> lobe -> intersector -> scene is a
// cycle: releasing the application's last reference frees nothing. Disabled
// until the host's intersector stops owning its target; the test breaks the
// cycle by hand at the end so that it never leaks.
TEST_F(taLightLobeIsectServiceTest, LobeUnderItsTargetDoesNotKeepTheSceneAlive) {
    terraintest::FlatTerrain terrain(2000.0, 8, 10.0);
    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    terrain.root->addChild(lobe, -1, ~0u);
    const int before = terrain.root->getRef();
    lobe->update(terrain.root);
    EXPECT_EQ(terrain.root->getRef(), before) << "the intersectors hold the scene that holds them";
    for (int i = 0; i < 3; ++i) lobe->getIsector(i)->setTarget(nullptr);
}

}  // namespace
