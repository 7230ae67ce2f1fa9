// Intersection throughput against a terrain of about one million triangles
// (a 708 x 708 vertex height field): copying and building its Embree
// hierarchy, and whole service computations with random downward segments,
// still or moved every frame, lobes' bundles of three and footprint-like
// grids of sixteen from one lamp. Everything runs on one thread except the
// asynchronous case's worker and the four-thread cases. Counters: executeSegmentsPerSecond is the
// tests alone (what the worker does, on one core), items_per_second the
// whole computation (snapshot, tests, publishing).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/app/Implementation/taIsectDevice.h"
#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorService.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTransform.h"

namespace {

constexpr int SIDE = 708;         // vertices per side: 2 x 707 x 707 = 999698 triangles
constexpr double SPACING = 10.0;  // metres between vertices: a 7 km square

struct Terrain {
    std::vector<tbVec3<float>> vertices;
    std::vector<std::uint32_t> indices;
    Terrain() {
        vertices.reserve(std::size_t(SIDE) * SIDE);
        for (int j = 0; j < SIDE; ++j)
            for (int i = 0; i < SIDE; ++i) {
                const double x = i * SPACING, y = j * SPACING;
                const double z = 80.0 * std::sin(x * 0.0013) * std::cos(y * 0.0009) +
                                 12.0 * std::sin(x * 0.011 + y * 0.007) + 2.0 * std::sin(x * 0.09) * std::sin(y * 0.11);
                vertices.emplace_back(float(x), float(y), float(z));
            }
        indices.reserve(std::size_t(SIDE - 1) * (SIDE - 1) * 6);
        for (int j = 0; j + 1 < SIDE; ++j)
            for (int i = 0; i + 1 < SIDE; ++i) {
                const std::uint32_t a = std::uint32_t(j * SIDE + i), b = a + 1, c = a + SIDE + 1, d = a + SIDE;
                indices.insert(indices.end(), {a, b, c, a, c, d});
            }
    }
    double extent() const { return (SIDE - 1) * SPACING; }
};

const Terrain& terrain() {
    static const Terrain* t = new Terrain;
    return *t;
}

// A scene as the lobes see it: terrain geometry under a transform, and a
// batch of LOS isectors placed at random, aimed down, tilted a little.
struct ServiceScene {
    tbRefPtr<tgTransform> root = new tgTransform(nullptr);
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    explicit ServiceScene(taIsectorService* service, int count) {
        tbRefPtr<tgGeometry> geometry = new tgGeometry(nullptr);
        geometry->setVertices(terrain().vertices);
        geometry->setIndices(terrain().indices);
        tbMatrix<double> place;
        place.makeTranslate(-3000.0, -3000.0, 0.0);
        root->setMatrixAffine(place);
        root->addChild(geometry, -1, ~0u);
        std::mt19937 rng(99);
        std::uniform_real_distribution<double> pos(-3000.0, 3000.0), angle(-15.0, 15.0);
        for (int k = 0; k < count; ++k) {
            tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
            isector->setTarget(root);
            isector->setPosition(pos(rng), pos(rng), 400.0);
            isector->setRotate(angle(rng) * 12.0, -90.0 + angle(rng), 0.0, false);
            isector->setSegmentRangeExtent(0.0, 800.0);
            isector->setMode(taIsector::MODE_NORMAL_FACING_START);
            service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
            isectors.push_back(isector);
        }
    }
};

// Re-places every isector of a scene at random (what moving lobes do).
void moveAtRandom(ServiceScene& scene, std::mt19937& rng) {
    std::uniform_real_distribution<double> pos(-3000.0, 3000.0), angle(-15.0, 15.0);
    for (const tbRefPtr<taIsectorLOS>& isector : scene.isectors) {
        isector->setPosition(pos(rng), pos(rng), 400.0);
        isector->setRotate(angle(rng) * 12.0, -90.0 + angle(rng), 0.0, false);
    }
}

// Adds a segment of the given length from (x, y, z), heading and pitch in
// degrees, aimed at the scene's terrain, computed every frame.
void addSegment(ServiceScene& scene, taIsectorService* service, double x, double y, double z, double heading,
                double pitch, double length) {
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setTarget(scene.root);
    isector->setPosition(x, y, z);
    isector->setRotate(heading, pitch, 0.0, false);
    isector->setSegmentRangeExtent(0.0, length);
    service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
    scene.isectors.push_back(isector);
}

// Times the service's synchronous computation of its segments, once warm,
// with the segments per second its tests alone reach.
void timeComputations(benchmark::State& state, taIsectorService* service, std::int64_t segments) {
    service->compute();  // builds the hierarchy outside the timed loop
    double executeTime = 0.0;
    for (auto _ : state) {
        service->compute();
        executeTime += service->getLastComputeTime();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * segments);
    state.counters["executeSegmentsPerSecond"] = double(state.iterations()) * double(segments) / executeTime;
}

// A new terrain: the copy of its arrays and Embree's build of its hierarchy.
void BM_TerrainBuild(benchmark::State& state) {
    double embreeBytes = 0.0;
    for (auto _ : state) {
        tbRefPtr<taIsectorService> service = new taIsectorService;
        ServiceScene scene(service, 1);
        service->compute();
        benchmark::DoNotOptimize(scene.isectors[0]->hasHit());
        embreeBytes = double(taIsectDevice::getMemoryInUse());
    }
    state.counters["triangles"] = double(terrain().indices.size() / 3);
    // What Embree holds for the terrain: its arrays and its hierarchy.
    state.counters["embreeMB"] = embreeBytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_TerrainBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// Synchronous compute(): snapshot, walk, tests and publishing, per segment.
void BM_ServiceCompute(benchmark::State& state) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    service->setMaxTraceThreads(unsigned(state.range(1)));
    ServiceScene scene(service, int(state.range(0)));
    timeComputations(state, service, state.range(0));
}
// Second argument: the most threads a computation traces with (1: one core).
BENCHMARK(BM_ServiceCompute)
    ->UseRealTime()
    ->Args({3, 1})
    ->Args({300, 1})
    ->Args({3000, 1})
    ->Args({30000, 1})
    ->Args({30000, 4});

// The same with every segment somewhere new each computation (moving the
// isectors is not timed), so that no computation finds the last one's
// hierarchy nodes in the cache.
void BM_ServiceComputeMoving(benchmark::State& state) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    service->setMaxTraceThreads(unsigned(state.range(1)));
    ServiceScene scene(service, int(state.range(0)));
    service->compute();
    std::mt19937 rng(17);
    double executeTime = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        moveAtRandom(scene, rng);
        state.ResumeTiming();
        service->compute();
        executeTime += service->getLastComputeTime();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["executeSegmentsPerSecond"] = double(state.iterations()) * double(state.range(0)) / executeTime;
}
BENCHMARK(BM_ServiceComputeMoving)->Args({300, 1})->Args({30000, 1})->Args({30000, 4})->UseRealTime();

