// The environment's lighting in a real OpenGL context: GL_LIGHT0 from the sun
// or the moon, and what it does to a lit ground seen through a channel.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdImage.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/render/tdSurfaceTexture.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgWindow.h"
#include "support/LightSceneFixture.h"

namespace {

constexpr int kSize = 64;

// One channel of a pixel: 0 red, 1 green, 2 blue.
int channelOf(const GLPixel& p, int k) { return k == 0 ? p.r : k == 1 ? p.g : p.b; }

// A window with one channel looking straight down from 100 m at a lit ground
// under an environment with a sun and a full moon (fog as the environment
// starts: on).
class taEnvGLTest : public LightSceneFixture {
protected:
    taEnvGLTest() : LightSceneFixture(Options::hostOnly(kSize)) {}
    void SetUp() override {
        LightSceneFixture::SetUp();
        if (HasFatalFailure()) return;
        m_env->setFogEnable(true);
    }

    // A lit ground square from x0 to x1 (y from -200 to 200) with one normal.
    void addGround(float x0, float x1, tbVec3<float> normal, float grey) {
        tbRefPtr<tgGeometry> ground = tgGeometry::create();
        ground->setVertices({{x0, -200.0f, 0.0f}, {x1, -200.0f, 0.0f}, {x1, 200.0f, 0.0f}, {x0, 200.0f, 0.0f}});
        normal.normalize();
        ground->setNormals({normal, normal, normal, normal});
        std::vector<float> colors;
        for (int i = 0; i < 4; ++i) colors.insert(colors.end(), {grey, grey, grey, 1.0f});
        ground->setColors(colors);
        ground->setIndices({0, 1, 2, 0, 2, 3});
        tbRefPtr<tdState> state = new tdState;
        tdLight::Element light;
        light.on = true;
        state->setElement(tdLight::Element::Id, &light);
        ground->setState(state.get());
        m_scene->addChild(ground, -1, 0xFFFFFFFFu);
    }

    struct Light0 {
        float ambient[4], diffuse[4], specular[4], position[4];
    };
    static Light0 light0() {
        Light0 l;
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, l.ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, l.diffuse);
        glGetLightfv(GL_LIGHT0, GL_SPECULAR, l.specular);
        glGetLightfv(GL_LIGHT0, GL_POSITION, l.position);
        return l;
    }
    // What a lit ground of a colour facing a normal gets under GL_LIGHT0 as
    // it is now, one channel, 0 to 255 (the light's direction in world axes).
    static double litValue(const Light0& l, int k, double colour, const tbVec3<float>& normal,
                           const tbVec3<float>& toLight) {
        const double facing = std::max(0.0f, normal.dot(toLight));
        return std::min(1.0, colour * (l.ambient[k] + l.diffuse[k] * facing)) * 255.0;
    }
};

TEST_F(taEnvGLTest, Light0ShinesFromTheLightThatSendsDirectLight) {
    ASSERT_TRUE(window()->makeCurrent());
    const float marker[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glLightfv(GL_LIGHT7, GL_AMBIENT, marker);
    glDisable(GL_LIGHT7);
    const float someAmbient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, someAmbient);

    struct Case {
        double hours;
        taEnvLight* light;
    };
    for (const Case& c : {Case{12.0, m_sun.get()}, Case{0.0, m_moon.get()}}) {
        m_env->setTimeOfDay(c.hours);
        EXPECT_EQ(m_env->getDirectionLight(), c.light) << c.hours;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_env->applyLighting();
        const Light0 gl = light0();
        float global[4];
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global);
        float r, g, b;
        c.light->getColor(&r, &g, &b);
        // 60 degrees high: the sun's light is white-hot, not yet tinted.
        const float d = c.light->getDiffuseLight(nullptr);
        EXPECT_GT(d, 0.2f) << c.hours;
        EXPECT_NEAR(gl.diffuse[0], d * r, 1e-6f) << c.hours;
        EXPECT_NEAR(gl.diffuse[2], d * b, 1e-6f) << c.hours;
        // Sky light in the sky's blue hue.
        EXPECT_GT(gl.ambient[2], gl.ambient[0]) << c.hours;
        EXPECT_EQ(gl.specular[0], 0.0f);
        const tbVec3<float> direction = c.light->getDirection();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gl.position[k], direction[k], 1e-6f) << c.hours;
        EXPECT_EQ(gl.position[3], 0.0f);  // directional
        for (int k = 0; k < 3; ++k) EXPECT_EQ(global[k], 0.0f);
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    }
    // GL_LIGHT7 belongs to the light map.
    float light7[4];
    glGetLightfv(GL_LIGHT7, GL_AMBIENT, light7);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(light7[k], marker[k]);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
}

