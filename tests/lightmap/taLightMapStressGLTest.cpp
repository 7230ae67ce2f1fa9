// A thousand pipelined frames over two windows while the application keeps
// changing what they show: lobes added, removed, switched and retextured,
// channels joining and leaving a window and the light map, a third window
// opened and released, the lobe control switched, the module unconfigured
// and configured again. Then the scene settles on two known beams and each
// window's picture is checked: the beams light the ground where they point,
// the night stays dark elsewhere, and a single-threaded frame of the settled
// scene draws the very same images. Run under ThreadSanitizer and
// AddressSanitizer it finds the races and the lifetimes such churn gets wrong
// (a few seconds; about fifteen under ThreadSanitizer).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taChannel.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"

namespace {

constexpr int CHURN_FRAMES = 1000;

// A small deterministic generator, so that every run makes the same changes.
class Dice {
public:
    int roll(int sides) {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return int((m_state >> 33) % std::uint64_t(sides));
    }

private:
    std::uint64_t m_state = 12345;
};

class LightMapStressGL : public LightSceneFixture {
protected:
    LightMapStressGL() : LightSceneFixture(options()) {}
    static Options options() {
        Options o;
        o.width = o.height = 128;
        return o;
    }
    void SetUp() override {
        LightSceneFixture::SetUp();
        if (HasFatalFailure()) return;
        // Fog and a cloud layer: the passes tint the fog, and the light map
        // hands the clouds a fog of its channel's every frame.
        m_env->setFogEnable(true);
        m_env->setVisibility(3000.0);
        clouds = new taEnvCloudLayer;
        clouds->setAltitude(60.0);
        m_env->addEffect(clouds.get());
        m_scene->addChild(clouds->getGeometry(), -1, tgNode::CHILD_MASK_DEFAULT);
        // The second window looks at the same ground from the side.
        second = new tgWindow;
        second->setName("second");
        second->setSize(128, 128);
        // As lobeview's pipelined windows: on a pipe of its own where there is one.
        second->setPipe(tdWindow::PIPE_SPREAD);
        ASSERT_EQ(second->open(), 1);
        secondChannel = new taChannel;
        secondChannel->setName("side");
        secondChannel->setFieldOfView(60, 60);
        secondChannel->setNearFar(1, 2000);
        secondChannel->setScene(m_scene.get());
        second->addChannel(secondChannel.get());
        sideEye = new taObserver;
        sideEye->setPosition(0, -120, 60);
        sideEye->setOrientation(0, -25, 0);
        sideEye->addChannel(secondChannel.get());
        sideEye->addAttachment(m_env.get());
    }
    void TearDown() override {
        loop()->stop();
        loop()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
        for (tbRefPtr<taLightLobe>& lobe : lobes) m_scene->removeChild(lobe.get(), tgNode::CHILD_MASK_DEFAULT);
        lobes.clear();
        if (clouds) {
            m_scene->removeChild(clouds->getGeometry(), tgNode::CHILD_MASK_DEFAULT);
            m_env->removeEffect(clouds.get());
        }
        if (secondChannel) secondChannel->setScene(nullptr);
        if (extraChannel) extraChannel->setScene(nullptr);
        if (thirdChannel) thirdChannel->setScene(nullptr);
        LightSceneFixture::TearDown();
        sideEye.reset();
        secondChannel.reset();
        second.reset();
        extraChannel.reset();
        thirdChannel.reset();
        third.reset();
        clouds.reset();
    }
    static taFrameLoop* loop() { return taFrameLoop::instance(); }

    void addRandomLobe() {
        tbRefPtr<taLightLobe> lobe =
            addLobe("", double(dice.roll(160) - 80), double(dice.roll(160) - 80), double(20 + dice.roll(30)),
                    double(dice.roll(360)), double(-60 - dice.roll(30)), 0.0);
        lobe->setSpreadAngle(float(20 + dice.roll(30)));
        lobe->setBrightness(1.5f);
        lobe->setFadeRange(200.0f);
        lobe->preConfigure();
        lobes.push_back(lobe);
    }
    void removeLobe(std::size_t index) {
        m_scene->removeChild(lobes[index].get(), tgNode::CHILD_MASK_DEFAULT);
        lobes.erase(lobes.begin() + std::ptrdiff_t(index));
    }

