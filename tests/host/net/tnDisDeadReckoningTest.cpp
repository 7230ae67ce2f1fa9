#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/app/taCoordConverter.h"
#include "host/base/tbMath.h"
#include "host/base/tbMatrix.h"
#include "host/net/tnDisDeadReckoning.h"
#include "support/DisPduWriter.h"

namespace {

constexpr double kDeg = tbMath<double>::DEG2RAD;

void expectNear(const tbVec3<double>& a, const tbVec3<double>& b, double tolerance, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}

// The geocentric-to-body rotation of psi, theta, phi, as a host matrix whose
// rows are the body axes; two orientations are the same when these agree
// (angles themselves may differ by turns and at the poles).
tbMatrix<double> bodyAxes(const tbVec3<double>& e) {
    tbMatrix<double> m;
    const double cpsi = std::cos(e[0]), spsi = std::sin(e[0]), cth = std::cos(e[1]), sth = std::sin(e[1]);
    const double cphi = std::cos(e[2]), sphi = std::sin(e[2]);
    const double rows[3][3] = {{cth * cpsi, cth * spsi, -sth},
                               {sphi * sth * cpsi - cphi * spsi, sphi * sth * spsi + cphi * cpsi, sphi * cth},
                               {cphi * sth * cpsi + sphi * spsi, cphi * sth * spsi - sphi * cpsi, cphi * cth}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = rows[r][c];
    return m;
}

void expectSameOrientation(const tbVec3<double>& a, const tbVec3<double>& b, double tolerance) {
    const tbMatrix<double> ma = bodyAxes(a), mb = bodyAxes(b);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ma(r, c), mb(r, c), tolerance) << "row " << r << " column " << c;
}

struct AlgorithmCase {
    const char* name;
    uint8_t algorithm;
    double seconds;
    tbVec3<double> location;     // expected, relative to the sent location
    tbVec3<double> orientation;  // expected psi, theta, phi
    tbVec3<double> velocity;     // expected
};

// Sent: velocity (10, -4, 2), acceleration (1, 2, -0.5), a yaw rate of 0.1
// rad/s about the body's z axis, from psi = theta = phi = 0 (body axes along
// the geocentric ones), so a turn is a change of psi alone.
const AlgorithmCase kAlgorithmCases[] = {
    {"staticStaysPut", TN_DIS_DR_STATIC, 5.0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"fpwMovesAtItsVelocity", TN_DIS_DR_FPW, 5.0, {50, -20, 10}, {0, 0, 0}, {10, -4, 2}},
    {"rpwMovesAndTurns", TN_DIS_DR_RPW, 5.0, {50, -20, 10}, {0.5, 0, 0}, {10, -4, 2}},
    {"rvwAcceleratesAndTurns", TN_DIS_DR_RVW, 4.0, {48, 0, 4}, {0.4, 0, 0}, {14, 4, 0}},
    {"fvwAcceleratesWithoutTurning", TN_DIS_DR_FVW, 4.0, {48, 0, 4}, {0, 0, 0}, {14, 4, 0}},
    {"bodyFormMovesToFirstOrder", TN_DIS_DR_RVB, 2.0, {20, -8, 4}, {0, 0, 0}, {10, -4, 2}},
    {"otherMovesToFirstOrder", TN_DIS_DR_OTHER, 2.0, {20, -8, 4}, {0, 0, 0}, {10, -4, 2}},
    {"fpwAtTheTimeOfThePdu", TN_DIS_DR_FPW, 0.0, {0, 0, 0}, {0, 0, 0}, {10, -4, 2}},
    {"rvwBeforeThePduStaysAtIt", TN_DIS_DR_RVW, -3.0, {0, 0, 0}, {0, 0, 0}, {10, -4, 2}},
};

class tnDisDeadReckoningAlgorithms : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(tnDisDeadReckoningAlgorithms, ExtrapolatesFromTheLastPdu) {
    const AlgorithmCase& c = GetParam();
    tnDisEntityState s = dispdu::simpleState(1);
    s.linearVelocity = {10.0f, -4.0f, 2.0f};
    s.deadReckoning.algorithm = c.algorithm;
    s.deadReckoning.linearAcceleration = {1.0f, 2.0f, -0.5f};
    s.deadReckoning.angularVelocity = {0.0f, 0.0f, 0.1f};
    tnDisDeadReckoning::State state;
    tnDisDeadReckoning::extrapolate(s, c.seconds, &state);
    expectNear(state.location - s.location, c.location, 1e-6, "location");
    expectSameOrientation(state.orientation, c.orientation, 1e-6);
    expectNear(state.velocity, c.velocity, 1e-6, "velocity");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, tnDisDeadReckoningAlgorithms, ::testing::ValuesIn(kAlgorithmCases),
                         [](const ::testing::TestParamInfo<AlgorithmCase>& i) { return std::string(i.param.name); });

TEST(tnDisDeadReckoning, TurnsAboutTheBodyAxesWhateverTheOrientation) {
    // From a general orientation a turn about any body axis: turning for a
    // and then for b is turning for a + b; the axis of the turn keeps its
    // direction (a body axis along it stays put in geocentric coordinates).
    const tbVec3<double> start(0.7, -0.4, 2.1);
    const tbVec3<double> rate(0.3, -0.2, 0.5);
    const tbVec3<double> once = tnDisDeadReckoning::rotateOrientation(start, rate, 3.5);
    const tbVec3<double> twice =
        tnDisDeadReckoning::rotateOrientation(tnDisDeadReckoning::rotateOrientation(start, rate, 1.25), rate, 2.25);
    expectSameOrientation(once, twice, 1e-12);

    // The geocentric direction of the rotation axis u: u_body^T R.
    auto axisInWorld = [&](const tbVec3<double>& e) {
        const tbMatrix<double> r = bodyAxes(e);
        const tbVec3<double> u = rate / rate.length();
        return tbVec3<double>(u[0] * r(0, 0) + u[1] * r(1, 0) + u[2] * r(2, 0),
                              u[0] * r(0, 1) + u[1] * r(1, 1) + u[2] * r(2, 1),
                              u[0] * r(0, 2) + u[1] * r(1, 2) + u[2] * r(2, 2));
    };
    expectNear(axisInWorld(once), axisInWorld(start), 1e-12, "rotation axis");
    // And a full turn comes back.
    const double fullTurn = 2.0 * tbMath<double>::PI / rate.length();
    expectSameOrientation(tnDisDeadReckoning::rotateOrientation(start, rate, fullTurn), start, 1e-9);
}

TEST(tnDisDeadReckoning, AYawToTheRightTurnsTheHostHeadingTowardsEast) {
    // A car at latitude 0, longitude 0 heading north, level, yawing at 0.1
    // rad/s about its body z (down) axis: after pi / 0.2 s it faces east.
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    tnDisEntityState s = dispdu::simpleState(1);
    s.orientation = {0.0f, float(-90.0 * kDeg), 0.0f};
    s.deadReckoning.algorithm = TN_DIS_DR_RPW;
    s.deadReckoning.angularVelocity = {0.0f, 0.0f, 0.1f};
    tnDisDeadReckoning::State state;
    tnDisDeadReckoning::extrapolate(s, 0.0, &state);
    EXPECT_NEAR(converter->geocentricOrientationToDatabase(state.orientation)[0], 0.0, 1e-4);
    tnDisDeadReckoning::extrapolate(s, tbMath<double>::PI / 0.4, &state);
    EXPECT_NEAR(converter->geocentricOrientationToDatabase(state.orientation)[0], -45.0, 1e-4);
    tnDisDeadReckoning::extrapolate(s, tbMath<double>::PI / 0.2, &state);
    const tbVec3<double> hpr = converter->geocentricOrientationToDatabase(state.orientation);
    EXPECT_NEAR(hpr[0], -90.0, 1e-4);
    EXPECT_NEAR(hpr[1], 0.0, 1e-4);
    EXPECT_NEAR(hpr[2], 0.0, 1e-4);
}

}  // namespace
