#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/base/tbStat.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdFog.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "lightmap/Implementation/taLightMapProcessors.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"
#include "support/NotifyCapture.h"

namespace {

// Watches the records drawn through the draw context's debug hook: how often
// each state's records are drawn, and what the first record of a frame sees
// of the scene fog and GL_LIGHT7 (the state the creation pass leaves for the
// channel's geometry).
class DrawWatcher : public tdDebug {
public:
    void onDraw(tdDrawContext* context, const tdState* state) override {
        ++draws[state];
        if (state == decalWatched)
            decals.push_back(*static_cast<const tdDecal::Element*>(context->getElement(tdDecal::Element::Id)));
        if (sampled) return;
        sampled = true;
        light7 = glIsEnabled(GL_LIGHT7) == GL_TRUE;
        const tdState* inherit = context->getInheritState();
        const auto* fog =
            inherit ? static_cast<const tdFog::Element*>(inherit->getElement(tdFog::Element::Id)) : nullptr;
        fogSeen = fog && fog->fog;
        if (fogSeen) fog->fog->getColor(&fogColor[0], &fogColor[1], &fogColor[2], &fogColor[3]);
    }
    void reset() {
        draws.clear();
        decals.clear();
        sampled = false;
        fogSeen = false;
    }

    std::map<const tdState*, int> draws;
    const tdState* decalWatched = nullptr;  // the decal in force at each draw of this state's records
    std::vector<tdDecal::Element> decals;
    bool sampled = false;
    bool light7 = false;
    bool fogSeen = false;
    float fogColor[4] = {};
};

class LightMapGL : public LightSceneFixture {
protected:
    void TearDown() override {
        if (window() && window()->getDrawContext()) window()->getDrawContext()->setDebug(nullptr);
        LightSceneFixture::TearDown();
    }

    taEnvSun* sun() const { return findEffect<taEnvSun>(); }
    taEnvMoon* moon() const { return findEffect<taEnvMoon>(); }
    template <class T>
    T* findEffect() const {
        for (auto it = m_env->begin_envfx(); it != m_env->end_envfx(); ++it)
            if ((*it)->getClassType() == T::getStaticClassType()) return static_cast<T*>(*it);
        return nullptr;
    }
    // Noon with both lights high, the moon on the sun's arc: each gives exactly
    // its maximum ambient, so the light map sees sun + moon.
    void controlLight(float sunAmbient, float moonAmbient) {
        m_env->setTimeOfDay(12.0);
        sun()->setMaxAmbient(sunAmbient);
        moon()->setRiseTime(6.0);
        moon()->setMaxAmbient(moonAmbient);
    }
    // A 10 m box standing on the ground at (x, y), unlit, in one colour; its
    // state is returned so that its draws can be counted.
    tdState* addBox(double x, double y, const float rgba[4], bool selfLit, int decalLevel = 0) {
        tgGeometry* box = tgShapes::makeBox({x, y, 5}, {10, 10, 10}, rgba);
        box->setDecalLevel(decalLevel);
        tbRefPtr<tdState> state = new tdState;
        tdLight::Element light;
        light.on = false;
        state->setElement(tdLight::Element::Id, &light);
        state->setSelfLit(selfLit);
        box->setState(state.get());
        m_scene->addChild(box, -1, tgNode::CHILD_MASK_DEFAULT);
        return state.get();
    }
    void watch() { window()->getDrawContext()->setDebug(&m_watcher); }
    GLPixel pixelAt(const tdImage& image, double x, double y, double z) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, z, &column, &row));
        return pixel(image, int(column), int(row));
    }
    // The image the channel gets with the light map switched off.
    tdImage imageWithoutMap() {
        taLightLobeControl::instance()->setEnable(false);
        runFrames(2);
        tdImage image = readImage();
        taLightLobeControl::instance()->setEnable(true);
        return image;
    }
    // The multiplier reported by "Fogmult for channel main ..." at level 2.
    static bool reportedFogMultiplier(const NotifyCapture& capture, double* intensity, double* multiplier) {
        const std::string head = "Fogmult for channel main w/curLightIntensity ";
        for (const auto& m : capture.messages()) {
            if (m.level != 2 || m.text.compare(0, head.size(), head) != 0) continue;
            char* rest = nullptr;
            *intensity = std::strtod(m.text.c_str() + head.size(), &rest);
            const std::string is = " is ";
            if (std::string(rest).compare(0, is.size(), is) != 0) return false;
            *multiplier = std::strtod(rest + is.size(), nullptr);
            return true;
        }
        return false;
    }
    DrawWatcher m_watcher;
};