    // One frame's changes, made in the application stage's place: between
    // two calls of runFrame, with earlier frames still in flight.
    void churn(int i) {
        if (i % 3 == 0 && lobes.size() < 24) addRandomLobe();
        if (i % 5 == 0 && lobes.size() > 2) removeLobe(std::size_t(dice.roll(int(lobes.size()))));
        if (i % 4 == 0 && !lobes.empty()) {
            taLightLobe* lobe = lobes[std::size_t(dice.roll(int(lobes.size())))].get();
            lobe->setEnable(!lobe->getEnable());
        }
        if (i % 7 == 0 && !lobes.empty()) {
            taLightLobe* lobe = lobes[std::size_t(dice.roll(int(lobes.size())))].get();
            const unsigned int sizes[3] = {32, 64, 128};
            if (dice.roll(2) == 0)
                lobe->setTextureSize(sizes[dice.roll(3)]);
            else
                lobe->setFalloff(taLightLobe::Falloff(1 + dice.roll(3)));
        }
        if (i % 11 == 0 && !lobes.empty()) lobes[std::size_t(dice.roll(int(lobes.size())))]->setColor(1.0f, 0.8f, 0.5f);
        // A channel joins the first window (and the light map) and leaves again.
        if (i % 50 == 10) {
            extraChannel = new taChannel;
            extraChannel->setFieldOfView(40, 40);
            extraChannel->setNearFar(1, 2000);
            extraChannel->setDrawArea(0.5, 1.0, 0.5, 1.0);
            extraChannel->setScene(m_scene.get());
            sceneWindow()->addChannel(extraChannel.get());
            m_observer->addChannel(extraChannel.get());
            taLightMap::instance()->addChannel(extraChannel.get());
        }
        if (i % 50 == 35 && extraChannel) {
            taLightMap::instance()->removeChannel(extraChannel.get());
            m_observer->removeChannel(extraChannel.get());
            sceneWindow()->removeChannel(extraChannel.get());
            extraChannel->setScene(nullptr);
            extraChannel.reset();
        }
        // The side channel leaves the light map for a while.
        if (i % 90 == 40) taLightMap::instance()->removeChannel(secondChannel.get());
        if (i % 90 == 70) taLightMap::instance()->addChannel(secondChannel.get());
        // A third window is opened, drawn for a while and released.
        if (i % 120 == 20) {
            third = new tgWindow;
            third->setSize(64, 64);
            third->setPipe(tdWindow::PIPE_SPREAD);
            ASSERT_EQ(third->open(), 1);
            thirdChannel = new taChannel;
            thirdChannel->setFieldOfView(60, 60);
            thirdChannel->setNearFar(1, 2000);
            thirdChannel->setScene(m_scene.get());
            third->addChannel(thirdChannel.get());
            sideEye->addChannel(thirdChannel.get());
            taLightMap::instance()->addChannel(thirdChannel.get());
        }
        if (i % 120 == 80 && third) {
            taLightMap::instance()->removeChannel(thirdChannel.get());
            sideEye->removeChannel(thirdChannel.get());
            thirdChannel->setScene(nullptr);
            thirdChannel.reset();
            third.reset();
        }
        // The control, and the module's configuration.
        if (i % 100 == 60) taLightLobeControl::instance()->setEnable(false);
        if (i % 100 == 70) taLightLobeControl::instance()->setEnable(true);
        if (i % 150 == 100) m_module->unconfigure();
        if (i % 150 == 110) m_module->configure();
    }

    Dice dice;
    std::vector<tbRefPtr<taLightLobe>> lobes;
    tbRefPtr<taEnvCloudLayer> clouds;
    tbRefPtr<tgWindow> second, third;
    tbRefPtr<taChannel> secondChannel, extraChannel, thirdChannel;
    tbRefPtr<taObserver> sideEye;
};

TEST_F(LightMapStressGL, AThousandPipelinedFramesOfChurnEndInTheRightPictures) {
    for (int i = 0; i < 8; ++i) addRandomLobe();
    configure();
    taLightMap::instance()->addChannel(secondChannel.get());
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    for (int i = 0; i < CHURN_FRAMES; ++i) {
        churn(i);
        loop()->runFrame();
    }
    EXPECT_GE(loop()->getNumThreads(), 4);

    // Settle: two known beams, everything else gone, the control on.
    while (!lobes.empty()) removeLobe(lobes.size() - 1);
    if (third) {
        taLightMap::instance()->removeChannel(thirdChannel.get());
        sideEye->removeChannel(thirdChannel.get());
        thirdChannel->setScene(nullptr);
        thirdChannel.reset();
        third.reset();
    }
    taLightLobeControl::instance()->setEnable(true);
    m_module->configure();
    taLightMap::instance()->addChannel(secondChannel.get());
    for (const double x : {-30.0, 30.0}) {
        tbRefPtr<taLightLobe> lobe = addLobe("settled", x, 0, 40, 0, -90, 0);
        lobe->setSpreadAngle(40.0f);
        lobe->setBrightness(2.0f);
        lobe->preConfigure();
        lobes.push_back(lobe);
    }
    for (int i = 0; i < 8; ++i) {
        loop()->runFrame();
        taIsectorService::waitIdleAll();
    }
    loop()->stop();
    const tdImage top = readImage();
    tdImage side;
    ASSERT_TRUE(second->readPixels(side));

    // The top view: both pools lit, the ground between and beyond them dark
    // (the fogged night: a dim grey-green).
    double column = 0, row = 0;
    ASSERT_TRUE(project(0, 40, 0, &column, &row));
    const double night = brightness(top, int(column), int(row));
    EXPECT_LT(night, 50.0) << "the night between the beams";
    for (const double x : {-30.0, 30.0}) {
        ASSERT_TRUE(project(x, 0, 0, &column, &row));
        EXPECT_GT(brightness(top, int(column), int(row)), 2.5 * night) << "the beam at x = " << x;
    }

    // A single-threaded frame of the settled scene draws the same pictures.
    loop()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
    loop()->runFrame();
    taIsectorService::waitIdleAll();
    const tdImage topSingle = readImage();
    tdImage sideSingle;
    ASSERT_TRUE(second->readPixels(sideSingle));
    EXPECT_EQ(worstDifference(top, topSingle), 0);
    EXPECT_EQ(worstDifference(side, sideSingle), 0);
    // The side view shows the two pools too: brighter than its dark ground.
    double brightest = 0.0, darkest = 255.0;
    for (int y = 0; y < side.height; y += 4)
        for (int x = 0; x < side.width; x += 4) {
            const double b = brightness(side, x, y);
            brightest = std::max(brightest, b);
            darkest = std::min(darkest, b);
        }
    EXPECT_GT(brightest - darkest, 60.0);
}

}  // namespace
