// The light map's per-frame update against real host objects: scenes,
// observers, an environment whose sun, moon and cloud layers give the light
// of a time of day, and the channel records' frame values. No OpenGL: the
// update runs on the application thread and draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/base/tbStat.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"
#include "support/NotifyCapture.h"

namespace {

// A sun of a class of its own: derived from the sun, but not the sun.
class DerivedSun : public taEnvSun {
public:
    // The type is made once, on the first call, with the sun's type as its parent. That gives the
    // test an object for which isOfClassType(taEnvSun) holds while its own type pointer is a
    // different one.
    static tbClassType* getStaticClassType() {
        static tbClassType* type =
            new tbClassType("DerivedSun", taEnvSun::getStaticClassType(), tbFunctorR<tbBase*>(), false, false);
        return type;
    }
    // Without this override the object would report the plain sun's type, and a check for the
    // exact class could not tell the two apart.
    tbClassType* getClassType() const override { return getStaticClassType(); }

protected:
    ~DerivedSun() override = default;
};

// One scene, one observer "eye" that draws channel "main", and an environment with a sun and a
// moon attached to that observer. SetUp stops short of configuring, so that a test can still add
// channels, effects or lobes; it then calls configure() once and update() with rising frame
// numbers.
class LightMapUpdate : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but gtest still runs TearDown, which therefore
    // has to cope with a module that was never made.
    void SetUp() override {
        m_module = talightlobeInitialize();
        ASSERT_TRUE(m_module);
        ASSERT_EQ(m_module->initialize(0, nullptr), 1);

        // A window that is never opened: the channel table needs the window
        // only to know the channel's pixels.
        m_window = new tgWindow;
        m_channel = addChannel("main");
        m_scene = new taScene;
        m_scene->setName("world");

        m_observer = new taObserver;
        m_observer->setName("eye");
        m_observer->setPosition(10, 20, 100);
        m_observer->addChannel(m_channel.get());

        m_env = new taEnv;
        m_env->setName("env");
        m_sun = new taEnvSun;
        m_moon = new taEnvMoon;
        m_env->addEffect(m_sun.get());
        m_env->addEffect(m_moon.get());
        m_env->setTimeOfDay(12.0);
        m_observer->addAttachment(m_env.get());
        m_map = taLightMap::instance();
    }

    // The module pointer may be null, because one test shuts the module down itself and resets the
    // pointer. The scene objects are members and are released only after this, so they outlive the
    // light map's shutdown.
    void TearDown() override {
        if (m_module) {
            m_module->unconfigure();
            m_module->shutdown();
        }
        taIsectorServiceAsynchronous::shutdownDefault();
    }

    // The tests add their channels before configure(), and then expect to find a record for each.
    // The caller gets a reference of its own.
    tbRefPtr<tgChannel> addChannel(const char* name) {
        tbRefPtr<tgChannel> channel = new tgChannel;
        channel->setName(name);
        m_window->addChannel(channel.get());
        return channel;
    }

    // Both lights stand high at noon, the moon on the sun's arc, so each gives
    // exactly its maximum ambient light.
    void controlLight(float sun, float moon) {
        m_env->setTimeOfDay(12.0);
        m_moon->setRiseTime(6.0);
        m_sun->setMaxAmbient(sun);
        m_moon->setMaxAmbient(moon);
    }

    // Call this after the test's channels are in the window and before the first update;
    // preConfigure has to come before configure.
    void configure() {
        m_module->preConfigure();
        m_module->configure();
    }

    // One update as the frame loop runs it: the thread's frame, then the event.
    void update(int frame) {
        // The thread's frame is set before the update, since the observer's position is reported
        // for the thread's frame and not just for the number passed in.
        tgThread::setFrameNumber(frame);
        m_map->update(frame);
    }

    // With no argument this is the record of "main". The callers use the result unchecked, so ask
    // only for a channel that still has a record.
    taLightMap::_channel_data* record(const tgChannel* channel = nullptr) {
        return m_map->findChannelData(channel ? channel : m_channel.get());
    }
    // Reads the value valid in a frame: if nothing was written in that frame, the last earlier
    // value counts. When there is no value at all the result is -100, which no intensity between 0
    // and 1 can equal, so a comparison fails instead of the test crashing.
    float intensity(int frame, const tgChannel* channel = nullptr) {
        const float* value = record(channel)->light_intensity.read(nullptr, unsigned(frame));
        return value ? *value : -100.0f;
    }

