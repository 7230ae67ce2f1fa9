// The environment: time of day, visibility and the scene fog, colours, the
// inherit state and the effect list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/render/tdFog.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "support/NotifyCapture.h"

namespace {

TEST(taEnvFogTest, FogReachesNinetyEightPercentAtTheVisibility) {
    tbRefPtr<taEnv> env = new taEnv;
    for (double visibility : {500.0, 5000.0, 20000.0, 80000.0}) {
        env->setVisibility(visibility);
        const tdFog* fog = env->getFog();
        ASSERT_NE(fog, nullptr);
        EXPECT_EQ(fog->getType(), tdFog::TYPE_EXP2);
        EXPECT_NEAR(fog->getValue(float(visibility)), 0.98f, 1e-3f) << visibility;
        // Exponential squared: at half the distance the fog covers 1 - 0.02^(1/4).
        EXPECT_NEAR(fog->getValue(float(visibility / 2)), 1.0 - std::pow(0.02, 0.25), 1e-3) << visibility;
        EXPECT_FLOAT_EQ(fog->getDensity(), taEnv::getFogDensityForVisibility(visibility));
    }
}

TEST(taEnvFogTest, BadVisibilityIsRefusedWithAWarning) {
    tbRefPtr<taEnv> env = new taEnv;
    env->setVisibility(3000.0);
    const float density = env->getFog()->getDensity();
    NotifyCapture capture;
    for (double bad : {0.0, -10.0, double(NAN), double(INFINITY)}) env->setVisibility(bad);
    EXPECT_EQ(capture.countContaining("is not a positive distance", tbNotify::LEVEL_WARNING), 4);
    EXPECT_EQ(env->getVisibility(), 3000.0);
    EXPECT_EQ(env->getFog()->getDensity(), density);
}

TEST(taEnvFogTest, FogColourFollowsTheTimeOfDay) {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    env->addEffect(sun);
    float noon[4], night[4], fog[4];
    env->setTimeOfDay(12.0);
    env->getFogColor(&noon[0], &noon[1], &noon[2], &noon[3]);
    env->getFog()->getColor(&fog[0], &fog[1], &fog[2], &fog[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fog[k], noon[k]);
    env->setTimeOfDay(0.0);
    env->getFogColor(&night[0], &night[1], &night[2], &night[3]);
    env->getFog()->getColor(&fog[0], &fog[1], &fog[2], &fog[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fog[k], night[k]);
    EXPECT_GT(noon[0] + noon[1] + noon[2], 4.0f * (night[0] + night[1] + night[2]));
    EXPECT_EQ(night[3], 1.0f);
}

TEST(taEnvFogTest, InheritStateHoldsTheSceneFog) {
    tbRefPtr<taEnv> env = new taEnv;
    tdState* state = env->getInheritState();
    ASSERT_NE(state, nullptr);
    const auto* element = static_cast<const tdFog::Element*>(state->getElement(tdFog::Element::Id));
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->on);
    EXPECT_EQ(element->fog, env->getFog());
    // Only the fog: every other kind falls through to the defaults.
    EXPECT_EQ(state->getPresentMask(), 1u << tdFog::Element::Id);

    env->setFogEnable(false);
    element = static_cast<const tdFog::Element*>(state->getElement(tdFog::Element::Id));
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(element->on);
    EXPECT_EQ(element->fog, env->getFog());
}

struct TimeCase {
    const char* name;
    double given, stored;
};

const TimeCase kTimeCases[] = {
    {"Noon", 12.0, 12.0},        {"Midnight", 0.0, 0.0},         {"TwentyFourIsMidnight", 24.0, 0.0},
    {"PastMidnight", 25.5, 1.5}, {"BeforeMidnight", -1.0, 23.0}, {"TwoDaysOn", 60.25, 12.25},
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class taEnvTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(taEnvTimeTest, TimeOfDayWrapsIntoOneDay) {
    tbRefPtr<taEnv> env = new taEnv;
    env->setTimeOfDay(GetParam().given);
    EXPECT_NEAR(env->getTimeOfDay(), GetParam().stored, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Hours, taEnvTimeTest, ::testing::ValuesIn(kTimeCases),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(taEnvTest, NonFiniteTimeIsRefused) {
    tbRefPtr<taEnv> env = new taEnv;
    env->setTimeOfDay(21.0);
    NotifyCapture capture;
    env->setTimeOfDay(std::nan(""));
    env->setTimeOfDay(-INFINITY);
    EXPECT_EQ(env->getTimeOfDay(), 21.0);
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 2);
}

// An environment with the default sun and a full moon, without fog.
struct SkyEnv {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    SkyEnv() {
        env->addEffect(sun);
        env->addEffect(moon);
        env->setFogEnable(false);
    }
    void skyAt(double hours, float rgb[3]) {
        env->setTimeOfDay(hours);
        env->getClearSkyColor(rgb);
    }
};

TEST(taEnvTest, SkyColourIsBrightByDayDarkByNightWarmAtSunset) {
    SkyEnv sky;
    float noon[3], night[3], sunset[3], moonless[3];
    sky.skyAt(12.0, noon);
    sky.skyAt(0.0, night);
    sky.skyAt(18.0, sunset);
    EXPECT_GT(noon[2], noon[0]);      // blue sky
    EXPECT_GT(sunset[0], sunset[2]);  // red sunset
    EXPECT_GT(night[2], night[0]);    // a blue night
    EXPECT_LT(night[0] + night[1] + night[2], 0.5f * (noon[0] + noon[1] + noon[2]));
    // Without the moon the night is darker still, but not black.
    sky.moon->setPhase(0.0f);
    sky.skyAt(0.0, moonless);
    EXPECT_LT(moonless[2], night[2]);
    EXPECT_GT(moonless[2], 0.0f);
    // Continuous across midnight.
    sky.moon->setPhase(1.0f);
    float before[3], after[3];
    sky.skyAt(23.999, before);
    sky.skyAt(0.001, after);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(before[k], after[k], 1e-3f);
}

TEST(taEnvTest, SkyDarkensSmoothlyThroughDusk) {
    // Every minute from afternoon into the night: never brighter, never a
    // step of more than a few per cent of the day's sky.
    SkyEnv sky;
    sky.moon->setPhase(0.0f);
    float previous[3];
    sky.skyAt(16.0, previous);
    for (double hours = 16.0; hours <= 21.0; hours += 1.0 / 60.0) {
        float now[3];
        sky.skyAt(hours, now);
        const float before = previous[0] + previous[1] + previous[2];
        const float after = now[0] + now[1] + now[2];
        EXPECT_LE(after, before + 1e-4f) << "at " << hours << " h";
        for (int k = 0; k < 3; ++k) EXPECT_LT(std::fabs(now[k] - previous[k]), 0.03f) << "at " << hours << " h";
        std::copy(now, now + 3, previous);
    }
}

TEST(taEnvTest, SkyIsHazedByTheFogAtTheHorizon) {
    SkyEnv sky;
    sky.env->setFogEnable(true);
    sky.env->setTimeOfDay(12.0);
    float clearSky[3], fog[4], clear[4];
    sky.env->getClearSkyColor(clearSky);
    sky.env->getFogColor(&fog[0], &fog[1], &fog[2], &fog[3]);
    // Thick fog: the sky is the fog.
    sky.env->setVisibility(2000.0);
    sky.env->getSkyColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(clear[k], fog[k], 1e-4f);
    // Very clear air: mostly the sky's own colour.
    sky.env->setVisibility(400000.0);
    sky.env->getSkyColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    EXPECT_LT(std::fabs(clear[0] - clearSky[0]), 0.1f * std::fabs(fog[0] - clearSky[0]) + 1e-4f);
    // No fog: exactly the sky.
    sky.env->setVisibility(2000.0);
    sky.env->setFogEnable(false);
    sky.env->getSkyColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(clear[k], clearSky[k]);
    EXPECT_EQ(clear[3], 1.0f);
}

TEST(taEnvTest, FogFollowsTheLightsAsTheyChange) {
    // The fog's colour is the environment's: a moon that wanes darkens it
    // once the frame applies the environment again.
    SkyEnv sky;
    sky.env->setTimeOfDay(0.0);
    tbRefPtr<tgChannel> channel = new tgChannel;
    float full[4], waned[4];
    sky.env->applyToChannel(channel);
    sky.env->getFog()->getColor(&full[0], &full[1], &full[2], &full[3]);
    sky.moon->setPhase(0.1f);
    sky.env->applyToChannel(channel);
    sky.env->getFog()->getColor(&waned[0], &waned[1], &waned[2], &waned[3]);
    EXPECT_LT(waned[2], full[2]);
    float expected[4];
    sky.env->getFogColor(&expected[0], &expected[1], &expected[2], &expected[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(waned[k], expected[k]);
    // Nothing changed: the fog keeps its revision.
    const std::uint32_t revision = sky.env->getFog()->getRevision();
    sky.env->applyToChannel(channel);
    EXPECT_EQ(sky.env->getFog()->getRevision(), revision);
}

TEST(taEnvEffectsTest, EffectsAreHeldInOrderAndKnowTheirEnvironment) {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    EXPECT_EQ(env->addEffect(moon), 1);
    EXPECT_EQ(env->addEffect(sun), 1);
    EXPECT_EQ(env->addEffect(sun), 1);  // already there: nothing changes
    EXPECT_EQ(env->addEffect(nullptr), -32767);
    EXPECT_EQ(sun->getRef(), 2);
    std::vector<taEnvFx*> listed(env->begin_envfx(), env->end_envfx());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], moon.get());
    EXPECT_EQ(listed[1], sun.get());
    EXPECT_EQ(sun->getEnv(), env.get());

    EXPECT_EQ(env->removeEffect(sun), 1);
    EXPECT_EQ(env->removeEffect(sun), -32767);
    EXPECT_EQ(sun->getRef(), 1);
    EXPECT_EQ(sun->getEnv(), nullptr);
    EXPECT_EQ(env->size_envfx(), 1u);
}

TEST(taEnvEffectsTest, AnEffectBelongsToOneEnvironment) {
    tbRefPtr<taEnv> first = new taEnv;
    tbRefPtr<taEnv> second = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    first->addEffect(sun);
    NotifyCapture capture;
    EXPECT_EQ(second->addEffect(sun), -32767);
    EXPECT_EQ(capture.countContaining("already belongs to environment", tbNotify::LEVEL_WARNING), 1);
    EXPECT_EQ(sun->getEnv(), first.get());
    EXPECT_EQ(second->size_envfx(), 0u);
}

TEST(taEnvEffectsTest, ReleasingTheEnvironmentReleasesItsEffects) {
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    {
        tbRefPtr<taEnv> env = new taEnv;
        env->addEffect(sun);
        EXPECT_EQ(sun->getRef(), 2);
    }
    EXPECT_EQ(sun->getRef(), 1);
    EXPECT_EQ(sun->getEnv(), nullptr);
}

TEST(taEnvEffectsTest, BrightestLightIsTheSunByDayAndTheMoonByNight) {
    tbRefPtr<taEnv> env = new taEnv;
    EXPECT_EQ(env->getBrightestLight(nullptr), nullptr);
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    env->addEffect(moon);
    env->addEffect(sun);
    env->setTimeOfDay(13.0);
    EXPECT_EQ(env->getBrightestLight(nullptr), sun.get());
    env->setTimeOfDay(2.0);
    EXPECT_EQ(env->getBrightestLight(nullptr), moon.get());
}

const tdFog::Element* channelFog(const tgChannel* channel) {
    return static_cast<const tdFog::Element*>(channel->getState(0)->getElement(tdFog::Element::Id));
}

TEST(taEnvChannelTest, ApplyToChannelSetsTheSkyColourAndTheSceneFog) {
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<tgChannel> channel = new tgChannel;
    env->setTimeOfDay(18.0);
    env->applyToChannel(channel);
    float sky[4], clear[4];
    env->getSkyColor(&sky[0], &sky[1], &sky[2], &sky[3]);
    channel->getClearColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(clear[k], sky[k]);
    const tdFog::Element* fog = channelFog(channel);
    ASSERT_NE(fog, nullptr);
    EXPECT_TRUE(fog->on);
    EXPECT_EQ(fog->fog, env->getFog());

    env->setFogEnable(false);
    env->applyToChannel(channel);
    ASSERT_NE(channelFog(channel), nullptr);
    EXPECT_FALSE(channelFog(channel)->on);
}

TEST(taEnvChannelTest, AChannelForgetsTheFogOfAReleasedEnvironment) {
    tbRefPtr<tgChannel> channel = new tgChannel;
    tbRefPtr<tgChannel> other = new tgChannel;
    tbRefPtr<taEnv> keeper = new taEnv;
    keeper->applyToChannel(other);
    {
        tbRefPtr<taEnv> env = new taEnv;
        env->applyToChannel(channel);
        ASSERT_NE(channelFog(channel), nullptr);
    }
    EXPECT_EQ(channelFog(channel), nullptr);
    ASSERT_NE(channelFog(other), nullptr);  // another environment's fog stays
    EXPECT_EQ(channelFog(other)->fog, keeper->getFog());
}

TEST(taEnvChannelTest, ChannelsFindTheirEnvironmentThroughTheirObserver) {
    tbRefPtr<tgChannel> channel = new tgChannel;
    tbRefPtr<tgChannel> lonely = new tgChannel;
    tbRefPtr<taObserver> observer = new taObserver;
    tbRefPtr<taObserver> second = new taObserver;
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnv> secondEnv = new taEnv;
    tbRefPtr<taEnvSun> notAnEnv = new taEnvSun;
    observer->addChannel(channel);
    second->addChannel(channel);  // the first observer wins
    observer->addAttachment(notAnEnv);
    observer->addAttachment(env);
    second->addAttachment(secondEnv);
    EXPECT_EQ(taEnv::findObserver(channel), observer.get());
    EXPECT_EQ(taEnv::findForChannel(channel), env.get());
    EXPECT_EQ(taEnv::findForChannel(lonely), nullptr);
    EXPECT_EQ(taEnv::findForObserver(second), secondEnv.get());

    env->setTimeOfDay(0.0);
    taEnv::applyToAllChannels();
    float clear[4], night[4];
    channel->getClearColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    env->getSkyColor(&night[0], &night[1], &night[2], &night[3]);
    EXPECT_EQ(clear[2], night[2]);
    EXPECT_EQ(channelFog(lonely), nullptr);
}

TEST(taEnvInstanceTest, EffectsAreFoundByNameAmongAllEffects) {
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvMoon> moon = new taEnvMoon;
    sun->setName("sun");
    moon->setName("moon");
    tbClassType* effects = taEnvFx::getStaticClassType();
    EXPECT_EQ(effects->findInstance("moon", true), moon.get());
    EXPECT_EQ(effects->findInstance("sun", true), sun.get());
    std::vector<taEnvFx*> listed;
    for (auto it = taEnvFx::begin(); it != taEnvFx::end(); ++it) listed.push_back(*it);
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[listed.size() - 2], sun.get());
    sun = nullptr;
    EXPECT_EQ(effects->findInstance("sun", true), nullptr);
}

TEST(taEnvInstanceTest, EnvironmentsAreListedWhileTheyLive) {
    auto count = [] {
        int n = 0;
        for (auto it = taEnv::begin(); it != taEnv::end(); ++it) ++n;
        return n;
    };
    const int before = count();
    tbRefPtr<taEnv> a = new taEnv;
    tbRefPtr<taEnv> b = new taEnv;
    EXPECT_EQ(count(), before + 2);
    std::vector<taEnv*> listed;
    for (auto it = taEnv::begin(); it != taEnv::end(); ++it) listed.push_back(*it);
    EXPECT_EQ(listed[listed.size() - 2], a.get());
    EXPECT_EQ(listed.back(), b.get());
    a = nullptr;
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(*taEnv::begin(), b.get());
    EXPECT_STREQ(taEnv::getStaticClassType()->getName(), "taEnv");
}

}  // namespace
