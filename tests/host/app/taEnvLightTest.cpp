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

const LightCase kLightCases[] = {
    {"Noon", 12.0, 0.88f, 0.90f, 0.0f, 0.0f},     {"Afternoon", 16.0, 0.88f, 0.90f, 0.0f, 0.0f},
    {"Sunset", 18.0, 0.10f, 0.30f, 0.0f, 0.01f},  {"LateAfternoon", 17.5, 0.40f, 0.70f, 0.0f, 0.0f},
    {"Dusk", 18.25, 0.02f, 0.10f, 0.01f, 0.03f},  {"Nightfall", 18.75, 0.0f, 0.001f, 0.035f, 0.04f},
    {"Evening", 20.0, 0.0f, 0.0f, 0.035f, 0.04f}, {"Midnight", 0.0, 0.0f, 0.0f, 0.035f, 0.04f},
    {"Sunrise", 6.0, 0.10f, 0.30f, 0.0f, 0.01f},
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

TEST(taEnvLightTest, FullMoonAtMidnightGivesAFewHundredths) {
    Sky sky(0.0);
    const float moon = sky.moon->getAmbientLight(nullptr);
    EXPECT_NEAR(moon, 0.04f, 1e-4f);
    EXPECT_EQ(sky.sun->getAmbientLight(nullptr), 0.0f);
    EXPECT_EQ(sky.env->getBrightestLight(nullptr), sky.moon.get());
}

TEST(taEnvLightTest, MoonLightScalesWithPhase) {
    Sky sky(0.0);
    sky.moon->setPhase(0.5f);
    EXPECT_NEAR(sky.moon->getAmbientLight(nullptr), 0.02f, 1e-4f);
    sky.moon->setPhase(0.0f);
    EXPECT_EQ(sky.moon->getAmbientLight(nullptr), 0.0f);
    EXPECT_EQ(sky.moon->getDiffuseLight(nullptr), 0.0f);
    sky.moon->setPhase(3.0f);  // clamped to a full moon
    EXPECT_EQ(sky.moon->getPhase(), 1.0f);
    sky.moon->setPhase(std::nanf(""));  // refused
    EXPECT_EQ(sky.moon->getPhase(), 1.0f);
}

TEST(taEnvLightTest, SunLightFallsSmoothlyThroughTwilight) {
    // Every minute from mid-afternoon to full night: never rising, never
    // jumping, from full day down to exactly nothing.
    Sky sky(15.0);
    float previous = sky.sun->getAmbientLight(nullptr);
    EXPECT_NEAR(previous, 0.9f, 1e-3f);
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
    Sky sky(12.0);
    EXPECT_NEAR(sky.sun->getDiffuseLight(nullptr), 0.8f, 1e-4f);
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