    // Gives the number of time samples taken so far, found by the row's name. A missing row gives
    // -1, which keeps "no such statistic" apart from "no samples yet".
    static long long updateSamples() {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(taLightLobeControl::instance(), rows);
        for (const auto& row : rows)
            if (row.name == "STATISTIC_UPDATE_TIME") return static_cast<long long>(row.summary.count);
        return -1;
    }

    // Tells only whether a fog element is present in the layer's state, not whose fog it is; tests
    // that care compare the fog pointer as well.
    static bool hasFog(const taEnvCloudLayer* cloud) { return cloud->getState(0)->hasElement(tdFog::Element::Id); }
    static bool hasDepthWrite(const taEnvCloudLayer* cloud) {
        return cloud->getState(0)->hasElement(tdDepthWrite::Element::Id);
    }

    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<tgWindow> m_window;
    tbRefPtr<tgChannel> m_channel;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    tbRefPtr<taEnvSun> m_sun;
    tbRefPtr<taEnvMoon> m_moon;
    // Not owned: it is fetched in SetUp and must not be used once the module has been shut down.
    taLightMap* m_map = nullptr;
};

// ---------------------------------------------------------------------------
// The ambient intensity from the sun and the moon

struct LightSumCase {
    const char* name;
    float sun;
    float moon;
    float expected;
};
// gtest finds this overload by its argument's type and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LightSumCase& c, std::ostream* os) { *os << c.name; }

class LightMapUpdateSum : public LightMapUpdate, public ::testing::WithParamInterface<LightSumCase> {};

// Two updates are needed because the first one gives 1.0 whatever the lights are; the sum shows
// from frame 2 on. The comparison is exact, so a sum made in double precision and rounded
// differently could fail it.
TEST_P(LightMapUpdateSum, SunAndMoonAddUpInSinglePrecisionAndAreLimitedToOne) {
    const LightSumCase& c = GetParam();
    controlLight(c.sun, c.moon);
    configure();
    update(1);
    update(2);
    EXPECT_EQ(intensity(2), c.expected);
    // The value written for frame 2 must not replace that of frame 1, which a reader of the older
    // frame may still ask for.
    EXPECT_EQ(intensity(1), 1.0f) << "frame 1 keeps its own value";
}

// In the second row 0.9 + 0.4 = 1.3 is cut to 1.0. The last row must give 0.0, which separates
// lights that are dark from lights that are missing, where the result is 1.0.
const LightSumCase kLightSums[] = {
    {"SunAndMoon", 0.3f, 0.05f, 0.3f + 0.05f},
    {"BrighterThanOne", 0.9f, 0.4f, 1.0f},
    // A sun and a moon that give no light are still found: night, not "assumed 1".
    {"DarkNight", 0.0f, 0.0f, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapUpdateSum, ::testing::ValuesIn(kLightSums),
                         [](const ::testing::TestParamInfo<LightSumCase>& info) { return info.param.name; });

// Each case is checked twice: exactly, against what the sun and moon objects answer, and loosely,
// against a number written down here. The second check would notice if the objects themselves gave
// wrong light.
struct TimeOfDayCase {
    const char* name;
    double hours;
    float moonPhase;
    float expected;  // from the sun's and moon's curves in the host notes
};
void PrintTo(const TimeOfDayCase& c, std::ostream* os) { *os << c.name; }

class LightMapUpdateTimeOfDay : public LightMapUpdate, public ::testing::WithParamInterface<TimeOfDayCase> {};

TEST_P(LightMapUpdateTimeOfDay, TheIntensityIsWhatTheSunAndMoonGiveAtThatTime) {
    const TimeOfDayCase& c = GetParam();
    m_env->setTimeOfDay(c.hours);
    m_moon->setPhase(c.moonPhase);
    configure();
    update(1);
    update(2);
    // The terms are added in float and in this order, sun before moon, because another order or
    // precision could change the last bit and break the exact comparison.
    const float exact =
        std::min(1.0f, 0.0f + m_sun->getAmbientLight(m_observer.get()) + m_moon->getAmbientLight(m_observer.get()));
    // Frame 1 stored 1.0, and a change as small as this may fall in the dead band and leave 1.0 in
    // place. The exact value would then not be stored, so only the looser check below applies.
    if (std::abs(exact - 1.0f) > 0.0005f) {
        EXPECT_EQ(intensity(2), exact);
    }
    EXPECT_NEAR(intensity(2), c.expected, 0.003);
}

// The two midnight rows differ only in the moon's phase, so the step from 0.130 to 0 is the
// phase's effect alone.
const TimeOfDayCase kTimesOfDay[] = {
    {"Noon", 12.0, 1.0f, 0.9f},
    {"MidnightFullMoon", 0.0, 1.0f, 0.130f},
    {"MidnightNewMoon", 0.0, 0.0f, 0.0f},
    // Sunset: the sun's light at the horizon and the moon just rising.
    {"Sunset", 18.0, 1.0f, 0.318f},
};
// The generator puts the case's name into the test's name, so names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, LightMapUpdateTimeOfDay, ::testing::ValuesIn(kTimesOfDay),
                         [](const ::testing::TestParamInfo<TimeOfDayCase>& info) { return info.param.name; });