TEST_F(taEnvGLTest, TheMoonTakesOverTheDirectionOnlyOnceTheSunIsDown) {
    // Both up (a daytime moon): the sun. The sun just below the horizon and
    // the moon up: the moon, although twilight still outshines it.
    m_moon->setRiseTime(10.0);
    m_env->setTimeOfDay(15.0);
    EXPECT_EQ(m_env->getDirectionLight(), m_sun.get());
    m_env->setTimeOfDay(18.1);
    EXPECT_EQ(m_env->getDirectionLight(), m_moon.get());
    EXPECT_GT(m_sun->getIlluminance(), m_moon->getIlluminance());
    EXPECT_EQ(m_sun->getDiffuseLight(nullptr), 0.0f);
}

TEST_F(taEnvGLTest, ViewMatrixCarriesTheDirectionIntoEyeSpaceAndStaysPut) {
    ASSERT_TRUE(window()->makeCurrent());
    m_env->setTimeOfDay(9.0);
    tbMatrix<double> worldToEye;
    worldToEye.makeRotate(90.0, 0.0, 0.0);
    glMatrixMode(GL_MODELVIEW);
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    glLoadMatrixf(translate);
    m_env->applyLighting(worldToEye);
    float position[4], modelView[16];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(modelView[i], translate[i]);
    const tbVec3<double> expected = worldToEye.transformVector(tbVec3<double>(m_sun->getDirection()));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(position[k], expected[k], 1e-6);
    EXPECT_EQ(position[3], 0.0f);
}

TEST_F(taEnvGLTest, AnEnvironmentWithoutLightsGivesNeutralDaylight) {
    // Full day from straight up: 1.1 on level ground, seven tenths of it
    // straight from above, in white.
    tbRefPtr<taEnv> bare = new taEnv;
    ASSERT_TRUE(window()->makeCurrent());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    bare->applyLighting();
    const Light0 gl = light0();
    EXPECT_NEAR(gl.ambient[0], 0.33f, 1e-3f);
    EXPECT_NEAR(gl.diffuse[0], 0.77f, 1e-3f);
    EXPECT_EQ(gl.ambient[0], gl.ambient[2]);
    EXPECT_NEAR(gl.position[2], 1.0f, 1e-6f);
}

TEST_F(taEnvGLTest, GroundIsBrightAtNoonDimUnderTheMoonAndDarkOnAMoonlessNight) {
    addGround(-200.0f, 200.0f, tbVec3<float>(0.0f, 0.0f, 1.0f), 0.5f);
    m_env->setTimeOfDay(12.0);
    const tdImage noon = drawFrameInStages();
    const Light0 noonLight = light0();
    const tbVec3<float> toSun = m_sun->getDirection();
    m_env->setTimeOfDay(0.0);
    const tdImage midnight = drawFrameInStages();
    m_moon->setPhase(0.0f);
    const tdImage moonless = drawFrameInStages();
    const GLPixel day = pixel(noon, kSize / 2, kSize / 2);
    const GLPixel night = pixel(midnight, kSize / 2, kSize / 2);
    const GLPixel dark = pixel(moonless, kSize / 2, kSize / 2);
    // Noon: level ground gets 1.1 of its colour, as GL_LIGHT0 says.
    const tbVec3<float> up(0.0f, 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channelOf(day, k), litValue(noonLight, k, 0.5, up, toSun), 2.0) << k;
    EXPECT_NEAR(channelOf(day, 1), 0.5 * 1.1 * 255.0, 14.0);
    // A full moon high up: about a quarter of the day's brightness, bluish;
    // no moon: starlight, darker still but not nothing.
    EXPECT_GT(channelOf(night, 1), 0.15 * channelOf(day, 1));
    EXPECT_LT(channelOf(night, 1), 0.40 * channelOf(day, 1));
    EXPECT_GT(channelOf(night, 2), channelOf(night, 0));
    EXPECT_LT(channelOf(dark, 1), 0.4 * channelOf(night, 1));
    EXPECT_GT(channelOf(dark, 2), 0);
}

TEST_F(taEnvGLTest, MorningSunLightsSlopesFacingEast) {
    // Left of the image is west, right is east (the eye looks down with
    // north up). Both halves slope; only the east-facing one sees the sun.
    tbVec3<float> westNormal(-1.0f, 0.0f, 1.0f), eastNormal(1.0f, 0.0f, 1.0f);
    westNormal.normalize();
    eastNormal.normalize();
    addGround(-200.0f, -2.0f, westNormal, 0.3f);
    addGround(2.0f, 200.0f, eastNormal, 0.3f);
    m_env->setTimeOfDay(8.0);
    const tdImage image = drawFrameInStages();
    const Light0 gl = light0();
    const GLPixel west = pixel(image, kSize / 4, kSize / 2);
    const GLPixel east = pixel(image, 3 * kSize / 4, kSize / 2);
    const tbVec3<float> toSun = m_sun->getDirection();
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(channelOf(east, k), litValue(gl, k, 0.3, eastNormal, toSun), 2.0) << k;
        EXPECT_NEAR(channelOf(west, k), litValue(gl, k, 0.3, westNormal, toSun), 2.0) << k;
    }
    EXPECT_GT(channelOf(east, 1), 2 * channelOf(west, 1));
}

