// The module's life in one process as a host application may lead it: shut
// down and started again, and shut down (or unconfigured) while lobes stay in
// the scene and frames go on. Each case renders through the host's frame loop
// and reads the image back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taModule.h"
#include "host/render/tdFog.h"
#include "host/scene/tgChannelProxy.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgServiceMgr.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "support/LightSceneFixture.h"
#include "support/NotifyCapture.h"

namespace {

const float kFogColor[4] = {0.4f, 0.5f, 0.6f, 1.0f};

class LifecycleGL : public LightSceneFixture {
protected:
    void SetUp() override {
        LightSceneFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A quarter of daylight, the moon down: the ground is darkened where
        // no lobe falls, and the scene fog is tinted between the passes.
        m_env->setTimeOfDay(12.0);
        findEffect<taEnvSun>()->setMaxAmbient(0.25f);
        findEffect<taEnvMoon>()->setMaxAmbient(0.0f);
        m_env->setFogEnable(true);
        m_env->getFog()->setColor(kFogColor[0], kFogColor[1], kFogColor[2], kFogColor[3]);
    }
    template <class T>
    T* findEffect() const {
        for (auto it = m_env->begin_envfx(); it != m_env->end_envfx(); ++it)
            if ((*it)->getClassType() == T::getStaticClassType()) return static_cast<T*>(*it);
        return nullptr;
    }
    // One lobe straight down onto the ground beside the middle of the view.
    taLightLobe* addBeam() { return addLobe("beam", 20, 10, 40, 0, -90, 0); }
    // The fog colour is the scene's again after every frame.
    void expectFogUntinted() {
        float rgba[4] = {};
        m_env->getFog()->getColor(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rgba[i], kFogColor[i]) << "fog component " << i;
    }
    // Bins of the channel proxy with that name.
    static int binsNamed(const char* name) {
        tgChannelProxy* proxy = tgServiceMgr::getDefault()->getChannelProxy();
        int count = 0;
        for (int id = 0; id < proxy->getNumBins(); ++id)
            if (std::strcmp(proxy->getBinInfo(id)->name.c_str(), name) == 0) ++count;
        return count;
    }
    // The brightness of the ground at a world point away from the beam.
    double groundAt(const tdImage& image, double x, double y) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0, &column, &row));
        return brightness(image, int(column), int(row));
    }
};

// Shut down and started again, the module draws exactly what its first
// start drew: one pair of bins, the map multiplied in once, the fog put back
// untinted every frame.
TEST_F(LifecycleGL, ARestartRendersExactlyWhatTheFirstStartRendered) {
    taLightLobe* first = addBeam();
    configure();
    runFrames(6);
    const tdImage firstImage = readImage();
    expectFogUntinted();
    const double plainGround = groundAt(firstImage, -40, -40);

    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(::testing::Message() << "start " << start);
        m_module->unconfigure();
        m_module->shutdown();
        m_scene->removeChild(first, tgNode::CHILD_MASK_DEFAULT);
        tgCloneGraph::instance()->process();
        ASSERT_EQ(m_module->initialize(0, nullptr), 1);
        first = addBeam();
        configure();
        runFrames(6);
        const tdImage image = readImage();
        EXPECT_EQ(binsNamed("taLightMap Create Channel Bin"), 1);
        EXPECT_EQ(binsNamed("taLightMap Render Channel Bin"), 1);
        expectFogUntinted();
        EXPECT_NEAR(groundAt(image, -40, -40), plainGround, 1.0) << "the map was multiplied in more than once";
        const int worst = worstDifference(image, firstImage);
        if (worst > 0) saveImage(image, "restart");
        EXPECT_EQ(worst, 0);
    }
}

// What a host application may do at its end, in the orders it may choose.
// Lobes stay in the scene throughout, and frames run after each step: none
// of it may crash or read freed memory (the sanitizer build checks), and once
// the module is shut down the host draws the scene as it would without it.
enum class Step { SHUTDOWN, UNCONFIGURE, CONFIGURE, RELEASE_ALL, FRAMES };

struct ShutdownOrder {
    const char* name;
    Step steps[4];
    int count;
};

void PrintTo(const ShutdownOrder& order, std::ostream* os) { *os << order.name; }