TEST_F(LightMapUpdate, FrameOneTakesFullLightWithoutAskingTheEnvironment) {
    m_env->setTimeOfDay(0.0);  // midnight: asking would give the full moon's 0.13
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    m_env->addEffect(cloud.get());
    configure();
    NotifyCapture capture(0);
    update(1);
    EXPECT_EQ(intensity(1), 1.0f);
    EXPECT_EQ(capture.countContaining("Found taEnv"), 0) << "frame 1 looked into the environment";
    EXPECT_FALSE(hasFog(cloud.get()));
    EXPECT_FALSE(hasDepthWrite(cloud.get()));

    update(2);
    EXPECT_NEAR(intensity(2), 0.13f, 0.001);
    EXPECT_EQ(capture.count("Found taEnv env attached to observer eye", 2), 1);
    EXPECT_TRUE(hasFog(cloud.get()));
}

TEST_F(LightMapUpdate, OnlyExactSunAndMoonClassesAreCounted) {
    controlLight(0.3f, 0.05f);
    m_env->removeEffect(m_sun.get());
    tbRefPtr<DerivedSun> derived = new DerivedSun;
    derived->setMaxAmbient(0.3f);
    m_env->addEffect(derived.get());
    // Guards the test's own premise: were the class not derived from the sun, the result below
    // would prove nothing.
    ASSERT_TRUE(derived->isOfClassType(taEnvSun::getStaticClassType()));
    configure();
    update(1);
    update(2);
    EXPECT_EQ(intensity(2), 0.05f) << "the derived sun was counted";

    // Without the moon the derived sun alone is no sun at all.
    m_env->removeEffect(m_moon.get());
    // With neither light found the intensity goes back to 1.0 and not to 0, and the message names
    // the channel.
    NotifyCapture capture(0);
    update(3);
    EXPECT_EQ(intensity(3), 1.0f);
    EXPECT_EQ(capture.count("taLightMap: Did not find EnvSun or EnvMoon for channel main -- light intensity assumed "
                            "to be 1.0",
                            5),
              1);
}

