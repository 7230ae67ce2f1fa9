// lobepeers: the yardsticks of the light map. Draws one benchmark scene (a
// field of street lamps, traffic at night standing or driving, N lobes,
// 1280 x 720, the host's terrain and headless EGL window) in one of four
// ways and prints its frame time:
//   project  the project's own frame: the module in the host's frame loop,
//            reading the scene's configuration file, in the frame loop's
//            single-threaded model or (--threading pipelined) with the
//            application, cull and draw stages on threads of their own,
//            timed as the spacing of the frames: the throughput
//   floor    the light-map technique on bare OpenGL: bounded footprints in
//            one vertex buffer, one draw call, the copy, the multiply
//   naive    forward lighting: every fragment loops over all lights
//   tiled    forward lighting with per-tile light lists culled on the CPU
// scripts/bench-peers.sh runs them side by side.

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/peers/lpFloor.h"
#include "bench/peers/lpForward.h"
#include "bench/peers/lpProject.h"
#include "bench/peers/lpScene.h"
#include "bench/peers/lpStage.h"
#include "host/base/tbNotify.h"
#include "host/base/tbTime.h"

namespace {

struct Options {
    std::string mode;
    std::string scene = "lamps";
    int lobes = 64;
    std::string config;
    std::string threading = "single";
    std::string writeConfig;
    std::string output;
    int warmup = -1;  // -1: the mode's default
    int minFrames = 5;
    int maxFrames = 60;
    double minSeconds = 2.0;
    double maxSeconds = 20.0;
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: lobepeers --mode project|floor|naive|tiled --scene lamps|traffic|moving --lobes N [options]\n"
                 "       lobepeers --scene lamps|traffic|moving --lobes N --write-config FILE.xml\n"
                 "Draws a benchmark scene and prints one line: RESULT scene lobes mode median_ms\n"
                 "mean_ms min_ms frames peak_rss_mb notes (mode 'pipelined' for the project's\n"
                 "pipelined frame loop, whose mean is the spacing of its frames over the run: the\n"
                 "notes give it as fps=).\n"
                 "\n"
                 "options:\n"
                 "  --config FILE       the scene's configuration (mode project; see --write-config)\n"
                 "  --threading MODEL   the project's frame loop: single (default) or pipelined\n"
                 "  --write-config FILE write the scene as a configuration for lobeview and exit\n"
                 "  --output FILE.png   write the last frame\n"
                 "  --warmup N          untimed frames first (default 3; project 8)\n"
                 "  --min-frames N      timed frames at least (default 5)\n"
                 "  --max-frames N      timed frames at most (default 60)\n"
                 "  --min-seconds S     go on timing until this long (default 2)\n"
                 "  --max-seconds S     stop timing after this long, once 2 frames are in (default 20)\n");
}

bool parseInt(const char* text, int minimum, int* value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || v < minimum || v > 1000000) return false;
    *value = int(v);
    return true;
}

bool parseSeconds(const char* text, double* value) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno || !end || *end || !(v >= 0.0 && v < 1e6)) return false;
    *value = v;
    return true;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "lobepeers: %s needs a value\n", arg.c_str());
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--mode")
            o.mode = value;
        else if (arg == "--scene")
            o.scene = value;
        else if (arg == "--lobes")
            ok = parseInt(value, 0, &o.lobes);
        else if (arg == "--config")
            o.config = value;
        else if (arg == "--threading") {
            o.threading = value;
            ok = o.threading == "single" || o.threading == "pipelined";
        } else if (arg == "--write-config")
            o.writeConfig = value;
        else if (arg == "--output")
            o.output = value;
        else if (arg == "--warmup")
            ok = parseInt(value, 0, &o.warmup);
        else if (arg == "--min-frames")
            ok = parseInt(value, 1, &o.minFrames);
        else if (arg == "--max-frames")
            ok = parseInt(value, 1, &o.maxFrames);
        else if (arg == "--min-seconds")
            ok = parseSeconds(value, &o.minSeconds);
        else if (arg == "--max-seconds")
            ok = parseSeconds(value, &o.maxSeconds);
        else {
            std::fprintf(stderr, "lobepeers: unknown option %s (try --help)\n", arg.c_str());
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "lobepeers: bad value '%s' for %s\n", value, arg.c_str());
            return false;
        }
    }
    return true;
}

struct Timing {
    std::vector<double> frames;
    double median() const {
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n == 0 ? 0.0 : n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    }
    double mean() const {
        double sum = 0.0;
        for (double f : frames) sum += f;
        return frames.empty() ? 0.0 : sum / double(frames.size());
    }
    double minimum() const { return frames.empty() ? 0.0 : *std::min_element(frames.begin(), frames.end()); }
};

// Warm-up frames, then timed frames until enough frames and time are in.
// `after` runs after every frame, outside the timing unless `timeAfter`
// (a pipelined frame loop: the frame's time is then the spacing of the
// frames, the waits included); `afterSeconds` sums its time.
Timing run(const Options& o, int warmup, const std::function<void()>& frame, const std::function<void()>& after,
           bool timeAfter = false, double* afterSeconds = nullptr, const std::function<void()>& warm = nullptr) {
    for (int i = 0; i < warmup; ++i) {
        frame();
        after();
    }
    if (warm) warm();
    Timing timing;
    double total = 0.0;
    while (true) {
        const double start = tbTime::get();
        frame();
        const double framed = tbTime::get();
        after();
        const double end = tbTime::get();
        if (afterSeconds) *afterSeconds += end - framed;
        const double seconds = (timeAfter ? end : framed) - start;
        timing.frames.push_back(seconds);
        total += seconds;
        const int n = int(timing.frames.size());
        if (n >= o.maxFrames) break;
        if (n >= o.minFrames && total >= o.minSeconds) break;
        if (n >= 2 && total >= o.maxSeconds) break;
    }
    return timing;
}

double peakRssMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return 2;
    if (o.threading != "single" && o.mode != "project") {
        std::fprintf(stderr, "lobepeers: --threading is the project's (the floor and the peers are single-threaded)\n");
        return 2;
    }
    tbNotify::setThreshold(tbNotify::LEVEL_WARNING);
    lobepeers::Scene scene;
    if (!lobepeers::makeScene(o.scene, o.lobes, scene)) {
        std::fprintf(stderr, "lobepeers: unknown scene '%s' (lamps, traffic or moving)\n", o.scene.c_str());
        return 2;
    }
    std::string error;
    if (!o.writeConfig.empty()) {
        if (!lobepeers::writeConfig(scene, o.writeConfig, error)) {
            std::fprintf(stderr, "lobepeers: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    Timing timing;
    std::string note;
    std::string mode = o.mode;
    auto nothing = [] {};
    // A moving scene's lights go where they are at each frame, in every
    // mode alike (warm-up frames included), inside the frame's time.
    long frameIndex = 0;
    auto move = [&] { lobepeers::moveScene(scene, frameIndex++); };
    if (o.mode == "project") {
        if (o.config.empty()) {
            std::fprintf(stderr, "lobepeers: --mode project needs --config (write one with --write-config)\n");
            return 2;
        }
        const bool pipelined = o.threading == "pipelined";
        lobepeers::ProjectFrame project;
        if (!project.open(o.config, scene, pipelined ? taFrameLoop::THREADING_PIPELINED : taFrameLoop::THREADING_SINGLE,
                          error)) {
            std::fprintf(stderr, "lobepeers: %s\n", error.c_str());
            return 1;
        }
        double settleSeconds = 0.0;
        // Pipelined, the loop stays full from the warm-up on, and a frame's
        // time is the spacing of the calls (the wait for the intersection
        // workers included, since it overlaps the frames in flight).
        timing = run(
            o, o.warmup < 0 ? 8 : o.warmup,
            [&] {
                move();
                project.frame(scene);
            },
            [&] { project.settle(); }, pipelined, &settleSeconds, [&] { project.resetStageTimes(); });
        const taFrameLoop::StageTimes stages = project.finish();
        char text[160];
        std::snprintf(text, sizeof text, "app_ms=%.2f cull_ms=%.2f draw_ms=%.2f settle_ms=%.2f",
                      stages.application.mean() * 1000.0, stages.cull.mean() * 1000.0, stages.draw.mean() * 1000.0,
                      timing.frames.empty() ? 0.0 : settleSeconds * 1000.0 / double(timing.frames.size()));
        note = text;
        if (pipelined) {
            mode = "pipelined";
            const double mean = timing.mean();
            std::snprintf(text, sizeof text, " fps=%.2f", mean > 0.0 ? 1.0 / mean : 0.0);
            note += text;
        }
        if (!o.output.empty() && !project.writeImage(o.output, error)) {
            std::fprintf(stderr, "lobepeers: %s\n", error.c_str());
            return 1;
        }
    } else if (o.mode == "floor" || o.mode == "naive" || o.mode == "tiled") {
        lobepeers::Stage stage;
        if (!stage.open(scene, error)) {
            std::fprintf(stderr, "lobepeers: %s\n", error.c_str());
            return 1;
        }
        std::unique_ptr<lobepeers::FloorProgram> floor;
        std::unique_ptr<lobepeers::ForwardPeer> forward;
        bool ready = false;
        if (o.mode == "floor") {
            floor.reset(new lobepeers::FloorProgram(stage));
            ready = floor->init(error);
        } else {
            forward.reset(new lobepeers::ForwardPeer(stage, o.mode == "tiled"));
            ready = forward->init(error);
            if (ready) note = "glsl=" + forward->glslVersion();
        }
        if (!ready) {
            std::fprintf(stderr, "lobepeers: %s\n", error.c_str());
            return 1;
        }
        auto frame = [&] {
            move();
            if (floor)
                floor->frame();
            else
                forward->frame();
        };
        timing = run(o, o.warmup < 0 ? 3 : o.warmup, frame, nothing);
        if (forward && o.mode == "tiled") note += " tile_entries=" + std::to_string(forward->tileEntries());
        if (!o.output.empty() && !stage.writeImage(o.output, error)) {
            std::fprintf(stderr, "lobepeers: %s\n", error.c_str());
            return 1;
        }
    } else {
        std::fprintf(stderr, "lobepeers: --mode must be project, floor, naive or tiled (try --help)\n");
        return 2;
    }
    std::printf("RESULT %s %d %s %.3f %.3f %.3f %d %.1f %s\n", o.scene.c_str(), o.lobes, mode.c_str(),
                timing.median() * 1000.0, timing.mean() * 1000.0, timing.minimum() * 1000.0, int(timing.frames.size()),
                peakRssMegabytes(), note.c_str());
    return 0;
}
