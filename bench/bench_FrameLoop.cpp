// Frames per second of the host's frame loop, single-threaded against
// pipelined, on two scenes the viewer renders: the night drive in two
// 1280 x 720 windows (each drawn by a thread of its own when pipelined) and
// 10,000 street lamps in one 1280 x 720 channel (the lobes' update on the
// application thread is a large part of its frame). The module is loaded by
// name and the scene read from its configuration, as lobeview does; after
// each frame the intersection workers are waited for, as lobeview does, so
// every frame has its hits. A pipelined frame's time is the spacing of the
// calls into the frame loop once the pipeline is full: the throughput. The
// counters give each stage's mean time (application, cull, draw) and the
// time their sum would take.
//
//   bench_FrameLoop --benchmark_filter=Night     (two windows only)
//
// Build in RelWithDebInfo; LP_NUM_THREADS sets llvmpipe's rasteriser threads
// per screen (the figures in docs/host.md are with 2).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/FrameLoopTiming.h"
#include "bench/peers/lpScene.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorService.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taModule.h"
#include "host/base/tbNotify.h"
#include "host/base/tbStatus.h"
#include "host/base/tbTime.h"
#include "host/config/tcConfigParser.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgWindow.h"

#ifndef BENCH_EXAMPLES_DIR
#define BENCH_EXAMPLES_DIR ""
#endif

namespace {

constexpr int WARM_UP_FRAMES = 8;

// The module loaded, a configuration read and its windows open, torn down
// in the host's shutdown order.
class Session {
public:
    ~Session() {
        taFrameLoop::instance()->stop();
        taFrameLoop::instance()->setThreadingModel(taFrameLoop::THREADING_SINGLE);
        if (m_configured) {
            taModule::onLastFrameAll();
            taModule::unconfigureAll();
        }
        for (auto c = tgChannel::begin(); c != tgChannel::end(); ++c) (*c)->setScene(nullptr);
        tcConfigParser::getTheConfigParser()->clear();
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
        if (m_initialized) taModule::shutdownAll();
        taModule::releaseAll();
    }
    bool open(const std::string& configFile, std::string& error) {
        if (taModule::initializeModule("talightlobe") != TB_SUCCESS) {
            error = "cannot load libtalightlobe.so beside libtahost";
            return false;
        }
        m_initialized = true;
        char name[] = "bench_FrameLoop";
        char* argv[] = {name, nullptr};
        if (taModule::initializeAll(1, argv) != TB_SUCCESS) {
            error = "the module failed to initialise";
            return false;
        }
        tcConfigParser* parser = tcConfigParser::getTheConfigParser();
        if (parser->readFile(configFile.c_str()) != TB_SUCCESS || parser->getErrorCount() > 0) {
            error = "cannot read '" + configFile + "'";
            return false;
        }
        // As lobeview pipelined: windows on pipes of their own where the
        // platform offers them (single or pipelined alike, so the two rows
        // draw the same way).
        for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w) (*w)->setPipe(tdWindow::PIPE_SPREAD);
        for (auto w = tgWindow::begin(); w != tgWindow::end(); ++w)
            if ((*w)->open() != TB_SUCCESS) {
                error = "cannot open a window";
                return false;
            }
        taModule::preConfigureAll();
        taModule::configureAll();
        taModule::onFirstFrameAll();
        m_configured = true;
        return true;
    }

private:
    bool m_initialized = false;
    bool m_configured = false;
};

std::string lampsConfig() {
    static std::string path;
    if (!path.empty()) return path;
    lobepeers::Scene scene;
    std::string error;
    const std::string file = "/tmp/bench_FrameLoop_lamps10000_" + std::to_string(::getpid()) + ".xml";
    if (!lobepeers::makeScene("lamps", 10000, scene) || !lobepeers::writeConfig(scene, file, error)) return "";
    path = file;
    return path;
}

void runScene(benchmark::State& state, const std::string& configFile) {
    const auto model = taFrameLoop::ThreadingModel(state.range(0));
    tbNotify::setThreshold(6);
    std::string error;
    Session session;
    if (configFile.empty() || !session.open(configFile, error)) {
        state.SkipWithError(error.empty() ? "no configuration" : error.c_str());
        return;
    }
    taFrameLoop* loop = taFrameLoop::instance();
    loop->setThreadingModel(model);
    const taFrameLoop::StageTimes stages = framebench::timeFrames(state, loop, WARM_UP_FRAMES);
    state.counters["sum_ms"] = (stages.application.mean() + stages.cull.mean() + stages.draw.mean()) * 1000.0;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameLoop_NightTwoWindows(benchmark::State& state) {
    runScene(state, std::string(BENCH_EXAMPLES_DIR) + "/two_windows.xml");
}
void BM_FrameLoop_Lamps10000(benchmark::State& state) { runScene(state, lampsConfig()); }

BENCHMARK(BM_FrameLoop_NightTwoWindows)
    ->Arg(taFrameLoop::THREADING_SINGLE)
    ->Arg(taFrameLoop::THREADING_PIPELINED)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLoop_Lamps10000)
    ->Arg(taFrameLoop::THREADING_SINGLE)
    ->Arg(taFrameLoop::THREADING_PIPELINED)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