class ShutdownOrderGL : public LifecycleGL, public ::testing::WithParamInterface<ShutdownOrder> {};

TEST_P(ShutdownOrderGL, FramesAfterEachStepDrawSoundly) {
    const ShutdownOrder& order = GetParam();
    // The image without the module: frames before configure build no map.
    addBeam();
    addLobe("second", -20, -10, 40, 0, -90, 0);
    runFrames(2);
    const tdImage withoutModule = readImage();
    configure();
    runFrames(6);
    const tdImage lit = readImage();
    ASSERT_GT(worstDifference(lit, withoutModule), 40) << "the light map did not light the scene";

    taModule::addModule(m_module.get());
    bool shutDown = false, unconfigured = false;
    for (int i = 0; i < order.count; ++i) {
        switch (order.steps[i]) {
            case Step::SHUTDOWN:
                m_module->shutdown();
                shutDown = true;
                EXPECT_FALSE(m_module->isConfigured());
                EXPECT_EQ(taLightMap::getStaticClassType(), nullptr);
                break;
            case Step::UNCONFIGURE:
                m_module->unconfigure();
                unconfigured = true;
                EXPECT_FALSE(m_module->isConfigured());
                break;
            case Step::CONFIGURE: {
                NotifyCapture capture(5);
                m_module->preConfigure();
                m_module->configure();
                EXPECT_FALSE(m_module->isConfigured());
                EXPECT_EQ(capture.countContaining("the module's classes are not initialized", 5), 2);
                break;
            }
            case Step::RELEASE_ALL:
                // The application's last step: the loaded-module list held
                // the module's only reference.
                m_module.reset();
                taModule::releaseAll();
                EXPECT_EQ(taModule::find("talightlobe"), nullptr);
                break;
            case Step::FRAMES:
                runFrames(3);
                break;
        }
    }
    runFrames(3);
    const tdImage after = readImage();
    if (shutDown) {
        EXPECT_EQ(taLightMap::getStaticClassType(), nullptr);
        const int worst = worstDifference(after, withoutModule);
        if (worst > 0) saveImage(after, "after");
        EXPECT_EQ(worst, 0) << "the module still draws after its shutdown";
        expectFogUntinted();
        // The module starts again as it first did: nothing of the first
        // start (no light map made after the shutdown) is found again.
        m_module = talightlobeInitialize();
        ASSERT_TRUE(m_module);
        ASSERT_EQ(m_module->initialize(0, nullptr), 1);
        EXPECT_EQ(taLightMap::size(), 1u);
        configure();
        EXPECT_TRUE(taLightMap::instance()->isConfigured());
        EXPECT_EQ(taLightMap::instance()->getNumChannels(), 1u);
        runFrames(2);
        EXPECT_EQ(binsNamed("taLightMap Create Channel Bin"), 1);
        expectFogUntinted();
    } else if (unconfigured) {
        // No update any more: the map of the last update stays as it was.
        EXPECT_EQ(worstDifference(after, lit), 0);
        expectFogUntinted();
    }
    // The fixture lets the lobes go last, after the module.
}

const ShutdownOrder kShutdownOrders[] = {
    {"FramesAfterShutdown", {Step::UNCONFIGURE, Step::SHUTDOWN, Step::FRAMES}, 3},
    {"ShutdownBeforeUnconfigure", {Step::SHUTDOWN, Step::FRAMES, Step::UNCONFIGURE, Step::FRAMES}, 4},
    {"FramesAfterUnconfigure", {Step::UNCONFIGURE, Step::FRAMES}, 2},
    {"ReleaseAllWithLobesAlive", {Step::UNCONFIGURE, Step::SHUTDOWN, Step::RELEASE_ALL, Step::FRAMES}, 4},
    {"ShutdownAndReleaseAllWhileConfigured", {Step::SHUTDOWN, Step::RELEASE_ALL, Step::FRAMES}, 3},
    {"ConfigureAfterShutdown", {Step::SHUTDOWN, Step::FRAMES, Step::CONFIGURE, Step::FRAMES}, 4},
};
INSTANTIATE_TEST_SUITE_P(Orders, ShutdownOrderGL, ::testing::ValuesIn(kShutdownOrders),
                         [](const ::testing::TestParamInfo<ShutdownOrder>& info) { return info.param.name; });

}  // namespace
