// A cloud layer drawn over the scene: translucent in its colour and opacity,
// darkening with the sky, and fogged by the channel's fog.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

namespace {

constexpr int kSize = 64;

// An eye 200 m up looking straight down through a red cloud layer at 100 m
// onto an unlit green ground.
class taEnvCloudLayerGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new tgWindow;
        window->setSize(kSize, kSize);
        ASSERT_EQ(window->open(), 1);
        channel = new tgChannel;
        window->addChannel(channel);
        channel->setFieldOfView(60.0, 0.0);
        channel->setNearFar(1.0, 1000.0);
        scene = new taScene;
        channel->setScene(scene);
        observer = new taObserver;
        observer->addChannel(channel);
        observer->setPosition(0.0, 0.0, 200.0);
        observer->setOrientation(0.0, -90.0, 0.0);
        env->addEffect(sun);
        env->addEffect(cloud);
        env->setTimeOfDay(12.0);
        observer->addAttachment(env);

        tbRefPtr<tgGeometry> ground = tgGeometry::create();
        ground->setVertices({{-500, -500, 0}, {500, -500, 0}, {500, 500, 0}, {-500, 500, 0}});
        std::vector<float> colors;
        for (int i = 0; i < 4; ++i) colors.insert(colors.end(), {0.0f, 1.0f, 0.0f, 1.0f});
        ground->setColors(colors);
        ground->setIndices({0, 1, 2, 0, 2, 3});
        scene->addChild(ground, -1, 0xFFFFFFFFu);

        cloud->setAltitude(100.0);
        cloud->setExtent(1000.0);
        cloud->setColor(1.0f, 0.0f, 0.0f);
        scene->addChild(cloud->getGeometry(), -1, 0xFFFFFFFFu);
    }

    void TearDown() override {
        if (window && window->isOpen() && window->makeCurrent()) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        if (channel) channel->setScene(nullptr);
    }

    // One frame; returns the centre pixel (kept as an image on failure).
    std::vector<int> drawCentre(const char* name) {
        observer->updateChannels();
        env->applyToChannel(channel);
        tgCloneGraph::instance()->process();
        channel->cull();
        EXPECT_TRUE(window->makeCurrent());
        env->applyLighting(channel);
        channel->draw(window->getDrawContext());
        channel->recycle();
        window->swapBuffers();
        tdImage image;
        EXPECT_TRUE(window->readPixels(image));
        const unsigned char* p = image.row(kSize / 2) + std::size_t(kSize / 2) * std::size_t(image.channels);
        lastImage = image;
        lastName = name;
        return {p[0], p[1], p[2]};
    }

    void keepImageOnFailure() {
        const char* folder = std::getenv("TALIGHTLOBE_TEST_OUTPUT");
        if (!HasFailure() || !folder) return;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        std::string error;
        const std::string file = std::string(folder) + "/taEnvCloudLayerGLTest_" + lastName + ".png";
        if (tdu::writePNG(file.c_str(), lastImage, error)) std::printf("image kept: %s\n", file.c_str());
    }

    tbRefPtr<tgWindow> window;
    tbRefPtr<tgChannel> channel;
    tbRefPtr<taScene> scene;
    tbRefPtr<taObserver> observer;
    tbRefPtr<taEnv> env = new taEnv;
    tbRefPtr<taEnvSun> sun = new taEnvSun;
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    tdImage lastImage;
    std::string lastName;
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
    const std::vector<int> p = drawCentre(GetParam().name);
    // The sheet is lit by the noon sun: red at 1.1 of its colour, saturated;
    // the ground below is unlit green.
    EXPECT_NEAR(p[0], opacity * 255.0f, 4.0f);
    EXPECT_NEAR(p[1], (1.0f - opacity) * 255.0f, 4.0f);
    EXPECT_LE(p[2], 2);
    keepImageOnFailure();
}

const OpacityCase kOpacities[] = {{"Clear", 0.0f}, {"Thin", 0.25f}, {"Half", 0.5f}, {"Solid", 1.0f}};

INSTANTIATE_TEST_SUITE_P(Opacities, taEnvCloudLayerOpacityGLTest, ::testing::ValuesIn(kOpacities),
                         [](const ::testing::TestParamInfo<OpacityCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(taEnvCloudLayerGLTest, LayerDarkensWithTheSky) {
    cloud->setOpacity(1.0f);
    env->setTimeOfDay(0.0);  // no moon: the sun alone, far below the horizon
    const std::vector<int> p = drawCentre("Night");
    // Only starlight: about a ninth of the day's light on the host's
    // logarithmic display (eight of its nine decades below full day).
    EXPECT_LE(p[0], 32);
    keepImageOnFailure();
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
    const std::vector<int> p = drawCentre("Fogged");
    EXPECT_LE(p[0], 3);
    EXPECT_GE(p[2], 250);
    keepImageOnFailure();
}

}  // namespace
