// Once warm, a pipelined frame allocates nothing on any of its threads: the
// application stage with the light map's update, the sync point, the
// channel's cull thread filing the lobes' records, and the window's draw
// thread with the light map's passes. This program replaces the allocator to
// count every thread's operator new, so it holds only this subject (and one
// test: a process that drew other scenes before may see OpenGL's driver
// compile its shaders again, with operator new, in warm frames).
#include <gtest/gtest.h>

#include "host/app/taEnv.h"
#include "host/app/taEnvCloudLayer.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/render/tdState.h"
#include "host/scene/tgShapes.h"
#include "lightmap/taLightMap.h"
#include "support/AllocationCounter.h"
#include "support/LightSceneFixture.h"

namespace {

class LightMapPipelineAllocGL : public LightSceneFixture {
public:
    // Sweeps the lobes over the ground and changes the ambient light.
    void move(int n) {
        for (taLightLobe* lobe : m_lobes) lobe->setRotate(double(n % 40), -80, 0, false);
        m_sun->setMaxAmbient(0.05f + 0.01f * float(n % 20));
    }

protected:
    void TearDown() override {
        taFrameLoop::instance()->stop();
        taFrameLoop::instance()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
        taFrameLoop::instance()->setFrameHook(nullptr, nullptr);
        taLightMap::instance()->setIsectorService(nullptr);
        LightSceneFixture::TearDown();
    }

    taLightLobe* m_lobes[8] = {};
    taEnvSun* m_sun = nullptr;
};

// A night with a moving scene, as the single-threaded allocation test has it:
// lobes that sweep over the ground, an ambient light that changes every
// frame, a cloud layer that gets the channel's fog, and self-lit geometry
// copied into the render bin. The intersections are computed synchronously
// on the application thread, so that no other thread of the process runs
// meanwhile; OpenGL's driver allocates with malloc as it pleases, so only
// operator new is counted on the cull and draw threads.
TEST_F(LightMapPipelineAllocGL, AWarmPipelinedFrameAllocatesNothingOnAnyThread) {
    for (int i = 0; i < 8; ++i) m_lobes[i] = addLobe("beam", -35.0 + 10.0 * i, 0, 40, 0, -80, 0);
    tbRefPtr<taEnvCloudLayer> cloud = new taEnvCloudLayer;
    m_env->addEffect(cloud.get());
    const float white[4] = {1, 1, 1, 1};
    tgGeometry* lamp = tgShapes::makeBox({0, -30, 2}, {4, 4, 4}, white);
    tbRefPtr<tdState> lampState = new tdState;
    lampState->setSelfLit(true);
    lamp->setState(lampState.get());
    m_scene->addChild(lamp, -1, tgNode::CHILD_MASK_DEFAULT);
    for (auto it = m_env->begin_envfx(); it != m_env->end_envfx(); ++it)
        if ((*it)->getClassType() == taEnvSun::getStaticClassType()) m_sun = static_cast<taEnvSun*>(*it);
    ASSERT_NE(m_sun, nullptr);
    m_env->setTimeOfDay(12.0);
    tbRefPtr<taIsectorService> service = new taIsectorService;
    taLightMap::instance()->setIsectorService(service.get());
    configure();

    taFrameLoop* loop = taFrameLoop::instance();
    loop->setFrameHook([](int frame, void* user) { static_cast<LightMapPipelineAllocGL*>(user)->move(frame); }, this);
    loop->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    for (int n = 0; n < 40; ++n) loop->runFrame();
    loop->drain();
    ASSERT_GT(m_lobes[0]->getVertIntensities()[5], 0.0f) << "the lobes never found the ground";
    ASSERT_EQ(loop->getNumThreads(), 2) << "a cull thread and a draw thread";

    allocationcount::start(allocationcount::Threads::ALL_THREADS, allocationcount::Kind::OPERATOR_NEW);
    for (int n = 0; n < 100; ++n) loop->runFrame();
    loop->drain();
    EXPECT_EQ(allocationcount::stop(), 0) << "operator new on some thread";
    // The application thread calls no OpenGL while the pipeline runs: every
    // allocation of its own counts there, malloc too (counted objects and
    // blocks are made with it).
    allocationcount::start(allocationcount::Threads::CALLING_THREAD, allocationcount::Kind::ALL);
    for (int n = 0; n < 100; ++n) loop->runFrame();
    loop->drain();
    EXPECT_EQ(allocationcount::stop(), 0) << "on the application thread";
    loop->stop();
    EXPECT_TRUE(taLightMap::getMapBuilt(m_channel.get()));
}

}  // namespace
