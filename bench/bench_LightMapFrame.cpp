// Per-frame cost of the light map: its update on the application thread
// (every lobe's footprint, every channel's ambient light and observer
// position), the cull stage that files one record per lobe and channel, and
// the whole frame of the host's frame loop with the lobes switched off. Lobes
// over flat ground, seen by 1 or 4 channels: a grid of beams 20 m up, a field
// of street lamps pointing down, or traffic with two headlights per car. The
// window is never opened: nothing is drawn. Setup runs frames through the
// host's frame loop until the lobes have found the ground, so the timed loops
// see warm pools and real footprints.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// How the lobes stand.
enum Layout {
    LAYOUT_GRID = 0,        // beams 20 m up on a square 1.6 km wide, pitched 60 degrees down, turned
    LAYOUT_LAMPS = 1,       // street lamps 8 m up on a 25 m grid, pointing down (spread 70, fade 14)
    LAYOUT_HEADLIGHTS = 2,  // two headlights per car, 0.7 m up, 6 degrees down (spread 30, fade 100)
};

// The module, a scene with ground and lobes, channels and their observer.
class LightScene {
public:
    LightScene(int lobes, int channels, Layout layout = LAYOUT_GRID) {
        m_module = talightlobeInitialize();
        m_module->initialize(0, nullptr);
        m_window = new tgWindow;
        m_window->setSize(1024, 1024);
        m_scene = new taScene;
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = layout == LAYOUT_GRID ? 2000 : 8000;
        ground.resolution = layout == LAYOUT_GRID ? 50 : 128;
        ground.flat = true;
        m_terrain = tgTerrain::create(ground);
        m_scene->addChild(m_terrain.get(), -1, ~0u);
        const int side = int(std::ceil(std::sqrt(double(lobes))));
        for (int i = 0; i < lobes; ++i) {
            taLightLobe* lobe = taLightLobe::create();
            switch (layout) {
                case LAYOUT_GRID:
                    lobe->setTranslate(-800.0 + 1600.0 * (i % side) / side, -800.0 + 1600.0 * (i / side) / side, 20,
                                       false);
                    lobe->setRotate(double(i % 360), -60, 0, false);
                    break;
                case LAYOUT_LAMPS:
                    lobe->setTranslate(25.0 * (i % side - side / 2), 40.0 + 25.0 * (i / side), 8.0, false);
                    lobe->setRotate(0, -90, 0, false);
                    lobe->setSpreadAngle(70.0f);
                    lobe->setFadeRange(14.0f);
                    lobe->setBrightness(2.0f);
                    break;
                case LAYOUT_HEADLIGHTS: {
                    // Cars 25 m apart on lanes 20 m apart, half of them heading the other way.
                    const int car = i / 2, lanes = std::max(1, int(std::sqrt(lobes / 2.0)));
                    const bool north = (car % lanes) % 2 == 0;
                    const double side = i % 2 ? 0.65 : -0.65, forward = north ? 1.0 : -1.0;
                    lobe->setTranslate(20.0 * (car % lanes - lanes / 2) + forward * side,
                                       30.0 + 25.0 * (car / lanes) + forward * 2.2, 0.7, false);
                    lobe->setRotate((north ? 0.0 : 180.0) - (i % 2 ? 1.0 : -1.0), -6, 0, false);
                    lobe->setSpreadAngle(30.0f);
                    lobe->setFadeRange(100.0f);
                    lobe->setBrightness(0.6f);
                    break;
                }
            }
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

    bool lit() const {
        if (m_lobes.empty()) return true;
        const float* intensities = m_lobes.back()->getVertIntensities();
        return *std::max_element(intensities, intensities + 16) > 0.0f;
    }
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

// The update of 10,000 lobes in one channel, each layout, standing still or
// moving: a moving lobe turns a little every frame (outside the timing), so
// its whole footprint is computed from a new pose. The sync point that hands
// the footprints to the clones is timed with it: it is part of what an
// update costs the frame.
void BM_LightMapUpdateLayout(benchmark::State& state) {
    const Layout layout = Layout(state.range(0));
    const bool moving = state.range(1) != 0;
    constexpr int lobes = 10000;
    LightScene scene(lobes, 1, layout);
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    std::vector<tbVec3<double>> poses;
    for (taLightLobe* lobe : scene.m_lobes) {
        tbVec3<double> hpr;
        lobe->getPosition(nullptr, &hpr);
        poses.push_back(hpr);
    }
    taLightMap* map = taLightMap::instance();
    int step = 0;
    for (auto _ : state) {
        if (moving) {
            state.PauseTiming();
            const double turn = ++step % 2 ? 0.05 : -0.05;
            for (std::size_t i = 0; i < poses.size(); ++i)
                scene.m_lobes[i]->setRotate(poses[i][0] + turn, poses[i][1], poses[i][2], false);
            state.ResumeTiming();
        }
        const int frame = scene.nextFrame();
        tgThread::setFrameNumber(frame);
        map->update(frame);
        tgCloneGraph::instance()->process();
    }
    setCounters(state, lobes, 1);
}

// A whole frame of the host's frame loop (nothing drawn) with 10,000 lobes
// switched off, one by one (off 1) or by the light map's switch (off 2),
// against the same frame without lobes (lobes 0): the difference is what
// lobes that light nothing cost. Between frames the intersection worker is
// waited for (outside the timing), as a frame that draws gives it time to
// finish, so every frame publishes and hands out whatever the service holds.
void BM_LightMapFrameSwitchedOff(benchmark::State& state) {
    const int lobes = int(state.range(0)), off = int(state.range(1));
    LightScene scene(lobes, 1, LAYOUT_HEADLIGHTS);
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    if (off == 1)
        for (taLightLobe* lobe : scene.m_lobes) lobe->setEnable(false);
    if (off == 2) taLightMap::instance()->setEnable(false);
    taIsectorServiceAsynchronous* service = taIsectorServiceAsynchronous::obtainDefault();
    // The switch reaches the clones and the service.
    for (int i = 0; i < 10; ++i) {
        taFrameLoop::instance()->runFrame();
        service->waitIdle();
    }
    for (auto _ : state) {
        taFrameLoop::instance()->runFrame();
        state.PauseTiming();
        service->waitIdle();
        state.ResumeTiming();
    }
    taLightMap::instance()->setEnable(true);
}

}  // namespace

BENCHMARK(BM_LightMapUpdate)->ArgsProduct({{0, 1, 100, 10000}, {1, 4}})->ArgNames({"lobes", "channels"});
BENCHMARK(BM_LightMapCull)->ArgsProduct({{0, 1, 100, 10000}, {1, 4}})->ArgNames({"lobes", "channels"});
BENCHMARK(BM_LightMapUpdateLayout)
    ->ArgsProduct({{LAYOUT_GRID, LAYOUT_LAMPS, LAYOUT_HEADLIGHTS}, {0, 1}})
    ->ArgNames({"layout", "moving"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightMapFrameSwitchedOff)
    ->Args({0, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->ArgNames({"lobes", "off"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
