// A cloud layer drawn over the scene: translucent in its colour and opacity,
// darkening with the sky, and fogged by the channel's fog.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvSun.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/render/tdFog.h"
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

LightSceneFixture::Options eyeAboveTheClouds() {
    LightSceneFixture::Options options = LightSceneFixture::Options::hostOnly(kSize);
    options.eyeHeight = 200.0;
    return options;
}

// An eye 200 m up looking straight down through a red cloud layer at 100 m
// onto an unlit green ground, under the sun alone (fog as the environment
// starts: on).
class taEnvCloudLayerGLTest : public LightSceneFixture {
protected:
    taEnvCloudLayerGLTest() : LightSceneFixture(eyeAboveTheClouds()) {}
    void SetUp() override {
        LightSceneFixture::SetUp();
        if (HasFatalFailure()) return;
        m_env->removeEffect(m_moon.get());
        m_env->addEffect(cloud.get());
        m_env->setFogEnable(true);
        m_env->setTimeOfDay(12.0);

        tbRefPtr<tgGeometry> ground = tgGeometry::create();
        ground->setVertices({{-500, -500, 0}, {500, -500, 0}, {500, 500, 0}, {-500, 500, 0}});
        std::vector<float> colors;
        for (int i = 0; i < 4; ++i) colors.insert(colors.end(), {0.0f, 1.0f, 0.0f, 1.0f});
        ground->setColors(colors);
        ground->setIndices({0, 1, 2, 0, 2, 3});
        m_scene->addChild(ground, -1, 0xFFFFFFFFu);

        cloud->setAltitude(100.0);
        cloud->setExtent(1000.0);
        cloud->setColor(1.0f, 0.0f, 0.0f);
        m_scene->addChild(cloud->getGeometry(), -1, 0xFFFFFFFFu);
    }

    // One frame; returns the centre pixel (the fixture keeps the image of a
    // failed test).
    GLPixel drawCentre() { return pixel(drawFrameInStages(), kSize / 2, kSize / 2); }

    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
};

struct OpacityCase {
    const char* name;
    float opacity;
};

void PrintTo(const OpacityCase& c, std::ostream* os) { *os << c.name; }

class taEnvCloudLayerOpacityGLTest : public taEnvCloudLayerGLTest, public ::testing::WithParamInterface<OpacityCase> {};

TEST_P(taEnvCloudLayerOpacityGLTest, LayerBlendsOverTheGroundByItsOpacity) {
    const float opacity = GetParam().opacity;
    cloud->setOpacity(opacity);
    const GLPixel p = drawCentre();
    // The sheet is lit by the noon sun: red at 1.1 of its colour, saturated;
    // the ground below is unlit green.
    EXPECT_NEAR(p.r, opacity * 255.0f, 4.0f);
    EXPECT_NEAR(p.g, (1.0f - opacity) * 255.0f, 4.0f);
    EXPECT_LE(p.b, 2);
}

const OpacityCase kOpacities[] = {{"Clear", 0.0f}, {"Thin", 0.25f}, {"Half", 0.5f}, {"Solid", 1.0f}};

INSTANTIATE_TEST_SUITE_P(Opacities, taEnvCloudLayerOpacityGLTest, ::testing::ValuesIn(kOpacities),
                         [](const ::testing::TestParamInfo<OpacityCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(taEnvCloudLayerGLTest, LayerDarkensWithTheSky) {
    cloud->setOpacity(1.0f);
    m_env->setTimeOfDay(0.0);  // no moon: the sun alone, far below the horizon
    // Only starlight: about a ninth of the day's light on the host's
    // logarithmic display (eight of its nine decades below full day).
    EXPECT_LE(drawCentre().r, 32);
}

TEST_F(taEnvCloudLayerGLTest, ChannelFogSetOnTheLayerCoversIt) {
    // What the light map does: the layer takes a fog element of its own and
    // stops writing depth. A dense grey fog hides the layer at 100 m.
    cloud->setOpacity(1.0f);
    tbRefPtr<tdFog> fog = new tdFog;
    fog->setType(tdFog::TYPE_EXP2);
    fog->setDensity(0.1f);
    fog->setColor(0.0f, 0.0f, 1.0f, 1.0f);
    tdFog::Element fogElement;
    fogElement.on = true;
    fogElement.fog = fog.get();
    tdDepthWrite::Element noDepthWrite;
    noDepthWrite.on = false;
    cloud->getState(0)->setElement(tdFog::Element::Id, &fogElement);
    cloud->getState(0)->setElement(tdDepthWrite::Element::Id, &noDepthWrite);
    const GLPixel p = drawCentre();
    EXPECT_LE(p.r, 3);
    EXPECT_GE(p.b, 250);
}

}  // namespace
