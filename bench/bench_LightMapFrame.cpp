// Per-frame cost of the light map: its update on the application thread
// (every lobe's footprint, every channel's ambient light and observer
// position) and the cull stage that files one record per lobe and channel.
// 1, 100 and 10000 lobes over flat ground, seen by 1 or 4 channels. The
// window is never opened: nothing is drawn. Setup runs frames through the
// host's frame loop until the lobes have found the ground, so the timed loops
// see warm pools and real footprints.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/base/tbNotify.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"

namespace {

// The module, a scene with ground and lobes, channels and their observer.
class LightScene {
public:
    LightScene(int lobes, int channels) {
        m_module = talightlobeInitialize();
        m_module->initialize(0, nullptr);
        m_window = new tgWindow;
        m_window->setSize(1024, 1024);
        m_scene = new taScene;
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = 2000;
        ground.resolution = 50;
        ground.flat = true;
        m_terrain = tgTerrain::create(ground);
        m_scene->addChild(m_terrain.get(), -1, ~0u);
        const int side = int(std::ceil(std::sqrt(double(lobes))));
        for (int i = 0; i < lobes; ++i) {
            taLightLobe* lobe = taLightLobe::create();
            lobe->setTranslate(-800.0 + 1600.0 * (i % side) / side, -800.0 + 1600.0 * (i / side) / side, 20, false);
            lobe->setRotate(double(i % 360), -60, 0, false);
            m_scene->addChild(lobe, -1, ~0u);
            m_lobes.push_back(lobe);
        }
        m_observer = new taObserver;
        m_observer->setPosition(0, 0, 1500);
        m_observer->setOrientation(0, -90, 0);
        for (int c = 0; c < channels; ++c) {
            tbRefPtr<tgChannel> channel = new tgChannel;
            channel->setFieldOfView(90, 90);
            channel->setNearFar(1, 5000);
            channel->setDrawArea(0.5 * (c % 2), 0.5 * (c % 2) + 0.5, 0.5 * (c / 2), 0.5 * (c / 2) + 0.5);
            channel->setScene(m_scene.get());
            m_window->addChannel(channel.get());
            m_observer->addChannel(channel.get());
            m_channels.push_back(channel);
        }
        m_env = new taEnv;
        m_env->addEffect(new taEnvSun);
        m_env->addEffect(new taEnvMoon);
        m_env->setTimeOfDay(22.0);
        m_observer->addAttachment(m_env.get());
        m_module->preConfigure();
        m_module->configure();
        // The hits come from the service's worker a frame or two later.
        for (int i = 0; i < 400 && !lit(); ++i) {
            taFrameLoop::instance()->runFrame();
            if (!lit()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 3; ++i) taFrameLoop::instance()->runFrame();
        m_frame = taFrameLoop::instance()->getFrameNumber();
    }

    ~LightScene() {
        // A lobe's intersectors hold their target, the scene, which holds the
        // lobe: let go of the targets so the scene dies with this case.
        for (taLightLobe* lobe : m_lobes)
            for (int i = 0; i < 3; ++i)
                if (taIsectorLOS* isector = lobe->getIsector(i)) isector->setTarget(nullptr);
        m_module->unconfigure();
        m_module->shutdown();
        for (auto& channel : m_channels) channel->setScene(nullptr);
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
    }

    bool lit() const { return m_lobes.empty() || m_lobes.back()->getVertIntensities()[5] > 0.0f; }
    int nextFrame() { return ++m_frame; }

    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<tgWindow> m_window;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<tgTerrain> m_terrain;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    std::vector<tbRefPtr<tgChannel>> m_channels;
    std::vector<taLightLobe*> m_lobes;  // held by the scene
    int m_frame = 0;
};

void setCounters(benchmark::State& state, int lobes, int channels) {
    // Seconds per lobe and channel (shown as a time per item); the 0-lobe
    // cases give the fixed cost of the ground and the channels.
    if (lobes > 0)
        state.counters["per_lobe_channel"] = benchmark::Counter(
            double(lobes) * channels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * lobes * channels);
}

void BM_LightMapUpdate(benchmark::State& state) {
    const int lobes = int(state.range(0)), channels = int(state.range(1));
    LightScene scene(lobes, channels);
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    taLightMap* map = taLightMap::instance();
    for (auto _ : state) {
        const int frame = scene.nextFrame();
        tgThread::setFrameNumber(frame);
        map->update(frame);
    }
    setCounters(state, lobes, channels);
}

void BM_LightMapCull(benchmark::State& state) {
    const int lobes = int(state.range(0)), channels = int(state.range(1));
    LightScene scene(lobes, channels);
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    tgCloneGraph::instance()->process();
    std::size_t records = 0;
    for (auto _ : state) {
        tgThread::setFrameNumber(scene.nextFrame());
        // As the frame loop does: every channel is culled, then each is
        // recycled after its draw, so all channels' records are out at once.
        for (auto& channel : scene.m_channels) {
            channel->cull();
            records += channel->getChannelBinMgr()->getBin(taLightMap::getMapCreateBinID())->size();
        }
        for (auto& channel : scene.m_channels) channel->recycle();
    }
    setCounters(state, lobes, channels);
    state.counters["records/frame"] = double(records) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_LightMapUpdate)->ArgsProduct({{0, 1, 100, 10000}, {1, 4}})->ArgNames({"lobes", "channels"});
BENCHMARK(BM_LightMapCull)->ArgsProduct({{0, 1, 100, 10000}, {1, 4}})->ArgNames({"lobes", "channels"});