// Centroid of the pixels at least threshold bright.
bool brightCentroid(const tdImage& image, double threshold, double* column, double* row, int* count) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (LightSceneFixture::brightness(image, x, y) >= threshold) {
                sx += x;
                sy += y;
                ++n;
            }
    *count = n;
    if (n == 0) return false;
    *column = sx / n;
    *row = sy / n;
    return true;
}

TEST_F(LightMapGL, AtNightALobeLightsTheGroundWhereItsBeamPointsAndNowhereElse) {
    addLobe("beam", 30, 10, 40, 0, -90, 0);
    configure();
    runFrames(6);  // the intersectors' hits arrive a frame or two later
    const tdImage image = readImage();

    double column = 0, row = 0;
    ASSERT_TRUE(project(30, 10, 0, &column, &row));
    double cx = 0, cy = 0;
    int lit = 0;
    const bool found = brightCentroid(image, 120, &cx, &cy, &lit);
    if (!found || std::hypot(cx - column, cy - row) > 4.0) saveImage(image, "night");
    ASSERT_TRUE(found) << "no lit pixel at all";
    EXPECT_NEAR(cx, column, 4.0);
    EXPECT_NEAR(cy, row, 4.0);
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, WIDTH * HEIGHT / 4) << "the light spreads far beyond the footprint";

    // Away from the beam the night darkens the ground far below its day colour.
    ASSERT_TRUE(project(-40, -40, 0, &column, &row));
    ASSERT_TRUE(column >= 0 && column < WIDTH && row >= 0 && row < HEIGHT);
    EXPECT_LT(brightness(image, int(column), int(row)), 25.0);
}

TEST_F(LightMapGL, ByDayWithoutLobesTheImageIsUnchanged) {
    m_env->setTimeOfDay(12.0);
    configure();
    runFrames(3);
    const tdImage withMap = readImage();
    taLightLobeControl::instance()->setEnable(false);
    runFrames(2);
    const tdImage withoutMap = readImage();
    const int worst = worstDifference(withMap, withoutMap);
    if (worst > 2) {
        saveImage(withMap, "with");
        saveImage(withoutMap, "without");
    }
    EXPECT_LE(worst, 2);
}

