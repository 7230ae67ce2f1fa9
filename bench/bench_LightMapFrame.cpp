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

#include <vector>

#include "bench/LightBenchScene.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgThread.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

namespace {

using lightbench::Layout;
using lightbench::LightScene;

lightbench::Options sceneOptions(int lobes, int channels, Layout layout = lightbench::LAYOUT_GRID) {
    lightbench::Options options;
    options.lobes = lobes;
    options.channels = channels;
    options.layout = layout;
    return options;
}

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
    LightScene scene(sceneOptions(lobes, channels));
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    taLightMap* map = taLightMap::instance();
    for (auto _ : state) {
        const int frame = scene.nextFrame();
        tgThread::setFrameNumber(frame);
        map->update(frame);
    }
    setCounters(state, lobes, channels);
}

// The cull of every channel, with a lobe budget (budget >= 0: the lobes the
// budget leaves out get no record) or without.
void BM_LightMapCull(benchmark::State& state) {
    const int lobes = int(state.range(0)), channels = int(state.range(1)), budget = int(state.range(2));
    LightScene scene(sceneOptions(lobes, channels));
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    taLightMap::instance()->setMaxLobes(budget);
    tgCloneGraph::instance()->process();
    std::size_t records = 0;
    for (auto _ : state) {
        tgThread::setFrameNumber(scene.nextFrame());
        // As the frame loop does: every channel is culled, then each is
        // recycled after its draw, so all channels' records are out at once.
        for (auto& channel : scene.channels()) {
            channel->cull();
            records += channel->getChannelBinMgr()->getBin(taLightMap::getMapCreateBinID())->size();
        }
        for (auto& channel : scene.channels()) channel->recycle();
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
    LightScene scene(sceneOptions(lobes, 1, layout));
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    std::vector<tbVec3<double>> poses;
    for (taLightLobe* lobe : scene.lobes()) {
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
                scene.lobes()[i]->setRotate(poses[i][0] + turn, poses[i][1], poses[i][2], false);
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
    LightScene scene(sceneOptions(lobes, 1, lightbench::LAYOUT_HEADLIGHTS));
    if (!scene.lit()) state.SkipWithError("the lobes never found the ground");
    if (off == 1)
        for (taLightLobe* lobe : scene.lobes()) lobe->setEnable(false);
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
BENCHMARK(BM_LightMapCull)
    ->ArgsProduct({{0, 1, 100, 10000}, {1, 4}, {-1}})
    ->Args({10000, 1, 1000})
    ->Args({10000, 4, 1000})
    ->ArgNames({"lobes", "channels", "budget"});
BENCHMARK(BM_LightMapUpdateLayout)
    ->ArgsProduct({{lightbench::LAYOUT_GRID, lightbench::LAYOUT_LAMPS, lightbench::LAYOUT_HEADLIGHTS}, {0, 1}})
    ->ArgNames({"layout", "moving"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightMapFrameSwitchedOff)
    ->Args({0, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->ArgNames({"lobes", "off"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