TEST_F(LightMapUpdate, SmallChangesAreNeitherStoredNorReportedLargerOnesAreBoth) {
    controlLight(0.3f, 0.05f);
    configure();
    update(1);
    update(2);
    ASSERT_EQ(intensity(2), 0.3f + 0.05f);

    NotifyCapture capture(0);
    m_sun->setMaxAmbient(0.3004f);  // 0.0004 brighter: inside the dead band
    update(3);
    EXPECT_EQ(intensity(3), 0.3f + 0.05f);
    EXPECT_EQ(capture.countContaining("New light intensity"), 0);

    // This is 0.0016 above the stored 0.3, well outside the band, so the new sum of 0.3516 is both
    // stored and reported.
    m_sun->setMaxAmbient(0.3016f);
    update(4);
    EXPECT_EQ(intensity(4), 0.3016f + 0.05f);
    EXPECT_EQ(capture.count("taLightMap: New light intensity for channel main in frame 4: 0.3516", 3), 1);
    EXPECT_EQ(intensity(3), 0.3f + 0.05f) << "the earlier frame's value changed";

    // The band is measured from the stored value, not the last query: two
    // small steps in a row add up to a stored change.
    capture.clear();
    // The stored sun is 0.3016. The step to 0.3020 is 0.0004 and is dropped; the step to 0.3024 is
    // again 0.0004 from the last query but 0.0008 from the stored value, so it is stored. A band
    // measured from the last query would miss both and let the light drift unseen.
    m_sun->setMaxAmbient(0.302f);
    update(5);
    EXPECT_EQ(intensity(5), 0.3016f + 0.05f);
    m_sun->setMaxAmbient(0.3024f);
    update(6);
    EXPECT_EQ(intensity(6), 0.3024f + 0.05f);
    EXPECT_EQ(capture.countContaining("New light intensity", 3), 1);
}

// The search for lights and the overrides on cloud layers do not depend on each other: finding no
// sun or moon must not keep the layers from getting their fog and depth write state.
TEST_F(LightMapUpdate, OnlyCloudLayersGiveFullLightAndStillGetTheirOverrides) {
    m_env->removeEffect(m_sun.get());
    m_env->removeEffect(m_moon.get());
    tbRefPtr<taEnvCloudLayer> low = new taEnvCloudLayer;
    tbRefPtr<taEnvCloudLayer> high = new taEnvCloudLayer;
    m_env->addEffect(low.get());
    m_env->addEffect(high.get());
    configure();
    update(1);
    NotifyCapture capture(0);
    update(2);
    EXPECT_EQ(intensity(2), 1.0f);
    EXPECT_EQ(capture.count("taLightMap: Did not find EnvSun or EnvMoon for channel main -- light intensity assumed "
                            "to be 1.0",
                            5),
              1);
    for (const taEnvCloudLayer* cloud : {low.get(), high.get()}) {
        const auto* fog = static_cast<const tdFog::Element*>(cloud->getState(0)->getElement(tdFog::Element::Id));
        ASSERT_NE(fog, nullptr);
        // Compares pointers, not settings, since each layer must refer to the very fog object in
        // the channel's record.
        EXPECT_EQ(fog->fog, record()->fog.get()) << "the cloud layer does not get the channel's own fog";
        const auto* depthWrite =
            static_cast<const tdDepthWrite::Element*>(cloud->getState(0)->getElement(tdDepthWrite::Element::Id));
        ASSERT_NE(depthWrite, nullptr);
        EXPECT_FALSE(depthWrite->on);
    }
}

// With no environment to search, the outcome is the same as for one without lights: 1.0, and the
// same message once in the update.
TEST_F(LightMapUpdate, AnObserverWithoutAttachmentsGivesFullLight) {
    m_observer->removeAttachment(m_env.get());
    configure();
    update(1);
    NotifyCapture capture(5);
    update(2);
    EXPECT_EQ(intensity(2), 1.0f);
    EXPECT_EQ(capture.countContaining("Did not find EnvSun or EnvMoon for channel main", 5), 1);
}

