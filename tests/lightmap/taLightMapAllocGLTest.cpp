// Once warm, a frame allocates nothing in the module's per-frame update and
// in the cull stage that files the lobes' records. This program replaces the
// allocator to count the allocations the test's own thread makes (the
// intersection worker allocates on its own schedule, outside the paths
// measured here), so it holds only this subject.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "control/taLightLobeControl.h"
#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/app/taObserver.h"
#include "host/app/taPositionable.h"
#include "host/base/tbNotify.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgThread.h"
#include "lightmap/taLightMap.h"
#include "support/AllocationCounter.h"
#include "support/LightSceneFixture.h"

namespace {

class LightMapAllocGL : public LightSceneFixture {
protected:
    // One frame with the stages of the host's frame loop, counting the
    // light map's update and the channel's cull.
    void frame(bool count) {
        const int number = ++m_frame;
        tgThread::setFrameNumber(number);
        taPositionable::stepAll(1.0 / 60.0);
        taObserver::updateAllChannels();
        taEnv::applyToAllChannels();
        taIsectorService::frameBeginAll();
        if (count) allocationcount::start();
        taLightMap::instance()->update(number);
        if (count) m_allocations += allocationcount::stop();
        tgCloneGraph::instance()->process();
        if (count) allocationcount::start();
        m_channel->cull();
        if (count) m_allocations += allocationcount::stop();
        window()->makeCurrent();
        // The draw calls OpenGL, whose driver allocates with malloc as it
        // pleases: count only operator new there.
        if (count)
            allocationcount::start(allocationcount::Threads::CALLING_THREAD, allocationcount::Kind::OPERATOR_NEW);
        m_channel->draw(window()->getDrawContext());
        if (count) m_drawAllocations += allocationcount::stop();
        m_channel->recycle();
        window()->swapBuffers();
    }
    int m_frame = 0;
    long m_allocations = 0;
    long m_drawAllocations = 0;
};

struct AllocCase {
    const char* name;
    int maxLobes;  // the lobe budget; negative none
};
void PrintTo(const AllocCase& c, std::ostream* os) { *os << c.name; }

class LightMapAllocCaseGL : public LightMapAllocGL, public ::testing::WithParamInterface<AllocCase> {
protected:
    void TearDown() override {
        taLightMap::instance()->setMaxLobes(-1);
        LightMapAllocGL::TearDown();
    }
};

TEST_P(LightMapAllocCaseGL, AWarmFrameAllocatesNothingInTheUpdateTheCullOrTheBatchedCreationPass) {
    // With a budget, lobes that sweep past each other enter and leave it and fade.
    taLightMap::instance()->setMaxLobes(GetParam().maxLobes);
    // A night with a moving scene: lobes that sweep over the ground (with two
    // textures, so the creation pass draws two groups), an ambient light that
    // changes every frame, a cloud layer that gets the channel's fog, and
    // self-lit geometry copied into the render bin.
    taLightLobe* lobes[8];
    for (int i = 0; i < 8; ++i) {
        lobes[i] = addLobe("beam", -35.0 + 10.0 * i, 0, 40, 0, -80, 0);
        lobes[i]->setFalloff(i % 3 ? taLightLobe::FALLOFF_SQUARED : taLightLobe::FALLOFF_LINEAR);
    }
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    m_env->addEffect(cloud.get());
    const float white[4] = {1, 1, 1, 1};
    tgGeometry* lamp = tgShapes::makeBox({0, -30, 2}, {4, 4, 4}, white);
    tbRefPtr<tdState> lampState = new tdState;
    lampState->setSelfLit(true);
    lamp->setState(lampState.get());
    m_scene->addChild(lamp, -1, tgNode::CHILD_MASK_DEFAULT);
    taEnvSun* sun = nullptr;
    for (auto it = m_env->begin_envfx(); it != m_env->end_envfx(); ++it)
        if ((*it)->getClassType() == taEnvSun::getStaticClassType()) sun = static_cast<taEnvSun*>(*it);
    ASSERT_NE(sun, nullptr);
    m_env->setTimeOfDay(12.0);
    configure();
    taFrameLoop::instance();  // installs the environments' lighting for the draw

    auto move = [&](int n) {
        for (int i = 0; i < 8; ++i) {
            lobes[i]->setRotate(double(n % 40), -80, 0, false);
            // Brightnesses that take turns being the best.
            lobes[i]->setBrightness(0.5f + 0.4f * float(std::sin(0.3 * n + i)));
        }
        sun->setMaxAmbient(0.05f + 0.01f * float(n % 20));
    };
    for (int n = 0; n < 30; ++n) {
        move(n);
        frame(false);
    }
    ASSERT_GT(lobes[0]->getVertIntensities()[5], 0.0f) << "the lobes never found the ground";
    ASSERT_TRUE(taLightMap::getMapBuilt(m_channel.get()));

    m_allocations = 0;
    m_drawAllocations = 0;
    for (int n = 0; n < 100; ++n) {
        move(n);
        frame(true);
    }
    EXPECT_EQ(m_allocations, 0);
    EXPECT_EQ(m_drawAllocations, 0);
    EXPECT_TRUE(taLightMap::getMapBuilt(m_channel.get()));
}

const AllocCase kAllocCases[] = {{"NoBudget", -1}, {"BudgetOfFive", 5}};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapAllocCaseGL, ::testing::ValuesIn(kAllocCases),
                         [](const ::testing::TestParamInfo<AllocCase>& info) { return info.param.name; });

}  // namespace