TEST_F(taEnvGLTest, AGroundTextureIsLitLikeTheGroundItCovers) {
    // A lit white terrain, then the same with concrete laid over it: by day
    // and by night the texture darkens the ground by its own mean colour, so
    // the light map's night and the sun's light reach a textured ground as
    // they reach a plain one.
    tgTerrain::Parameters p;
    p.sizeX = p.sizeY = 400;
    p.resolution = 4;
    p.flat = true;
    tbRefPtr<tgTerrain> ground = tgTerrain::create(p);
    ASSERT_TRUE(ground);
    tbRefPtr<tdState> state = new tdState;
    tdLight::Element light;
    light.on = true;
    state->setElement(tdLight::Element::Id, &light);
    ground->setState(state.get());
    ground->setColors(std::vector<float>(ground->getVertices().size() * 4, 1.0f));
    m_scene->addChild(ground, -1, 0xFFFFFFFFu);
    const auto meanGreen = [](const tdImage& image) {
        double sum = 0.0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) sum += channelOf(pixel(image, x, y), 1);
        return sum / (double(image.width) * image.height);
    };
    m_env->setTimeOfDay(12.0);
    const double plainNoon = meanGreen(drawFrameInStages());
    m_env->setTimeOfDay(0.0);
    const double plainNight = meanGreen(drawFrameInStages());

    tdTexture* concrete = tdu::obtainSurfaceTexture("concrete", "");
    ASSERT_NE(concrete, nullptr);
    ground->setTexture(concrete, 50.0);
    m_env->setTimeOfDay(12.0);
    const tdImage noonImage = drawFrameInStages();
    const double texturedNoon = meanGreen(noonImage);
    m_env->setTimeOfDay(0.0);
    const double texturedNight = meanGreen(drawFrameInStages());
    const double texelMean = 133.0 / 255.0;  // the concrete's mean green
    EXPECT_NEAR(texturedNoon / plainNoon, texelMean, 0.06);
    EXPECT_NEAR(texturedNight / plainNight, texelMean, 0.06);
    EXPECT_LT(texturedNight, 0.5 * texturedNoon);
}

TEST_F(taEnvGLTest, ClearColourIsTheSkyOfTheTimeOfDay) {
    m_env->setTimeOfDay(12.0);
    const tdImage image = drawFrameInStages();  // nothing in the scene: only the clear
    float sky[4];
    m_env->getSkyColor(&sky[0], &sky[1], &sky[2], &sky[3]);
    const GLPixel p = pixel(image, 5, 5);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(channelOf(p, k), sky[k] * 255.0f, 1.5f);
}

TEST_F(taEnvGLTest, TheFrameLoopDrivesViewsSkyAndLightEachFrame) {
    addGround(-200.0f, 200.0f, tbVec3<float>(0.0f, 0.0f, 1.0f), 0.5f);

    m_env->setTimeOfDay(12.0);
    taFrameLoop::instance()->runFrame();
    // The observer placed the eye: 100 m up, looking down.
    EXPECT_NEAR(m_channel->getViewMatrix().getTranslate()[2], 100.0, 1e-9);
    float clear[4], sky[4];
    m_channel->getClearColor(&clear[0], &clear[1], &clear[2], &clear[3]);
    m_env->getSkyColor(&sky[0], &sky[1], &sky[2], &sky[3]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(clear[k], sky[k]);
    const tdImage noon = readImage();
    EXPECT_NEAR(channelOf(pixel(noon, kSize / 2, kSize / 2), 1), 0.5 * 1.1 * 255.0, 14.0);

    m_env->setTimeOfDay(0.0);
    taFrameLoop::instance()->runFrame();
    const tdImage midnight = readImage();
    EXPECT_LT(pixel(midnight, kSize / 2, kSize / 2).g, 0.4 * pixel(noon, kSize / 2, kSize / 2).g);
    if (HasFailure()) {
        saveImage(noon, "noon");
        saveImage(midnight, "midnight");
    }

    // The observer moves the eye again in the next frame.
    m_observer->setPosition(0.0, 0.0, 50.0);
    taFrameLoop::instance()->runFrame();
    EXPECT_NEAR(m_channel->getViewMatrix().getTranslate()[2], 50.0, 1e-9);
}

}  // namespace
