// The light map under the pipelined frame loop: what the application changes
// while frames are in flight (a lobe's texture, the channels the light map
// keeps, its configuration, its statistics) reaches the frames after the
// change and leaves the frames in flight drawing what they culled; shutting
// the module down drains the pipeline first.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/base/tbStat.h"
#include "host/render/tdTexture.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"

namespace {

class LightMapPipelineGL : public LightSceneFixture {
protected:
    void TearDown() override {
        // The draw thread hands the window's context back before the fixture
        // checks OpenGL on this thread.
        loop()->stop();
        loop()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
        loop()->setFrameHook(nullptr, nullptr);
        loop()->setWindowDrawnHook(nullptr, nullptr);
        LightSceneFixture::TearDown();
    }
    static taFrameLoop* loop() { return taFrameLoop::instance(); }
    // Frames whose hits do not depend on the machine's load (as lobeview runs them).
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            loop()->runFrame();
            taIsectorService::waitIdleAll();
        }
    }
    // The image of the last frame run: drawn everywhere, the context back here.
    tdImage lastImage() {
        loop()->stop();
        return readImage();
    }
    double poolBrightness(const tdImage& image, double x, double y) {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0, &column, &row));
        return brightness(image, int(column), int(row));
    }
};

// A texture replaced every frame while frames are in flight: each frame draws
// with the texture its cull took (the records hold it), the pictures are
// those of the single loop, and every replaced texture is freed once the
// frames that drew it are done.
TEST_F(LightMapPipelineGL, TexturesReplacedInFlightLiveUntilTheirFramesAreDrawn) {
    taLightLobe* lobe = addLobe("beam", 0, 0, 40, 0, -90, 0);
    lobe->setSpreadAngle(40.0f);
    configure();
    struct Retexture {
        taLightLobe* lobe = nullptr;
        int count = 0;
        std::vector<tbRefPtr<tdTexture>> replaced;
    } retexture;
    retexture.lobe = lobe;
    loop()->setFrameHook(
        [](int, void* user) {
            auto* r = static_cast<Retexture*>(user);
            if (tdTexture* old = r->lobe->getTexture()) r->replaced.push_back(old);
            // Each law makes a texture of its own.
            const taLightLobe::Falloff laws[3] = {taLightLobe::FALLOFF_LINEAR, taLightLobe::FALLOFF_SQUARED,
                                                  taLightLobe::FALLOFF_CUBIC};
            r->lobe->setFalloff(laws[r->count++ % 3]);
        },
        &retexture);
    run(4);
    const tdImage single = readImage();
    retexture.count = 0;
    retexture.replaced.clear();

    // The draw of the second pipelined frame holds on until the test lets it
    // go, so the third frame, culled with the texture its frame took, is
    // still in flight when the fourth frame replaces that texture.
    struct Gate {
        std::mutex lock;
        std::condition_variable open;
        int frame = 0;
        bool released = false;
    } gate;
    loop()->setWindowDrawnHook(
        [](tgWindow*, int frame, void* user) {
            auto* g = static_cast<Gate*>(user);
            std::unique_lock<std::mutex> lock(g->lock);
            if (frame == g->frame) g->open.wait(lock, [&] { return g->released; });
        },
        &gate);
    gate.frame = loop()->getFrameNumber() + 2;
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    run(4);
    // Lobes share a texture per law (the cache holds none itself), so one
    // texture may be in the list more than once: count the test's own.
    auto heldByTest = [&](const tdTexture* texture) {
        int held = 0;
        for (const tbRefPtr<tdTexture>& t : retexture.replaced) held += t.get() == texture ? 1 : 0;
        return held;
    };
    ASSERT_EQ(retexture.replaced.size(), 4u);
    const tdTexture* last = retexture.replaced.back().get();
    EXPECT_GT(last->getRef(), heldByTest(last)) << "the records of the frame in flight hold it";
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.released = true;
        gate.open.notify_all();
    }
    const tdImage pipelined = lastImage();
    loop()->setWindowDrawnHook(nullptr, nullptr);
    loop()->setFrameHook(nullptr, nullptr);
    // One more sync point hands the clone the last texture.
    run(1);
    loop()->stop();
    for (const tbRefPtr<tdTexture>& t : retexture.replaced) {
        // The lobe and its clone hold the current texture; the others only the test.
        const int lobeHolds = t.get() == lobe->getTexture() ? 2 : 0;
        EXPECT_EQ(t->getRef(), heldByTest(t.get()) + lobeHolds) << "nothing in flight holds it any more";
    }
    EXPECT_EQ(worstDifference(single, pipelined), 0);
    EXPECT_GT(poolBrightness(pipelined, 0, 0), 100.0) << "the beam lights the ground";
}

