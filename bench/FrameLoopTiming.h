// Timing the host's frame loop in a benchmark: warm-up frames, then one
// iteration a frame measured as the spacing of the frames (for a pipelined
// loop its throughput), each waiting for the intersection workers, with each
// stage's mean as counters and the threading model as the label.
#pragma once

#include <benchmark/benchmark.h>

#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/base/tbTime.h"

namespace framebench {

inline taFrameLoop::StageTimes timeFrames(benchmark::State& state, taFrameLoop* loop, int warmUpFrames) {
    for (int i = 0; i < warmUpFrames; ++i) {
        loop->runFrame();
        taIsectorService::waitIdleAll();
    }
    loop->resetStageTimes();
    double last = tbTime::get();
    for (auto _ : state) {
        loop->runFrame();
        taIsectorService::waitIdleAll();
        const double now = tbTime::get();
        state.SetIterationTime(now - last);
        last = now;
    }
    loop->drain();
    const taFrameLoop::StageTimes stages = loop->getStageTimes();
    state.counters["app_ms"] = stages.application.mean() * 1000.0;
    state.counters["cull_ms"] = stages.cull.mean() * 1000.0;
    state.counters["draw_ms"] = stages.draw.mean() * 1000.0;
    state.SetLabel(taFrameLoop::getThreadingModelName(loop->getThreadingModel()));
    return stages;
}

}  // namespace framebench