// Asynchronous frame: the application thread's share (publish + snapshot)
// with the worker's tests overlapped, waited for at the end of each frame.
void BM_ServiceAsynchronousFrame(benchmark::State& state) {
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    ServiceScene scene(service, int(state.range(0)));
    service->frameBegin();
    service->waitIdle();
    double executeTime = 0.0;
    for (auto _ : state) {
        service->frameBegin();
        service->waitIdle();
        executeTime += service->getLastComputeTime();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["executeSegmentsPerSecond"] = double(state.iterations()) * double(state.range(0)) / executeTime;
    service->stop();
}
BENCHMARK(BM_ServiceAsynchronousFrame)->Arg(300)->Arg(30000)->UseRealTime();

// The application thread's share of an asynchronous frame (frameBegin:
// publishing the last results, then the snapshot of every segment), for
// isectors as lobes hold them: each allocated beside some kilobytes of its
// own lobe, and out of the cache when the frame starts (the cull and draw
// ran since). The worker's tests and a sweep of 64 MB through the cache are
// not timed.
void BM_ServiceApplicationShare(benchmark::State& state) {
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    ServiceScene scene(service, 0);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> pos(-3000.0, 3000.0), angle(-15.0, 15.0);
    std::vector<std::vector<char>> lobes;
    const int count = int(state.range(0));
    for (int k = 0; k < count; ++k) {
        tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
        lobes.emplace_back(3000, char(k));
        isector->setTarget(scene.root);
        isector->setPosition(pos(rng), pos(rng), 400.0);
        isector->setRotate(angle(rng) * 12.0, -90.0 + angle(rng), 0.0, false);
        isector->setSegmentRangeExtent(0.0, 800.0);
        service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
        scene.isectors.push_back(isector);
    }
    std::vector<char> sweep(std::size_t(64) << 20, 1);
    service->frameBegin();
    service->waitIdle();
    for (auto _ : state) {
        state.PauseTiming();
        service->waitIdle();
        for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = char(sweep[i] + 1);
        state.ResumeTiming();
        service->frameBegin();
    }
    service->waitIdle();
    benchmark::DoNotOptimize(sweep.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    service->stop();
}
BENCHMARK(BM_ServiceApplicationShare)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lobes as they aim their isectors: three segments a few degrees apart from
// one lamp, lamps spread over the terrain, heading forward and down.
void BM_ServiceComputeLobes(benchmark::State& state) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    ServiceScene scene(service, 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(-3000.0, 3000.0), heading(0.0, 360.0);
    const int lobes = int(state.range(0));
    for (int k = 0; k < lobes; ++k) {
        const double x = pos(rng), y = pos(rng), h = heading(rng), spread = 20.0;
        const double offsets[3][2] = {{0.0, -0.25}, {0.2165, 0.125}, {-0.2165, 0.125}};
        for (const auto& o : offsets)
            addSegment(scene, service, x, y, 150.0, h + o[0] * spread, -30.0 + o[1] * spread, 4000.0);
    }
    timeComputations(state, service, 3 * std::int64_t(lobes));
}
BENCHMARK(BM_ServiceComputeLobes)->Arg(10)->Arg(100)->Arg(1000);

// Footprint-like bundles: a 4 x 4 grid of segments over a 20 degree cone
// from each lamp, lamps spread over the terrain, heading anywhere and
// pitched down 30 degrees. Bundles are coherent (one origin, close
// directions), which is what ray packets would need; they are traced one
// segment at a time on one core like everything else here.
void BM_ServiceComputeFootprintGrids(benchmark::State& state) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    service->setMaxTraceThreads(1);
    ServiceScene scene(service, 0);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> pos(-3000.0, 3000.0), heading(0.0, 360.0);
    const int lamps = int(state.range(0));
    const double spread = 20.0;
    for (int k = 0; k < lamps; ++k) {
        const double x = pos(rng), y = pos(rng), h = heading(rng);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                addSegment(scene, service, x, y, 150.0, h + (column - 1.5) / 3.0 * spread,
                           -30.0 + (row - 1.5) / 3.0 * spread, 4000.0);
    }
    timeComputations(state, service, 16 * std::int64_t(lamps));
}
// 100 lamps (1,600 segments) and 1,875 (30,000).
BENCHMARK(BM_ServiceComputeFootprintGrids)->Arg(100)->Arg(1875)->UseRealTime();

}  // namespace
