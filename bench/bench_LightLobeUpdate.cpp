// The application-thread cost of taLightLobe::update per lobe, for 1, 100
// and 10000 lobes over flat terrain, with the per-vertex traces hidden by the
// notification threshold. The intersectors get their hits from one
// synchronous computation during setup; the timed loop is what the light
// map's per-frame update does for each lobe (aim the intersectors, read their
// hits, compute footprint and texture matrix, queue the clone updates), plus
// draining the thread buffer as the frame's sync point does. Standing lobes
// (moving 0) keep their footprint; moving ones (moving 1) are turned a
// little before every frame, outside the timing, so each computes its
// footprint anew.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/app/taIsectorService.h"
#include "host/base/tbNotify.h"
#include "host/base/tguClassSession.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgNode.h"
#include "host/scene/tgThreadBuffer.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

namespace {

// A flat 20 km square at z = 0 in 64 x 64 cells.
tgGeometry* makeGround() {
    constexpr int cells = 64;
    constexpr double half = 10000.0;
    const int side = cells + 1;
    std::vector<tbVec3<float>> vertices;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            vertices.emplace_back(float(-half + i * 2.0 * half / cells), float(-half + j * 2.0 * half / cells), 0.0f);
    std::vector<std::uint32_t> indices;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const std::uint32_t a = std::uint32_t(j * side + i), b = a + 1, c = a + std::uint32_t(side) + 1,
                                d = a + std::uint32_t(side);
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    auto* ground = new tgGeometry(nullptr);
    ground->setVertices(std::move(vertices));
    ground->setIndices(std::move(indices));
    return ground;
}

struct Setup {
    Setup() {
        tgu::initializeClassSessionBegin("bench");
        taLightMap::initializeClass();
        taLightLobe::initializeClass();
        tgu::initializeClassSessionEnd();
        service = new taIsectorService;
        taLightMap::instance()->setIsectorService(service);
        scene = new tgNode(nullptr);
        scene->addChild(makeGround(), -1, ~0u);
        tbNotify::setThreshold(tbNotify::LEVEL_WARNING);  // traces hidden, as in production
    }
    tbRefPtr<taIsectorService> service;
    tbRefPtr<tgNode> scene;
};

Setup& setup() {
    static Setup* s = new Setup;  // lives for the whole program
    return *s;
}

void BM_LightLobeUpdate(benchmark::State& state) {
    Setup& s = setup();
    const int count = int(state.range(0));
    tgThreadBuffer buffer;
    std::vector<tbRefPtr<taLightLobe>> lobes;
    lobes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        taLightLobe* lobe = new taLightLobe(&buffer);
        lobe->setName("lobe");
        // Lobes on a 100 x 100 grid, 20 m apart, 5 m up, looking ahead and down.
        lobe->setTranslate(-1000.0 + 20.0 * (i % 100), -1000.0 + 20.0 * (i / 100), 5.0, false);
        lobe->setRotate(double(i % 360), -10.0, 0.0, false);
        lobe->preConfigure();
        lobes.emplace_back(lobe);
    }
    for (auto& lobe : lobes) lobe->update(s.scene);
    s.service->compute();  // every intersector now holds a hit
    for (auto& lobe : lobes) lobe->update(s.scene);
    buffer.process();
    for (auto& lobe : lobes)
        if (lobe->getGroundPlane() == tbVec3<double>()) state.SkipWithError("a lobe found no ground");

    const bool moving = state.range(1) != 0;
    int step = 0;
    for (auto _ : state) {
        if (moving) {
            state.PauseTiming();
            const double turn = ++step % 2 ? 0.05 : 0.0;
            for (int i = 0; i < count; ++i) lobes[std::size_t(i)]->setRotate(double(i % 360) + turn, -10.0, 0.0, false);
            state.ResumeTiming();
        }
        for (auto& lobe : lobes) lobe->update(s.scene);
        buffer.process();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_lobe"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    for (auto& lobe : lobes)
        for (int i = 0; i < 3; ++i) s.service->removeIsector(lobe->getIsector(i));
}

// Moving lobes from 100 up: pausing the timer around the turn costs about a
// microsecond itself, which one lobe would not hide.
BENCHMARK(BM_LightLobeUpdate)
    ->Args({1, 0})
    ->Args({100, 0})
    ->Args({10000, 0})
    ->Args({100, 1})
    ->Args({10000, 1})
    ->ArgNames({"lobes", "moving"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