TEST_F(LightMapGL, AfterTheApplicationPassLight7IsOffAndStatisticsAreRecorded) {
    addLobe("beam", 0, 0, 40, 0, -90, 0);
    configure();
    runFrames(4);
    window()->makeCurrent();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
    std::vector<tbStat::Row> rows;
    tbStat::getStatistics(taLightLobeControl::instance(), rows);
    int found = 0;
    for (const auto& r : rows) {
        if (r.name == "STATISTIC_UPDATE_TIME" || r.name == "STATISTIC_BUILD_MAP_TIME") {
            EXPECT_GE(r.summary.count, 4u) << r.name;
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
}

// The lobes-drawn statistic counts the lobes each creation pass drew into
// its channel's map: every enabled lobe, none while the map is off.
TEST_F(LightMapGL, LobesDrawnCountsTheLobesOfEachMap) {
    taLightLobe* left = addLobe("left", -5, 0, 40, 0, -90, 0);
    addLobe("right", 5, 0, 40, 0, -90, 0);
    configure();
    auto lastDrawn = [] {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(taLightLobeControl::instance(), rows);
        for (const auto& r : rows)
            if (r.name == "STATISTIC_LOBES_DRAWN") return r.summary.last;
        return -1.0;
    };
    runFrames(2);
    EXPECT_EQ(lastDrawn(), 2.0);
    left->setEnable(false);
    runFrames(1);
    EXPECT_EQ(lastDrawn(), 1.0);
    taLightLobeControl::instance()->setEnable(false);
    runFrames(1);
    EXPECT_EQ(lastDrawn(), 0.0);
    taLightLobeControl::instance()->setEnable(true);
}

TEST_F(LightMapGL, SkyAtTheFarDepthKeepsItsColourAtNight) {
    // Noon's sky with no ambient light at all: the deepest night the map makes.
    controlLight(0.0f, 0.0f);
    m_observer->setOrientation(0, -20, 0);  // the horizon in the upper third
    configure();
    runFrames(3);
    const tdImage night = readImage();
    float r = 0, g = 0, b = 0, a = 0;
    m_channel->getClearColor(&r, &g, &b, &a);
    const GLPixel sky = pixel(night, WIDTH / 2, 2);
    const GLPixel ground = pixel(night, WIDTH / 2, HEIGHT - 8);
    const tdImage day = imageWithoutMap();
    const GLPixel groundByDay = pixel(day, WIDTH / 2, HEIGHT - 8);
    if (std::abs(sky.b - int(b * 255.0f + 0.5f)) > 2) saveImage(night, "night");
    EXPECT_NEAR(sky.r, r * 255.0f, 2.0);
    EXPECT_NEAR(sky.g, g * 255.0f, 2.0);
    EXPECT_NEAR(sky.b, b * 255.0f, 2.0);
    EXPECT_GT(b, 0.3f) << "the sky is too dark to tell kept from darkened";
    // The ground under the same sky is darkened to black.
    EXPECT_GT(groundByDay.r + groundByDay.g + groundByDay.b, 60);
    EXPECT_LT(ground.r + ground.g + ground.b, 6);
}

TEST_F(LightMapGL, SelfLitGeometryIsDrawnAgainAfterTheMapAndKeepsItsColourAtNight) {
    const float orange[4] = {0.9f, 0.3f, 0.1f, 1.0f};
    const tdState* lamp = addBox(-25, -20, orange, true);
    const tdState* plain = addBox(25, -20, orange, false);
    configure();
    watch();
    runFrames(3);
    m_watcher.reset();
    runFrames(1);
    EXPECT_EQ(m_watcher.draws[lamp], 2) << "the self-lit box is drawn once in bin 0 and once after the map";
    EXPECT_EQ(m_watcher.draws[plain], 1);
    const tdImage night = readImage();
    const GLPixel lampAtNight = pixelAt(night, -25, -20, 10);
    const GLPixel plainAtNight = pixelAt(night, 25, -20, 10);
    if (std::abs(lampAtNight.r - 230) > 3) saveImage(night, "night");
    EXPECT_NEAR(lampAtNight.r, 230, 3);
    EXPECT_NEAR(lampAtNight.g, 77, 3);
    EXPECT_NEAR(lampAtNight.b, 26, 3);
    // A full moon leaves plain geometry at about 0.3 of its colour.
    EXPECT_LT(plainAtNight.r, 0.35 * lampAtNight.r) << "the night does not darken plain geometry";

    // With the light map off nothing is built or applied, and the self-lit
    // box is drawn once, in bin 0 only.
    taLightLobeControl::instance()->setEnable(false);
    runFrames(1);
    m_watcher.reset();
    runFrames(1);
    EXPECT_FALSE(taLightMap::getMapBuilt(m_channel.get()));
    EXPECT_EQ(m_watcher.draws[lamp], 1);
    EXPECT_EQ(m_watcher.draws[plain], 1);
    const tdImage off = readImage();
    EXPECT_NEAR(pixelAt(off, -25, -20, 10).r, 230, 3);
    EXPECT_NEAR(pixelAt(off, 25, -20, 10).r, 230, 3);
}

struct DecalCase {
    const char* name;
    int level;  // the geometry's decal level
    bool on;    // the polygon offset of the second drawing
    float factor;
    float units;
};
void PrintTo(const DecalCase& c, std::ostream* os) { *os << c.name; }

class LightMapRedrawDecalGL : public LightMapGL, public ::testing::WithParamInterface<DecalCase> {};

// The second drawing of a self-lit record lies one polygon-offset step
// nearer than the first, so that it wins the depth test over it.
TEST_P(LightMapRedrawDecalGL, TheRedrawIsOneDecalLevelNearer) {
    const DecalCase& c = GetParam();
    const float white[4] = {1, 1, 1, 1};
    m_watcher.decalWatched = addBox(-25, -20, white, true, c.level);
    configure();
    watch();
    runFrames(2);
    m_watcher.reset();
    runFrames(1);
    ASSERT_EQ(m_watcher.decals.size(), 2u);
    const tdDecal::Element& first = m_watcher.decals[0];
    const tdDecal::Element& second = m_watcher.decals[1];
    EXPECT_EQ(first.on, c.level > 0);
    EXPECT_EQ(second.on, c.on);
    if (c.on) {
        EXPECT_FLOAT_EQ(second.factor, c.factor);
        EXPECT_FLOAT_EQ(second.units, c.units);
    }
    EXPECT_NEAR(pixelAt(readImage(), -25, -20, 10).r, 255, 3) << "the redraw lost the depth test";
}

const DecalCase kDecals[] = {
    {"LevelZero", 0, true, -1.5f, -5.0f},
    {"LevelMinusOne", -1, false, 0.0f, 0.0f},
    {"LevelOne", 1, true, -3.0f, -10.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapRedrawDecalGL, ::testing::ValuesIn(kDecals),
                         [](const ::testing::TestParamInfo<DecalCase>& info) { return info.param.name; });

struct DrawAreaCase {
    const char* name;
    double right;  // draw area (0, right) x (0, top) of the 256 x 256 window
    double top;
    taLightLobeControl::RenderQuality quality;
    int mapSize;         // the edge of the map the channel gets
    const char* report;  // the level-4 report, or null when the texture fits
};
void PrintTo(const DrawAreaCase& c, std::ostream* os) { *os << c.name; }

class LightMapDrawAreaGL : public LightMapGL, public ::testing::WithParamInterface<DrawAreaCase> {};

// A channel smaller than the texture gets the largest power-of-two map that
// fits: the night and the beam are kept, and the smaller size is said once.
TEST_P(LightMapDrawAreaGL, AChannelSmallerThanTheTextureKeepsTheNightAndItsBeam) {
    const DrawAreaCase& c = GetParam();
    m_channel->setDrawArea(0, c.right, 0, c.top);
    taLightLobeControl::instance()->setRenderQuality(c.quality);
    taLightLobe* beam = addLobe("beam", 0, 0, 40, 0, -90, 0);
    beam->setBrightness(0.5f);
    beam->setSpreadAngle(40.0f);
    beam->setFadeRange(200.0f);
    configure();
    NotifyCapture capture(4);
    runFrames(4);
    const tdImage night = readImage();
    EXPECT_TRUE(taLightMap::getMapBuilt(m_channel.get()));
    EXPECT_EQ(taLightMap::instance()->findChannelData(m_channel.get())->texture_size, c.mapSize);
    EXPECT_EQ(capture.countContaining("too small"), c.report ? 1 : 0);
    if (c.report) {
        EXPECT_EQ(capture.count(c.report, 4), 1);
    }
    const tdImage day = imageWithoutMap();

    // The beam lights the middle of the channel; its corner is night.
    const int width = int(c.right * WIDTH), height = int(c.top * HEIGHT);
    const int middleColumn = width / 2, middleRow = HEIGHT - height / 2;
    const int cornerColumn = 2, cornerRow = HEIGHT - 3;
    const double lit = brightness(night, middleColumn, middleRow);
    const double dark = brightness(night, cornerColumn, cornerRow);
    const double unlit = brightness(day, cornerColumn, cornerRow);
    // The full moon's night leaves the ground at about 0.3 of what the host
    // draws without the map.
    if (lit < 40.0 || dark > 0.35 * unlit) saveImage(night, "night");
    EXPECT_GT(unlit, 60.0) << "the ground without the map is too dark to tell night from day";
    EXPECT_LT(dark, 0.35 * unlit) << "the channel lost its night (" << dark << " of " << unlit << ")";
    EXPECT_GT(lit, 40.0) << "the channel lost its beam";
}

const DrawAreaCase kDrawAreas[] = {
    {"Area200x100", 200.0 / 256.0, 100.0 / 256.0, taLightLobeControl::RENDER_QUALITY_GOOD, 64,
     "Chan main too small (200,100) for lightmap tex size 128, using 64"},
    {"Area100x200", 100.0 / 256.0, 200.0 / 256.0, taLightLobeControl::RENDER_QUALITY_GOOD, 64,
     "Chan main too small (100,200) for lightmap tex size 128, using 64"},
    {"Area256x256Best", 1.0, 1.0, taLightLobeControl::RENDER_QUALITY_BEST, 256,
     "Chan main too small (256,256) for lightmap tex size 512, using 256"},
    {"Area128x128", 0.5, 0.5, taLightLobeControl::RENDER_QUALITY_GOOD, 128, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapDrawAreaGL, ::testing::ValuesIn(kDrawAreas),
                         [](const ::testing::TestParamInfo<DrawAreaCase>& info) { return info.param.name; });

// Said once while the channel stays small; said again after it has fitted
// the texture and shrunk once more.
TEST_F(LightMapGL, TheSmallerMapIsSaidOncePerShrink) {
    configure();
    NotifyCapture capture(4);
    m_channel->setDrawArea(0, 1, 0, 100.0 / 256.0);
    runFrames(3);
    m_channel->setDrawArea(0, 1, 0, 1);
    runFrames(2);
    EXPECT_EQ(taLightMap::instance()->findChannelData(m_channel.get())->texture_size, 128);
    m_channel->setDrawArea(0, 1, 0, 100.0 / 256.0);
    runFrames(2);
    EXPECT_EQ(taLightMap::instance()->findChannelData(m_channel.get())->texture_size, 64);
    EXPECT_EQ(capture.count("Chan main too small (256,100) for lightmap tex size 128, using 64", 4), 2);
    EXPECT_EQ(capture.countContaining("too small"), 2);
}

TEST_F(LightMapGL, AChannelTooSmallForAnyMapGetsNone) {
    m_channel->setDrawArea(0, 0.5 / WIDTH, 0, 1);  // half a pixel wide
    configure();
    NotifyCapture capture(5);
    runFrames(2);
    EXPECT_FALSE(taLightMap::getMapBuilt(m_channel.get()));
    EXPECT_EQ(capture.count("Chan main too small (0,256) for lightmap tex size (128)", 5), 2);
}

TEST_F(LightMapGL, BetweenThePassesTheFogIsTintedAndLight7OnAfterwardsBothAreRestored) {
    m_env->setFogEnable(true);
    m_env->getFog()->setColor(0.05f, 0.1f, 0.2f, 0.8f);
    configure();
    watch();
    runFrames(2);
    m_watcher.reset();
    NotifyCapture capture(2);
    runFrames(1);

    // Midnight with a full moon high: an ambient light of 0.13. Worked out
    // by hand: the darkening is ((1 - 0.13)^2 - 0.25) x 0.575 = 0.291468, the
    // clear value (0.5 - 1.2 x 0.291468) x 2 = 0.300478, so the scene's
    // geometry is drawn under the night light and a fog brightened 3.32803
    // times: 0.05, 0.1, 0.2 become 0.16640, 0.33280, 0.66561.
    double v = 0, m = 0;
    ASSERT_TRUE(reportedFogMultiplier(capture, &v, &m));
    EXPECT_NEAR(v, 0.13, 1e-6);
    EXPECT_NEAR(m, 3.32803, 1e-4);
    ASSERT_TRUE(m_watcher.sampled);
    EXPECT_TRUE(m_watcher.light7);
    ASSERT_TRUE(m_watcher.fogSeen);
    EXPECT_NEAR(m_watcher.fogColor[0], 0.16640, 1e-4);
    EXPECT_NEAR(m_watcher.fogColor[1], 0.33280, 1e-4);
    EXPECT_NEAR(m_watcher.fogColor[2], 0.66561, 1e-4);
    EXPECT_EQ(m_watcher.fogColor[3], 1.0f);

    window()->makeCurrent();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
    float r = 0, g = 0, b = 0, a = 0;
    m_env->getFog()->getColor(&r, &g, &b, &a);
    EXPECT_EQ(r, 0.05f);
    EXPECT_EQ(g, 0.1f);
    EXPECT_EQ(b, 0.2f);
    EXPECT_EQ(a, 0.8f);
}

TEST_F(LightMapGL, AQuarterOfDaylightTintsTheFogByAboutOnePointSevenSix) {
    controlLight(0.25f, 0.0f);
    m_env->setFogEnable(true);
    m_env->getFog()->setColor(0.4f, 0.5f, 0.6f, 1.0f);
    configure();
    watch();
    runFrames(2);
    m_watcher.reset();
    NotifyCapture capture(2);
    runFrames(1);
    double v = 0, m = 0;
    ASSERT_TRUE(reportedFogMultiplier(capture, &v, &m));
    EXPECT_NEAR(v, 0.25, 1e-6);
    EXPECT_NEAR(m, 1.76, 0.01);
    ASSERT_TRUE(m_watcher.fogSeen);
    EXPECT_NEAR(m_watcher.fogColor[0], 0.70, 0.01);
    EXPECT_NEAR(m_watcher.fogColor[1], 0.88, 0.01);
    EXPECT_NEAR(m_watcher.fogColor[2], 1.0, 1e-6);
    EXPECT_EQ(m_watcher.fogColor[3], 1.0f);
}

TEST_F(LightMapGL, TheFogMultiplierStaysBoundedWhereTheClearValueReachesZero) {
    // The intensity at which the clear value (0.5 - 1.2 x) x 2 is 0.
    const float zero = float(1.0 - std::sqrt(0.25 + 0.5 / (1.2 * 0.575)));
    ASSERT_NEAR(zero, 0.013, 0.001);
    controlLight(zero, 0.0f);
    m_env->setFogEnable(true);
    m_env->getFog()->setColor(0.4f, 0.5f, 0.6f, 1.0f);
    configure();
    watch();
    runFrames(2);
    m_watcher.reset();
    NotifyCapture capture(2);
    runFrames(1);
    double v = 0, m = 0;
    ASSERT_TRUE(reportedFogMultiplier(capture, &v, &m));
    EXPECT_NEAR(v, zero, 1e-6);
    EXPECT_TRUE(std::isfinite(m));
    EXPECT_LE(std::fabs(m), 1024.0) << "the multiplier runs away near a clear value of 0";
    ASSERT_TRUE(m_watcher.fogSeen);
    for (float component : m_watcher.fogColor) {
        EXPECT_TRUE(std::isfinite(component));
        EXPECT_GE(component, 0.0f);
        EXPECT_LE(component, 1.0f);
    }
    float r = 0, g = 0, b = 0, a = 0;
    m_env->getFog()->getColor(&r, &g, &b, &a);
    EXPECT_EQ(r, 0.4f) << "the fog colour was not restored";
}

TEST_F(LightMapGL, AChannelWithoutFrameValuesSkipsItsPasses) {
    // No observer looks through the channel, so the update never writes its
    // intensity or position; the channel is placed by hand.
    m_observer->removeChannel(m_channel.get());
    m_channel->setView({0, 0, 100}, {0, -90, 0});
    configure();
    const tdImage reference = imageWithoutMap();
    runFrames(2);
    ASSERT_EQ(taLightMap::instance()->findChannelData(m_channel.get())->light_intensity.read(nullptr, 0), nullptr);
    EXPECT_FALSE(taLightMap::getMapBuilt(m_channel.get()));
    EXPECT_LE(worstDifference(readImage(), reference), 2);
}

struct ScaleCase {
    const char* name;
    float scale;
    bool builds;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class LightMapScale : public ::testing::TestWithParam<ScaleCase> {};

// preRenderLobes gives at least 0.2 for every intensity it accepts, so the
// creation driver's decision is tested on its own for the values it never gives.
TEST_P(LightMapScale, OnlyAPositiveScaleBuildsAMap) {
    EXPECT_EQ(taLightMapScaleBuildsMap(GetParam().scale), GetParam().builds);
}

const ScaleCase kScales[] = {
    {"Zero", 0.0f, false},         {"NegativeZero", -0.0f, false}, {"Failure", -1.0f, false},
    {"NaN", std::nanf(""), false}, {"Night", 2.2f, true},          {"Day", 0.2f, true},
    {"Tiny", 1e-30f, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapScale, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

}  // namespace
