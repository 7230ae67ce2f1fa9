#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/app/taCoordConverter.h"
#include "host/base/tbMath.h"
#include "host/base/tbMatrix.h"

namespace {

constexpr double kA = 6378137.0;
constexpr double kB = 6356752.314245179;  // WGS 84 semi-minor axis
constexpr double kDeg = tbMath<double>::DEG2RAD;

void expectNear(const tbVec3<double>& a, const tbVec3<double>& b, double tolerance, const std::string& what = "") {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}

// Two heading-pitch-roll triples are the same orientation when their
// makeRotate matrices agree (angles may differ by turns or at +-90 pitch).
void expectSameHpr(const tbVec3<double>& a, const tbVec3<double>& b, double tolerance) {
    tbMatrix<double> ma, mb;
    ma.makeRotate(a[0], a[1], a[2]);
    mb.makeRotate(b[0], b[1], b[2]);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ma[i], mb[i], tolerance) << "element " << i << " of (" << a[0] << ", " << a[1] << ", " << a[2]
                                             << ") against (" << b[0] << ", " << b[1] << ", " << b[2] << ")";
}

struct GeodeticCase {
    const char* name;
    tbVec3<double> geodetic;
    tbVec3<double> geocentric;
};

const GeodeticCase kGeodeticCases[] = {
    {"equatorPrimeMeridian", {0, 0, 0}, {kA, 0, 0}},
    {"equatorEast", {0, 90, 0}, {0, kA, 0}},
    {"equatorAntimeridian", {0, 180, 0}, {-kA, 0, 0}},
    {"equatorWest", {0, -90, 0}, {0, -kA, 0}},
    {"northPole", {90, 0, 0}, {0, 0, kB}},
    {"southPoleAbove", {-90, 0, 1000}, {0, 0, -kB - 1000}},
    {"equatorAboveTheGround", {0, 0, 1500}, {kA + 1500, 0, 0}},
    // Latitude 45, longitude 45: the prime-vertical radius N = 6388838.29 m.
    {"midLatitudes", {45, 45, 0}, {3194419.145061, 3194419.145061, 4487348.408866}},
};

class taCoordConverterGeodetic : public ::testing::TestWithParam<GeodeticCase> {};

