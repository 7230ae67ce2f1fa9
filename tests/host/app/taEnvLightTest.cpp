// Light queries of the sun and the moon at real times of day, their arcs and
// the exactness of their class types.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/base/tbMemBase.h"

namespace {

// An environment with a sun and a full moon, at a time of day.
struct Sky {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    explicit Sky(double hours) {
        env->addEffect(sun);
        env->addEffect(moon);
        env->setTimeOfDay(hours);
    }
};

struct LightCase {
    const char* name;
    double hours;
    float sunMin, sunMax;
    float moonMin, moonMax;
};

// The light map's scale: 0.9 in full day, about 0.3 at sunset, 0.13 under
// a full moon high, nothing in the night (the moon rises at 18h and
// culminates at midnight).
const LightCase kLightCases[] = {
    {"Noon", 12.0, 0.90f, 0.90f, 0.0f, 0.0f},          {"Afternoon", 16.0, 0.65f, 0.80f, 0.0f, 0.0f},
    {"LateAfternoon", 17.5, 0.40f, 0.52f, 0.0f, 0.0f}, {"Sunset", 18.0, 0.25f, 0.35f, 0.0f, 0.03f},
    {"Dusk", 18.25, 0.15f, 0.22f, 0.03f, 0.06f},       {"Nightfall", 18.75, 0.02f, 0.06f, 0.07f, 0.09f},
    {"Evening", 20.0, 0.0f, 0.001f, 0.10f, 0.12f},     {"Midnight", 0.0, 0.0f, 0.0f, 0.125f, 0.135f},
    {"Sunrise", 6.0, 0.25f, 0.35f, 0.0f, 0.03f},
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class taEnvLightQueryTest : public ::testing::TestWithParam<LightCase> {};

TEST_P(taEnvLightQueryTest, AmbientLightAtTimeOfDay) {
    const LightCase& c = GetParam();
    Sky sky(c.hours);
    const float sun = sky.sun->getAmbientLight(nullptr);
    const float moon = sky.moon->getAmbientLight(nullptr);
    EXPECT_GE(sun, c.sunMin);
    EXPECT_LE(sun, c.sunMax);
    EXPECT_GE(moon, c.moonMin);
    EXPECT_LE(moon, c.moonMax);
}

INSTANTIATE_TEST_SUITE_P(TimesOfDay, taEnvLightQueryTest, ::testing::ValuesIn(kLightCases),
                         [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

TEST(taEnvLightTest, FullMoonAtMidnightGivesItsMaximum) {
    Sky sky(0.0);
    const float moon = sky.moon->getAmbientLight(nullptr);
    EXPECT_NEAR(moon, 0.13f, 0.001f);
    EXPECT_EQ(moon, sky.moon->getMaxAmbient()) << "60 degrees high: the maximum";
    EXPECT_EQ(sky.sun->getAmbientLight(nullptr), 0.0f);
    EXPECT_EQ(sky.env->getBrightestLight(nullptr), sky.moon.get());
}

TEST(taEnvLightTest, MoonLightScalesWithPhase) {
    // A half moon sends about a tenth of the full moon's light, which the
    // light map's scale shows as a little more than half the intensity.
    Sky sky(0.0);
    const float full = sky.moon->getAmbientLight(nullptr);
    const double fullLux = sky.moon->getIlluminance();
    sky.moon->setPhase(0.5f);
    EXPECT_NEAR(sky.moon->getIlluminance() / fullLux, 0.09, 0.02);
    EXPECT_GT(sky.moon->getAmbientLight(nullptr), 0.4f * full);
    EXPECT_LT(sky.moon->getAmbientLight(nullptr), 0.7f * full);
    sky.moon->setPhase(0.0f);
    EXPECT_EQ(sky.moon->getAmbientLight(nullptr), 0.0f);
    EXPECT_EQ(sky.moon->getDiffuseLight(nullptr), 0.0f);
    sky.moon->setPhase(3.0f);  // clamped to a full moon
    EXPECT_EQ(sky.moon->getPhase(), 1.0f);
    sky.moon->setPhase(std::nanf(""));  // refused
    EXPECT_EQ(sky.moon->getPhase(), 1.0f);
}

struct LuxCase {
    const char* name;
    double elevation;
    double luxMin, luxMax;
};

// Published clear-sky figures: about 100,000 lux with the sun high, some
// 400 to 600 at sunset, 2 to 3.5 at the end of civil twilight, about a
// hundredth at the end of nautical twilight, a quarter of a lux under a
// full moon high in the sky.
const LuxCase kSunLux[] = {
    {"High", 60.0, 90000.0, 115000.0},    {"Sunset", -0.8, 400.0, 600.0},
    {"CivilTwilightEnd", -6.0, 2.0, 4.0}, {"NauticalTwilightEnd", -12.0, 0.005, 0.012},
    {"Night", -30.0, 0.0, 0.0},
};
void PrintTo(const LuxCase& c, std::ostream* os) { *os << c.name; }
class taEnvSunLuxTest : public ::testing::TestWithParam<LuxCase> {};
TEST_P(taEnvSunLuxTest, IlluminanceMatchesThePublishedFigures) {
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    const double lux = sun->getIlluminanceAt(GetParam().elevation);
    EXPECT_GE(lux, GetParam().luxMin);
    EXPECT_LE(lux, GetParam().luxMax);
}
INSTANTIATE_TEST_SUITE_P(Elevations, taEnvSunLuxTest, ::testing::ValuesIn(kSunLux),
                         [](const ::testing::TestParamInfo<LuxCase>& info) { return std::string(info.param.name); });

TEST(taEnvLightTest, FullMoonHighGivesAQuarterLux) {
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    EXPECT_NEAR(moon->getIlluminanceAt(90.0), 0.27, 0.03);
    EXPECT_NEAR(moon->getIlluminanceAt(60.0), 0.22, 0.03);
    EXPECT_LT(moon->getIlluminanceAt(0.0), 0.01);
    EXPECT_EQ(moon->getIlluminanceAt(-5.0), 0.0);
}

TEST(taEnvLightTest, IlluminanceNeverRisesAsTheLightSinks) {
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    double previousSun = sun->getIlluminanceAt(90.0), previousMoon = moon->getIlluminanceAt(90.0);
    for (double elevation = 90.0; elevation >= -30.0; elevation -= 0.05) {
        const double s = sun->getIlluminanceAt(elevation), m = moon->getIlluminanceAt(elevation);
        EXPECT_LE(s, previousSun * (1.0 + 1e-9)) << elevation;
        EXPECT_LE(m, previousMoon * (1.0 + 1e-9)) << elevation;
        previousSun = s;
        previousMoon = m;
    }
    EXPECT_EQ(previousSun, 0.0);
    EXPECT_EQ(previousMoon, 0.0);
}

TEST(taEnvLightTest, SunLightFallsSmoothlyThroughTwilight) {
    // Every minute from mid-afternoon to full night: never rising, never
    // jumping, from most of the day's light down to exactly nothing.
    Sky sky(15.0);
    float previous = sky.sun->getAmbientLight(nullptr);
    EXPECT_GT(previous, 0.75f);
    for (double hours = 15.0; hours <= 21.0; hours += 1.0 / 60.0) {
        sky.env->setTimeOfDay(hours);
        const float now = sky.sun->getAmbientLight(nullptr);
        EXPECT_LE(now, previous + 1e-6f) << "at " << hours << " h";
        EXPECT_LT(previous - now, 0.02f) << "at " << hours << " h";
        previous = now;
    }
    EXPECT_EQ(previous, 0.0f);
}

TEST(taEnvLightTest, DiffuseLightOnlyAboveTheHorizon) {
    // At noon seven tenths of the ground's light (1.1) come from the disc:
    // 0.77 on level ground, 0.889 as a diffuse light at 60 degrees.
    Sky sky(12.0);
    EXPECT_NEAR(sky.sun->getDiffuseLight(nullptr), 0.889f, 1e-3f);
    sky.sun->setMaxDiffuse(0.5f);
    EXPECT_NEAR(sky.sun->getDiffuseLight(nullptr), 0.4445f, 1e-3f);
    sky.sun->setMaxDiffuse(1.0f);
    sky.env->setTimeOfDay(18.25);  // just below the horizon
    EXPECT_EQ(sky.sun->getDiffuseLight(nullptr), 0.0f);
    EXPECT_GT(sky.sun->getAmbientLight(nullptr), 0.0f);  // the sky still glows
}

struct ArcCase {
    const char* name;
    double hours;
    double elevation, azimuth;
    float dx, dy, dz;
};

// Sun on its default arc (rise 6h, 60 degrees at noon): east, south, west,
// and below the north horizon at midnight.
const ArcCase kSunArc[] = {
    {"Sunrise", 6.0, 0.0, 90.0, 1.0f, 0.0f, 0.0f},
    {"Noon", 12.0, 60.0, 180.0, 0.0f, -0.5f, 0.8660254f},
    {"Sunset", 18.0, 0.0, 270.0, -1.0f, 0.0f, 0.0f},
    {"Midnight", 0.0, -60.0, 0.0, 0.0f, 0.5f, -0.8660254f},
};

void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.name; }

class taEnvSunArcTest : public ::testing::TestWithParam<ArcCase> {};

TEST_P(taEnvSunArcTest, ElevationAzimuthAndDirection) {
    const ArcCase& c = GetParam();
    Sky sky(c.hours);
    EXPECT_NEAR(sky.sun->getElevation(), c.elevation, 1e-9);
    EXPECT_NEAR(sky.sun->getAzimuth(), c.azimuth, 1e-9);
    const tbVec3<float> d = sky.sun->getDirection();
    EXPECT_NEAR(d[0], c.dx, 1e-6f);
    EXPECT_NEAR(d[1], c.dy, 1e-6f);
    EXPECT_NEAR(d[2], c.dz, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(DayArc, taEnvSunArcTest, ::testing::ValuesIn(kSunArc),
                         [](const ::testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

TEST(taEnvLightTest, MoonTravelsTheOppositeArc) {
    Sky sky(0.0);
    EXPECT_NEAR(sky.moon->getElevation(), 60.0, 1e-9);
    EXPECT_NEAR(sky.moon->getAzimuth(), 180.0, 1e-9);
    sky.env->setTimeOfDay(12.0);
    EXPECT_NEAR(sky.moon->getElevation(), -60.0, 1e-9);
    EXPECT_EQ(sky.env->getBrightestLight(nullptr), sky.sun.get());
}

TEST(taEnvLightTest, MaxElevationAndRiseTimeShapeTheArc) {
    Sky sky(12.0);
    sky.sun->setMaxElevation(30.0);
    EXPECT_NEAR(sky.sun->getElevation(), 30.0, 1e-9);
    sky.sun->setMaxElevation(120.0);
    EXPECT_EQ(sky.sun->getMaxElevation(), 90.0);
    sky.sun->setMaxElevation(60.0);
    sky.sun->setRiseTime(8.0);  // culminates at 14h
    sky.env->setTimeOfDay(14.0);
    EXPECT_NEAR(sky.sun->getElevation(), 60.0, 1e-9);
    sky.sun->setRiseTime(-2.0);
    EXPECT_EQ(sky.sun->getRiseTime(), 22.0);
}

TEST(taEnvLightTest, LightOutsideAnEnvironmentStandsAtNoon) {
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    EXPECT_EQ(sun->getEnv(), nullptr);
    EXPECT_EQ(sun->getTimeOfDay(), 12.0);
    EXPECT_NEAR(sun->getAmbientLight(nullptr), 0.9f, 1e-4f);
}

// A sun of an application's own: a class of its own, derived from taEnvSun.
class TestSun : public taEnvSun {
public:
    static tbClassType* getStaticClassType() {
        static tbClassType* type =
            new tbClassType("TestSun", taEnvSun::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
        return type;
    }
    tbClassType* getClassType() const override { return getStaticClassType(); }

protected:
    ~TestSun() override = default;
};

TEST(taEnvLightClassTypeTest, EachLightReportsItsExactClassType) {
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    tbRefPtr<TestSun> own = new TestSun;
    EXPECT_EQ(sun->getClassType(), taEnvSun::getStaticClassType());
    EXPECT_EQ(moon->getClassType(), taEnvMoon::getStaticClassType());
    EXPECT_NE(own->getClassType(), taEnvSun::getStaticClassType());
    EXPECT_TRUE(own->isOfClassType(taEnvSun::getStaticClassType()));
    EXPECT_FALSE(moon->isOfClassType(taEnvSun::getStaticClassType()));
    for (taEnvLight* light : {static_cast<taEnvLight*>(sun.get()), static_cast<taEnvLight*>(moon.get())}) {
        EXPECT_TRUE(light->isOfClassType(taEnvLight::getStaticClassType()));
        EXPECT_TRUE(light->isOfClassType(taEnvFx::getStaticClassType()));
    }
    EXPECT_STREQ(taEnvSun::getStaticClassType()->getName(), "taEnvSun");
    EXPECT_STREQ(taEnvMoon::getStaticClassType()->getName(), "taEnvMoon");
    EXPECT_STREQ(taEnvFx::getStaticClassType()->getName(), "taEnvFx");
}

TEST(taEnvLightClassTypeTest, SunAndMoonAreMadeByName) {
    for (const char* name : {"taEnvSun", "taEnvMoon"}) {
        (void)taEnvSun::getStaticClassType();
        (void)taEnvMoon::getStaticClassType();
        tbClassType* type = tbClassType::find(name);
        ASSERT_NE(type, nullptr) << name;
        tbRefPtr<tbBase> made = type->create();
        ASSERT_NE(made.get(), nullptr) << name;
        EXPECT_EQ(made->getClassType(), type);
    }
}

}  // namespace
