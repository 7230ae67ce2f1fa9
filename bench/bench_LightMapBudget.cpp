// What the lobe budget saves: a field of street lamps under the eye, all in
// view, drawn into a 512 x 512 headless window. 10,000 lamps with a budget of
// 1,000 against 1,000 lamps without one, and 10,000 without one for scale.
//
// BM_LightMapBudgetChannel: one channel's frame by its stages (the light
// map's update, the cull that hands the lamps to the budget and files the
// records of those drawn, the draw with its creation pass finished on the
// GPU, the recycle), each stage's mean in the counters, and how many lamps
// the budget scored in full (the others it judged by their bounds); bounds 0
// scores every lamp in view in full. Static lamps (static 1) stop their
// update once they have found the ground, and the intersection service
// traces nothing for them: its workers, busy with 30,000 segments a frame
// for 10,000 lamps that are not static, take processor time from the
// rasteriser's threads on a machine that has none to spare.
//
// BM_LightMapBudgetWholeFrame: the host's frame loop, single or pipelined,
// as lobeview runs it (the intersection workers waited for after each
// frame); the frame time is the spacing of the frames, and the counters give
// each stage's mean. Static lamps (static 1) stop their update once they have
// found the ground.
//
// Setup runs frames until the lamps have found the ground, then frames until
// the budget has settled and its fades have ended.

#include <benchmark/benchmark.h>

#include "bench/FrameLoopTiming.h"
#include "bench/LightBenchScene.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/base/tbNotify.h"
#include "host/base/tbTime.h"
#include "lightmap/Implementation/taLightMapBudget.h"
#include "lightmap/taLightMap.h"

namespace {

lightbench::Options fieldOptions(int lamps, bool staticLamps) {
    lightbench::Options options;
    options.lobes = lamps;
    options.layout = lightbench::LAYOUT_LAMP_FIELD;
    options.windowSize = 512;
    options.openWindow = true;
    options.staticLobes = staticLamps;
    return options;
}

// Opens the field's window and gives the light map the budget; false, with
// the benchmark skipped, when there is no window to draw in.
bool prepareField(benchmark::State& state, lightbench::LightScene& field, int budget) {
    if (!field.open()) {
        state.SkipWithError("no headless window");
        return false;
    }
    if (!field.lit()) state.SkipWithError("the lamps never found the ground");
    taLightMap::instance()->setMaxLobes(budget);
    return true;
}

void BM_LightMapBudgetChannel(benchmark::State& state) {
    const int lamps = int(state.range(0)), budget = int(state.range(1));
    const bool bounds = state.range(2) != 0, staticLamps = state.range(3) != 0;
    tbNotify::setThreshold(6);
    lightbench::LightScene field(fieldOptions(lamps, staticLamps));
    if (!prepareField(state, field, budget)) return;
    taLightMapBudget::setPruning(bounds);
    lightbench::LightScene::StageTimes times;
    for (int i = 0; i < 10; ++i) field.drawStages(times);  // the budget settles, its fades end
    times = {};
    for (auto _ : state) field.drawStages(times);
    taLightMapBudget::setPruning(true);
    const double frames = double(times.frames);
    state.counters["update_ms"] = times.update / frames;
    state.counters["cull_ms"] = times.cull / frames;
    state.counters["draw_ms"] = times.draw / frames;
    state.counters["recycle_ms"] = times.recycle / frames;
    state.counters["cull_draw_ms"] = (times.cull + times.draw + times.recycle) / frames;
    if (const taLightMap::_channel_data* data = taLightMap::instance()->findChannelData(field.channel()))
        if (data->budget) state.counters["scored"] = double(data->budget->getScored());
    state.SetItemsProcessed(int64_t(state.iterations()) * lamps);
}

BENCHMARK(BM_LightMapBudgetChannel)
    ->Args({1000, -1, 1, 0})
    ->Args({10000, 1000, 1, 0})
    ->Args({1000, -1, 1, 1})
    ->Args({10000, 1000, 1, 1})
    ->Args({10000, 1000, 0, 1})
    ->Args({10000, -1, 1, 1})
    ->ArgNames({"lobes", "budget", "bounds", "static"})
    ->Unit(benchmark::kMillisecond);

void BM_LightMapBudgetWholeFrame(benchmark::State& state) {
    const int lamps = int(state.range(0)), budget = int(state.range(1));
    const bool staticLamps = state.range(2) != 0;
    const auto model = taFrameLoop::ThreadingModel(state.range(3));
    tbNotify::setThreshold(6);
    lightbench::LightScene field(fieldOptions(lamps, staticLamps));
    if (!prepareField(state, field, budget)) return;
    taFrameLoop* loop = taFrameLoop::instance();
    loop->setThreadingModel(model);
    framebench::timeFrames(state, loop, 10);
}

BENCHMARK(BM_LightMapBudgetWholeFrame)
    ->Args({1000, -1, 0, taFrameLoop::THREADING_SINGLE})
    ->Args({1000, -1, 1, taFrameLoop::THREADING_SINGLE})
    ->Args({10000, 1000, 0, taFrameLoop::THREADING_SINGLE})
    ->Args({10000, 1000, 1, taFrameLoop::THREADING_SINGLE})
    ->Args({10000, -1, 0, taFrameLoop::THREADING_SINGLE})
    ->Args({1000, -1, 0, taFrameLoop::THREADING_PIPELINED})
    ->Args({1000, -1, 1, taFrameLoop::THREADING_PIPELINED})
    ->Args({10000, 1000, 0, taFrameLoop::THREADING_PIPELINED})
    ->Args({10000, 1000, 1, taFrameLoop::THREADING_PIPELINED})
    ->ArgNames({"lobes", "budget", "static", "model"})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