TEST_F(LightMapUpdate, SwitchedOffNothingIsUpdatedAndCloudsLoseTheirOverrides) {
    controlLight(0.3f, 0.05f);
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    m_env->addEffect(cloud.get());
    taLightLobe* lobe = taLightLobe::create();
    lobe->setName("beam");
    m_scene->addChild(lobe, -1, ~0u);
    configure();
    update(1);
    update(2);
    ASSERT_TRUE(hasFog(cloud.get()));
    ASSERT_TRUE(hasDepthWrite(cloud.get()));
    ASSERT_NE(lobe->getTexture(), nullptr) << "an enabled map updates its lobes";
    // The write frames are noted here because reading a value cannot show whether it was written
    // again; an unchanged write frame can.
    const unsigned int intensityFrame = record()->light_intensity.getWriteFrame();
    const unsigned int positionFrame = record()->observer_pos.getWriteFrame();
    ASSERT_EQ(intensityFrame, 2u);
    ASSERT_EQ(positionFrame, 2u);

    // A second lobe made now has had no update: it has no texture until one.
    taLightLobe* fresh = taLightLobe::create();
    m_scene->addChild(fresh, -1, ~0u);
    taLightLobeControl::instance()->setEnable(false);
    // The sun is changed while the map is off. Had frame 3 been updated it would read 0.65 instead
    // of 0.35, and frame 4 must then pick up the change.
    m_sun->setMaxAmbient(0.6f);
    update(3);
    EXPECT_EQ(fresh->getTexture(), nullptr) << "a lobe was updated while the light map is off";
    EXPECT_EQ(record()->light_intensity.getWriteFrame(), intensityFrame);
    EXPECT_EQ(record()->observer_pos.getWriteFrame(), positionFrame);
    EXPECT_EQ(intensity(3), 0.3f + 0.05f) << "the last value written carries on";
    EXPECT_FALSE(hasFog(cloud.get()));
    EXPECT_FALSE(hasDepthWrite(cloud.get()));

    taLightLobeControl::instance()->setEnable(true);
    update(4);
    EXPECT_NE(fresh->getTexture(), nullptr);
    EXPECT_EQ(intensity(4), 0.6f + 0.05f);
    EXPECT_TRUE(hasFog(cloud.get()));
}

// Cloud layers hold the channel's fog by a plain pointer: a channel that
// leaves the light map, or a light map that goes, must take it back.
TEST_F(LightMapUpdate, ARemovedChannelLeavesNoFogOfItsOwnOnTheCloudLayers) {
    // The second channel has its own observer, environment and cloud layer, so the test can see
    // that removing "main" touches only the layers that hold the fog of "main".
    tbRefPtr<tgChannel> second = addChannel("second");
    tbRefPtr<taObserver> other = new taObserver;
    other->addChannel(second.get());
    tbRefPtr<taEnv> otherEnv = new taEnv;
    tbRefPtr<taEnvCloudLayer> otherCloud = new taEnvCloudLayer;
    otherEnv->addEffect(new taEnvSun);
    otherEnv->addEffect(otherCloud.get());
    other->addAttachment(otherEnv.get());
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    m_env->addEffect(cloud.get());
    configure();
    update(1);
    update(2);
    // Kept only to compare addresses. The record goes away in the updates below, so this pointer
    // must not be followed.
    const tdFog* removedFog = record()->fog.get();
    ASSERT_TRUE(hasFog(cloud.get()));
    ASSERT_TRUE(hasFog(otherCloud.get()));

    m_map->removeChannel(m_channel.get());
    EXPECT_FALSE(hasFog(cloud.get()));
    EXPECT_FALSE(hasDepthWrite(cloud.get()));
    const auto* kept = static_cast<const tdFog::Element*>(otherCloud->getState(0)->getElement(tdFog::Element::Id));
    ASSERT_NE(kept, nullptr) << "another channel's override went too";
    EXPECT_NE(kept->fog, removedFog);
    for (int frame = 3; frame < 10; ++frame) update(frame);  // the record itself is released meanwhile
    EXPECT_FALSE(hasFog(cloud.get())) << "the channel without a record came back";

    // The light map's shutdown takes back what is left.
    m_module->unconfigure();
    m_module->shutdown();
    // Resetting the pointer keeps TearDown from shutting the module down a second time. From here
    // on m_map must not be used either.
    m_module.reset();
    EXPECT_FALSE(hasFog(otherCloud.get()));
    EXPECT_FALSE(hasDepthWrite(otherCloud.get()));
}

