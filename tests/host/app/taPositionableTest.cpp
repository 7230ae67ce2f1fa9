#include <gtest/gtest.h>

#include "host/app/taCoordConverter.h"
#include "host/app/taPositionable.h"
#include "host/app/taStrategyPath.h"
#include "host/app/taStrategyTether.h"
#include "host/app/taTransform.h"

namespace {

void expectNear(const tbVec3<double>& a, const tbVec3<double>& b, double tolerance = 1e-9) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

struct RotateCase {
    const char* name;
    tbVec3<double> hpr;
    tbVec3<double> input;
    tbVec3<double> expected;
};
class taPositionableRotate : public ::testing::TestWithParam<RotateCase> {};
TEST_P(taPositionableRotate, MakeRotateConventions) {
    const RotateCase& c = GetParam();
    tbMatrix<double> m;
    m.makeRotate(c.hpr[0], c.hpr[1], c.hpr[2]);
    expectNear(m.transformVector(c.input), c.expected);
    expectNear(taPositionable::getHprOfMatrix(m), c.hpr, 1e-9);
}
const RotateCase kRotateCases[] = {
    {"pitchLiftsYToZ", {0, 90, 0}, {0, 1, 0}, {0, 0, 1}},
    {"headingTurnsYToMinusX", {90, 0, 0}, {0, 1, 0}, {-1, 0, 0}},
    {"rollTurnsXToMinusZ", {0, 0, 90}, {1, 0, 0}, {0, 0, -1}},
    {"rollThenPitchThenHeading", {90, 90, 0}, {0, 1, 0}, {0, 0, 1}},
    {"headingAfterPitch", {90, 45, 0}, {0, 1, 0}, {-0.7071067811865476, 0, 0.7071067811865476}},
};
INSTANTIATE_TEST_SUITE_P(Conventions, taPositionableRotate, ::testing::ValuesIn(kRotateCases),
                         [](const ::testing::TestParamInfo<RotateCase>& i) { return std::string(i.param.name); });

TEST(taPositionableAbsolute, ThroughTheParentChain) {
    tbRefPtr<taTransform> vehicle = new taTransform(nullptr);
    tbRefPtr<taTransform> lamp = new taTransform(nullptr);
    vehicle->addChild(lamp.get(), -1, tgNode::CHILD_MASK_DEFAULT);
    vehicle->setTranslate(100, 200, 0, false);
    vehicle->setRotate(90, 0, 0, false);
    lamp->setTranslate(0, 2, 1, false);  // 2 m ahead, 1 m up in the vehicle's frame
    lamp->setRotate(0, -10, 0, false);
    tbVec3<double> pos, hpr;
    double scale = 0.0;
    lamp->getAbsolutePosition(&pos, &hpr, &scale, nullptr);
    expectNear(pos, {98, 200, 1});  // ahead of a vehicle heading 90 is -x
    expectNear(hpr, {90, -10, 0});
    EXPECT_NEAR(scale, 1.0, 1e-12);
    tbVec3<double> local;
    lamp->getPosition(&local, nullptr);
    expectNear(local, {0, 2, 1});

    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    converter->setOrigin({100, 100, 0});
    lamp->getAbsolutePosition(&pos, nullptr, nullptr, converter.get());
    expectNear(pos, {-2, 100, 1});
}

TEST(taPositionableAbsolute, ScaleIsReportedNotMixedIntoAngles) {
    tbRefPtr<taTransform> t = new taTransform(nullptr);
    t->setScale(2, 2, 2, false);
    t->setRotate(30, 20, 10, false);
    tbVec3<double> hpr;
    double scale = 0.0;
    t->getAbsolutePosition(nullptr, &hpr, &scale, nullptr);
    expectNear(hpr, {30, 20, 10}, 1e-9);
    EXPECT_NEAR(scale, 2.0, 1e-12);
}

TEST(taStrategyPathTest, FollowsWaypointsWithHeadingAlongThePath) {
    tbRefPtr<taTransform> car = new taTransform(nullptr);
    tbRefPtr<taStrategyPath> path = new taStrategyPath;
    path->addWaypoint({0, 0, 0});
    path->addWaypoint({0, 100, 0});
    path->addWaypoint({-100, 100, 0});
    path->setSpeed(10);
    car->setStrategy(path.get());
    taPositionable::stepAll(5.0);
    tbVec3<double> pos, hpr;
    car->getPosition(&pos, &hpr);
    expectNear(pos, {0, 50, 0});
    EXPECT_NEAR(hpr[0], 0.0, 1e-9) << "driving north";
    expectNear(car->getStateVector().velocity, {0, 10, 0});
    taPositionable::stepAll(10.0);  // 150 m: 50 m along the westward leg
    car->getPosition(&pos, &hpr);
    expectNear(pos, {-50, 100, 0});
    EXPECT_NEAR(hpr[0], 90.0, 1e-9) << "heading 90 faces -x";
    taPositionable::stepAll(100.0);
    car->getPosition(&pos, nullptr);
    expectNear(pos, {-100, 100, 0});
    expectNear(car->getStateVector().velocity, {0, 0, 0});
}

TEST(taStrategyPathTest, LoopsBackToTheStart) {
    tbRefPtr<taTransform> car = new taTransform(nullptr);
    tbRefPtr<taStrategyPath> path = new taStrategyPath;
    path->addWaypoint({0, 0, 0});
    path->addWaypoint({10, 0, 0});
    path->setLoop(true);
    path->setSpeed(1);
    car->setStrategy(path.get());
    taPositionable::stepAll(15.0);  // 10 out, 5 back
    tbVec3<double> pos, hpr;
    car->getPosition(&pos, &hpr);
    expectNear(pos, {5, 0, 0});
    EXPECT_NEAR(hpr[0], 90.0, 1e-9) << "driving back towards -x";
}

TEST(taStrategyPathTest, DisabledStaticOrUncapturedDoesNotMove) {
    tbRefPtr<taTransform> car = new taTransform(nullptr);
    tbRefPtr<taStrategyPath> path = new taStrategyPath;
    path->addWaypoint({0, 0, 0});
    path->addWaypoint({0, 100, 10});
    car->setStrategy(path.get());
    car->setStrategyEnable(false);
    taPositionable::stepAll(1.0);
    expectNear(car->getStateVector().position, {0, 0, 0});
    car->setStrategyEnable(true);
    car->setStaticEnable(true);
    taPositionable::stepAll(1.0);
    expectNear(car->getStateVector().position, {0, 0, 0});
    car->setStaticEnable(false);
    taPositionable::CaptureVector capture;
    capture.capture[2] = false;  // z stays
    car->setCaptureVector(&capture);
    taPositionable::stepAll(1.0);
    EXPECT_GT(car->getStateVector().position[1], 0.0);
    EXPECT_EQ(car->getStateVector().position[2], 0.0);
}

TEST(taStrategyTetherTest, RidesBehindItsTargetInTheSameFrame) {
    tbRefPtr<taTransform> car = new taTransform(nullptr);
    tbRefPtr<taTransform> observer = new taTransform(nullptr);
    tbRefPtr<taStrategyPath> path = new taStrategyPath;
    path->addWaypoint({0, 0, 0});
    path->addWaypoint({-1000, 0, 0});  // heading 90
    path->setSpeed(10);
    tbRefPtr<taStrategyTether> tether = new taStrategyTether;
    tether->setTarget(car.get());
    tether->setOffset({0, -8, 3});
    tether->setOrientationOffset({0, -10, 0});
    // The observer's strategy is set first: the tether still steps after the path.
    observer->setStrategy(tether.get());
    car->setStrategy(path.get());
    taPositionable::stepAll(1.0);
    tbVec3<double> pos, hpr;
    observer->getPosition(&pos, &hpr);
    expectNear(pos, {-10 + 8, 0, 3});
    expectNear(hpr, {90, -10, 0}, 1e-9);
}

TEST(taPositionableExtrapolation, DeadReckonsForTheExtrapolationTime) {
    tbRefPtr<taTransform> t = new taTransform(nullptr);
    taPositionable::StateVector s;
    s.velocity.set(1, 0, 0);
    t->setStateVector(s);
    t->setExtrapolationTime(1.5);
    taPositionable::stepAll(1.0);
    taPositionable::stepAll(1.0);
    taPositionable::stepAll(1.0);
    expectNear(t->getStateVector().position, {1.5, 0, 0});
}

}  // namespace