TEST_P(taCoordConverterGeodetic, KnownPointsBothWays) {
    const GeodeticCase& c = GetParam();
    expectNear(taCoordConverter::geodeticToGeocentric(c.geodetic), c.geocentric, 1e-5, "geocentric");
    const tbVec3<double> back = taCoordConverter::geocentricToGeodetic(c.geocentric);
    EXPECT_NEAR(back[0], c.geodetic[0], 1e-10);
    if (std::fabs(c.geodetic[0]) < 90) {
        EXPECT_NEAR(back[1], c.geodetic[1], 1e-10);
    }
    EXPECT_NEAR(back[2], c.geodetic[2], 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Points, taCoordConverterGeodetic, ::testing::ValuesIn(kGeodeticCases),
                         [](const ::testing::TestParamInfo<GeodeticCase>& i) { return std::string(i.param.name); });

TEST(taCoordConverterGeodetic, RoundTripsFromTheSeaBedToOrbit) {
    const double heights[] = {-11000, -100, 0, 0.25, 3000, 12000, 400000};
    for (double lat = -89.999; lat <= 89.999; lat += 7.3)
        for (double lon = -179.9; lon <= 180.0; lon += 23.7)
            for (double h : heights) {
                const tbVec3<double> g = taCoordConverter::geodeticToGeocentric({lat, lon, h});
                const tbVec3<double> back = taCoordConverter::geocentricToGeodetic(g);
                ASSERT_NEAR(back[0], lat, 1e-9) << lat << " " << lon << " " << h;
                ASSERT_NEAR(back[1], lon, 1e-9) << lat << " " << lon << " " << h;
                ASSERT_NEAR(back[2], h, 1e-4) << lat << " " << lon << " " << h;
            }
}

TEST(taCoordConverterLocal, EastNorthUpAboutTheOriginAtZeroZero) {
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;  // origin 0, 0, 0 by default
    expectNear(converter->geocentricToDatabase({kA, 0, 0}), {0, 0, 0}, 1e-9, "origin");
    expectNear(converter->geocentricToDatabase({kA, 100, 0}), {100, 0, 0}, 1e-9, "geocentric +y is east");
    expectNear(converter->geocentricToDatabase({kA, 0, 100}), {0, 100, 0}, 1e-9, "geocentric +z is north");
    expectNear(converter->geocentricToDatabase({kA + 50, 0, 0}), {0, 0, 50}, 1e-9, "outwards is up");
    expectNear(converter->geocentricVectorToDatabase({3, 4, 5}), {4, 5, 3}, 1e-12, "velocity");
}

TEST(taCoordConverterLocal, UpIsTheEllipsoidNormalAtAnyOrigin) {
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    converter->setGeodeticOrigin({47.25, -122.5, 120});
    EXPECT_EQ(converter->getGeodeticOrigin(), tbVec3<double>(47.25, -122.5, 120));
    expectNear(converter->geocentricToDatabase(taCoordConverter::geodeticToGeocentric({47.25, -122.5, 120})), {0, 0, 0},
               1e-6, "origin");
    expectNear(converter->geocentricToDatabase(taCoordConverter::geodeticToGeocentric({47.25, -122.5, 1120})),
               {0, 0, 1000}, 1e-6, "straight up");
    // A small step north along the meridian is along +y (and falls below the
    // tangent plane by the earth's curvature: d^2 / 2R, about 0.08 mm here).
    const tbVec3<double> north =
        converter->geocentricToDatabase(taCoordConverter::geodeticToGeocentric({47.25 + 1e-4, -122.5, 120}));
    EXPECT_NEAR(north[0], 0.0, 1e-6);
    EXPECT_NEAR(north[1], 11.12, 0.01);
    EXPECT_LT(north[2], 0.0);
    const tbVec3<double> east =
        converter->geocentricToDatabase(taCoordConverter::geodeticToGeocentric({47.25, -122.5 + 1e-4, 120}));
    EXPECT_GT(east[0], 7.0);
    EXPECT_NEAR(east[1], 0.0, 1e-3);
    const tbVec3<double> p(-123.5, 4567.25, 89.0);
    expectNear(converter->geocentricToDatabase(converter->databaseToGeocentric(p)), p, 1e-7, "round trip");
    expectNear(converter->geocentricVectorToDatabase(converter->databaseVectorToGeocentric(p)), p, 1e-9,
               "vector round trip");
}

struct OrientationCase {
    const char* name;
    tbVec3<double> psiThetaPhiDegrees;  // as sent, at latitude 0 longitude 0
    tbVec3<double> hpr;                 // the host's heading, pitch, roll
};

// At latitude 0, longitude 0: east is geocentric +y, north +z, up +x. A body
// levelled facing north has its x (forward) along +z and its z (down) along -x.
const OrientationCase kOrientationCases[] = {
    {"northLevel", {0, -90, 0}, {0, 0, 0}},
    {"eastLevel", {90, 0, -90}, {-90, 0, 0}},
    {"westLevel", {-90, 0, 90}, {90, 0, 0}},
    {"southLevel", {180, 90, 0}, {180, 0, 0}},
    {"northNoseUp10", {0, -80, 0}, {0, 10, 0}},
    {"eastNoseDown30", {120, 0, -90}, {-90, -30, 0}},
    // Facing east, rolled 20 degrees right wing down: the host's roll is
    // positive the same way (+x, the right, goes down).
    {"eastRightWingDown20", {90, 0, -70}, {-90, 0, 20}},
};

class taCoordConverterOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(taCoordConverterOrientation, NetworkAnglesToHostHeadingPitchRoll) {
    const OrientationCase& c = GetParam();
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    const tbVec3<double> sent = c.psiThetaPhiDegrees * kDeg;
    expectSameHpr(converter->geocentricOrientationToDatabase(sent), c.hpr, 1e-9);
    // And back: the same body axes, whatever angles carry them.
    const tbVec3<double> back = converter->databaseOrientationToGeocentric(c.hpr);
    expectSameHpr(converter->geocentricOrientationToDatabase(back), c.hpr, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(AtZeroZero, taCoordConverterOrientation, ::testing::ValuesIn(kOrientationCases),
                         [](const ::testing::TestParamInfo<OrientationCase>& i) { return std::string(i.param.name); });

TEST(taCoordConverterOrientation, RoundTripsAtOriginsAroundTheWorld) {
    const tbVec3<double> origins[] = {{0, 0, 0}, {51.5, -0.1, 30}, {-33.9, 151.2, 0}, {89.5, 45, 0}, {-60, -179, 500}};
    const tbVec3<double> orientations[] = {{0, 0, 0},     {37, 12, -5},   {-135, -45, 170},
                                           {90, 89.9, 0}, {200, -30, 60}, {10, -89.99, 3}};
    for (const tbVec3<double>& origin : origins) {
        tbRefPtr<taCoordConverter> converter = new taCoordConverter;
        converter->setGeodeticOrigin(origin);
        for (const tbVec3<double>& hpr : orientations) {
            const tbVec3<double> sent = converter->databaseOrientationToGeocentric(hpr);
            expectSameHpr(converter->geocentricOrientationToDatabase(sent), hpr, 1e-9);
        }
    }
}

TEST(taCoordConverterOrientation, AVehicleLevelledAlongTheLocalNorthHasHeadingZero) {
    // At latitude 45, longitude 30 the body axes of a vehicle facing north,
    // level, are the local north (forward), east (right) and down, as
    // geocentric directions; their angles give the host's (0, 0, 0).
    tbRefPtr<taCoordConverter> converter = new taCoordConverter;
    converter->setGeodeticOrigin({45, 30, 0});
    const double lat = 45 * kDeg, lon = 30 * kDeg;
    const tbVec3<double> forward(-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat));
    const tbVec3<double> right(-std::sin(lon), std::cos(lon), 0.0);
    const tbVec3<double> down(-std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), -std::sin(lat));
    const tbVec3<double> sent(std::atan2(forward[1], forward[0]), -std::asin(forward[2]),
                              std::atan2(right[2], down[2]));
    expectSameHpr(converter->geocentricOrientationToDatabase(sent), {0, 0, 0}, 1e-12);
    // Turned to face east, it has heading -90 (positive heading turns +y towards -x).
    const tbVec3<double> eastward(std::atan2(right[1], right[0]), -std::asin(right[2]),
                                  std::atan2(-forward[2], down[2]));
    expectSameHpr(converter->geocentricOrientationToDatabase(eastward), {-90, 0, 0}, 1e-12);
}

}  // namespace