// The report is made in every update and not just once, hence three for three frames. A write
// frame of 0 and a null read show that nothing was ever stored for the channel.
TEST_F(LightMapUpdate, AChannelNoObserverDrawsIsReportedEveryUpdateAndKeepsItsValues) {
    tbRefPtr<tgChannel> lonely = addChannel("lonely");
    configure();
    ASSERT_NE(record(lonely.get()), nullptr);
    NotifyCapture capture(5);
    for (int frame = 1; frame <= 3; ++frame) update(frame);
    EXPECT_EQ(capture.count("taLightMap::update: chan lonely has no observer -- ignoring", 5), 3);
    EXPECT_EQ(record(lonely.get())->observer, nullptr);
    EXPECT_EQ(record(lonely.get())->light_intensity.getWriteFrame(), 0u);
    EXPECT_EQ(record(lonely.get())->observer_pos.getWriteFrame(), 0u);
    EXPECT_EQ(record(lonely.get())->light_intensity.read(nullptr, 3), nullptr);
    // The channel that has an observer is not held up by the other one.
    EXPECT_EQ(record()->light_intensity.getWriteFrame(), 3u);
}

// Dropping the fixture's reference leaves no scene at all. The update then returns early, before
// it looks up observers or touches cloud layers, yet its time is still counted, so the samples go
// from 0 to 1.
TEST_F(LightMapUpdate, WithoutASceneOnlyTheReportAndOneTimeSampleHappen) {
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    m_env->addEffect(cloud.get());
    configure();
    m_scene.reset();
    ASSERT_EQ(updateSamples(), 0);
    NotifyCapture capture(0);
    update(2);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 5);
    EXPECT_EQ(messages[0].text, "No scene -- taLightMap::update bailing");
    EXPECT_EQ(updateSamples(), 1);
    EXPECT_EQ(record()->observer, nullptr);
    EXPECT_EQ(record()->light_intensity.getWriteFrame(), 0u);
    EXPECT_EQ(record()->observer_pos.getWriteFrame(), 0u);
    EXPECT_FALSE(hasFog(cloud.get()));
}

// Both observers list the channel, and the fixture's was made first. The positions differ in every
// coordinate, so the one stored tells which observer was taken.
TEST_F(LightMapUpdate, TheFirstObserverThatListsTheChannelWins) {
    tbRefPtr<taObserver> second = new taObserver;
    second->setName("second");
    second->setPosition(-500, -600, 700);
    second->addChannel(m_channel.get());
    configure();
    update(1);
    update(2);
    EXPECT_EQ(record()->observer, m_observer.get());
    const tbVec3<double>* pos = record()->observer_pos.read(nullptr, 2);
    ASSERT_NE(pos, nullptr);
    EXPECT_DOUBLE_EQ((*pos)[0], 10.0);
    EXPECT_DOUBLE_EQ((*pos)[1], 20.0);
    EXPECT_DOUBLE_EQ((*pos)[2], 100.0);

    // Once the first lets the channel go, the second one takes over.
    m_observer->removeChannel(m_channel.get());
    update(3);
    EXPECT_EQ(record()->observer, second.get());
    EXPECT_DOUBLE_EQ((*record()->observer_pos.read(nullptr, 3))[2], 700.0);
    EXPECT_DOUBLE_EQ((*record()->observer_pos.read(nullptr, 2))[2], 100.0) << "frame 2's position was overwritten";
}

TEST_F(LightMapUpdate, ObserverPositionIsReportedForTheThreadsFrame) {
    configure();
    update(1);
    NotifyCapture capture(0);
    // Moved between two updates, so the report for frame 2 must use the position at that time. The
    // numbers are exact in binary and print without rounding.
    m_observer->setPosition(1.5, -2.25, 300);
    update(2);
    EXPECT_EQ(capture.count("Observer pos (1.500000,-2.250000,300.000000) in frame 2", 2), 1);
    EXPECT_EQ(capture.count("taLightMap::update: chan main observer is eye", 2), 1);
}

TEST_F(LightMapUpdate, MoreThanOneSceneIsReportedEveryUpdateAndTheFirstIsUsed) {
    // Making a scene is enough for it to be counted. It is made after "world", which therefore
    // stays the first.
    tbRefPtr<taScene> other = new taScene;
    other->setName("other");
    configure();
    NotifyCapture capture(5);
    update(1);
    update(2);
    EXPECT_EQ(capture.count("There are 2 scenes -- taLightMap::update assuming first: world", 5), 2);
    EXPECT_EQ(intensity(2), std::min(1.0f, m_sun->getAmbientLight(nullptr) + m_moon->getAmbientLight(nullptr)));
}

}  // namespace