// A channel that leaves the light map while frames are in flight keeps its
// record until they are drawn, is then drawn without a map, and gets one
// again when it comes back.
TEST_F(LightMapPipelineGL, AChannelLeavesAndRejoinsTheLightMapWhileFramesAreInFlight) {
    addLobe("beam", 0, 0, 40, 0, -90, 0);
    configure();
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    run(4);
    taLightMap* map = taLightMap::instance();
    const tdImage lit = lastImage();
    ASSERT_TRUE(taLightMap::getMapBuilt(m_channel.get()));

    map->removeChannel(m_channel.get());
    EXPECT_EQ(map->findChannelData(m_channel.get()), nullptr);
    run(6);
    const tdImage without = lastImage();
    EXPECT_FALSE(taLightMap::getMapBuilt(m_channel.get()));
    EXPECT_GT(worstDifference(lit, without), 50) << "no map: neither the night nor the beam";

    map->addChannel(m_channel.get());
    run(4);
    const tdImage again = lastImage();
    EXPECT_TRUE(taLightMap::getMapBuilt(m_channel.get()));
    EXPECT_EQ(worstDifference(lit, again), 0);
}

// Unconfigured and configured again with frames in flight: the light map
// stops and resumes its updates, and the pictures come back as they were.
TEST_F(LightMapPipelineGL, TheModuleIsUnconfiguredAndConfiguredWhileFramesAreInFlight) {
    addLobe("beam", 0, 0, 40, 0, -90, 0);
    configure();
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    run(4);
    const tdImage before = lastImage();
    for (int round = 0; round < 3; ++round) {
        m_module->unconfigure();
        run(2);
        m_module->configure();
        run(3);
    }
    const tdImage after = lastImage();
    EXPECT_EQ(worstDifference(before, after), 0);
}

// The statistics are made again while the draw thread records build times:
// the old handle outlives the frames that may write into it, and the new one
// counts the frames after.
TEST_F(LightMapPipelineGL, StatisticsRegisteredAgainInFlightKeepCounting) {
    addLobe("beam", 0, 0, 40, 0, -90, 0);
    configure();
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    taLightLobeControl* control = taLightLobeControl::instance();
    for (int round = 0; round < 5; ++round) {
        run(2);
        ASSERT_EQ(taLightMap::instance()->registerStatistics(control), 1);
    }
    run(3);
    loop()->stop();
    std::vector<tbStat::Row> rows;
    tbStat::getStatistics(control, rows);
    bool build = false;
    for (const tbStat::Row& row : rows)
        if (row.name == "STATISTIC_BUILD_MAP_TIME") {
            build = true;
            EXPECT_GE(row.summary.count, 3u);
        }
    EXPECT_TRUE(build);
}

// Shutting the module down with frames in flight drains them and ends the
// frame loop's threads before the module's classes go.
TEST_F(LightMapPipelineGL, ShuttingDownDrainsThePipelineFirst) {
    addLobe("beam", 0, 0, 40, 0, -90, 0);
    configure();
    loop()->setThreadingModel(taFrameLoop::THREADING_PIPELINED);
    for (int i = 0; i < 5; ++i) loop()->runFrame();
    EXPECT_GT(loop()->getNumThreads(), 0);
    m_module->shutdown();
    m_configured = false;
    EXPECT_EQ(loop()->getNumThreads(), 0);
    EXPECT_EQ(loop()->getLastDrawnFrame(), loop()->getFrameNumber());
    // Frames after the shutdown draw the scene alone, soundly.
    run(2);
    loop()->stop();
}

}  // namespace
