// The environment's lighting in a real OpenGL context: GL_LIGHT0 from the sun
// or the moon, and what it does to a lit ground seen through a channel.
#include <GL/gl.h>
#include <gtest/gtest.h>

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
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgWindow.h"
#include "support/LightSceneFixture.h"

namespace {

constexpr int kSize = 64;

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
};

TEST_F(taEnvGLTest, Light0TakesTheBrighterLight) {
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
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        m_env->applyLighting();
        float ambient[4], diffuse[4], specular[4], position[4], global[4];
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glGetLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global);
        float r, g, b;
        c.light->getColor(&r, &g, &b);
        const float a = c.light->getAmbientLight(nullptr), d = c.light->getDiffuseLight(nullptr);
        EXPECT_NEAR(ambient[0], a * r, 1e-6f) << c.hours;
        EXPECT_NEAR(ambient[2], a * b, 1e-6f) << c.hours;
        EXPECT_NEAR(diffuse[1], d * g, 1e-6f) << c.hours;
        EXPECT_EQ(specular[0], 0.0f);
        const tbVec3<float> direction = c.light->getDirection();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(position[k], direction[k], 1e-6f) << c.hours;
        EXPECT_EQ(position[3], 0.0f);  // directional
        for (int k = 0; k < 3; ++k) EXPECT_EQ(global[k], 0.0f);
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    }
    // GL_LIGHT7 belongs to the light map.
    float light7[4];
    glGetLightfv(GL_LIGHT7, GL_AMBIENT, light7);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(light7[k], marker[k]);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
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
    tbRefPtr<taEnv> bare = new taEnv;
    ASSERT_TRUE(window()->makeCurrent());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    bare->applyLighting();
    float ambient[4], position[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_NEAR(ambient[0], 0.9f, 1e-6f);
    EXPECT_NEAR(position[2], 1.0f, 1e-6f);
}

TEST_F(taEnvGLTest, GroundIsBrightAtNoonAndDarkAtMidnight) {
    addGround(-200.0f, 200.0f, tbVec3<float>(0.0f, 0.0f, 1.0f), 0.5f);
    m_env->setTimeOfDay(12.0);
    const tdImage noon = drawFrameInStages();
    m_env->setTimeOfDay(0.0);
    const tdImage midnight = drawFrameInStages();
    const GLPixel day = pixel(noon, kSize / 2, kSize / 2);
    const GLPixel night = pixel(midnight, kSize / 2, kSize / 2);
    // Noon: 0.5 x (0.9 ambient + 0.8 x sin 60 diffuse) of the sun's colour.
    EXPECT_NEAR(day.r, 0.5 * (0.9 + 0.8 * 0.866) * 255.0, 6.0);
    // Midnight: a full moon's few hundredths.
    EXPECT_LT(night.r, 12);
    EXPECT_LT(night.b, 12);
    if (HasFailure()) saveImage(noon, "noon");  // the fixture keeps the last, midnight
}

TEST_F(taEnvGLTest, MorningSunLightsSlopesFacingEast) {
    // Left of the image is west, right is east (the eye looks down with
    // north up). Both halves slope; only the east-facing one sees the sun.
    addGround(-200.0f, -2.0f, tbVec3<float>(-1.0f, 0.0f, 1.0f), 0.3f);
    addGround(2.0f, 200.0f, tbVec3<float>(1.0f, 0.0f, 1.0f), 0.3f);
    m_env->setTimeOfDay(8.0);
    const tdImage image = drawFrameInStages();
    const GLPixel west = pixel(image, kSize / 4, kSize / 2);
    const GLPixel east = pixel(image, 3 * kSize / 4, kSize / 2);
    // East slope: 0.3 x (0.9 + 0.8 x 0.884); west slope: ambient only.
    EXPECT_NEAR(east.g, 0.3 * 0.96 * (0.9 + 0.8 * 0.884) * 255.0, 6.0);
    EXPECT_NEAR(west.g, 0.3 * 0.96 * 0.9 * 255.0, 6.0);
}

TEST_F(taEnvGLTest, ClearColourIsTheSkyOfTheTimeOfDay) {
    m_env->setTimeOfDay(12.0);
    const tdImage image = drawFrameInStages();  // nothing in the scene: only the clear
    float sky[4];
    m_env->getSkyColor(&sky[0], &sky[1], &sky[2], &sky[3]);
    const GLPixel p = pixel(image, 5, 5);
    EXPECT_NEAR(p.r, sky[0] * 255.0f, 1.5f);
    EXPECT_NEAR(p.g, sky[1] * 255.0f, 1.5f);
    EXPECT_NEAR(p.b, sky[2] * 255.0f, 1.5f);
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
    EXPECT_NEAR(pixel(noon, kSize / 2, kSize / 2).r, 0.5 * (0.9 + 0.8 * 0.866) * 255.0, 6.0);

    m_env->setTimeOfDay(0.0);
    taFrameLoop::instance()->runFrame();
    const tdImage midnight = readImage();
    EXPECT_LT(pixel(midnight, kSize / 2, kSize / 2).r, 12);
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
