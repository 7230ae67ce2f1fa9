// Cost of declaring host objects in a configuration file: a terrain entry
// with several properties (built once at the end of its entry) against the
// same terrain made in code, and a chain of transforms with placements and
// children.

#include <benchmark/benchmark.h>

#include <string>

#include "host/base/tbNotify.h"
#include "host/config/tcConfigParser.h"
#include "host/scene/tgTerrain.h"

namespace {

std::string terrainFile(int resolution) {
    return "<config><Terrain name=\"ground\">"
           "<setSize x=\"2000\" y=\"2000\"/>"
           "<setResolution>" +
           std::to_string(resolution) +
           "</setResolution>"
           "<setBaseHeight>1</setBaseHeight>"
           "<addWave amplitude=\"3\" wavelengthX=\"300\" wavelengthY=\"200\" phase=\"0\"/>"
           "<addWave amplitude=\"1\" wavelengthX=\"70\" wavelengthY=\"0\" phase=\"1\"/>"
           "<addHill x=\"100\" y=\"100\" height=\"40\" radius=\"150\"/>"
           "<addHill x=\"-300\" y=\"200\" height=\"25\" radius=\"90\"/>"
           "<setLighting>true</setLighting>"
           "<setIsectMask>1</setIsectMask>"
           "</Terrain></config>";
}

void BM_TerrainFromFile(benchmark::State& state) {
    const std::string text = terrainFile(int(state.range(0)));
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    for (auto _ : state) {
        parser->readString(text.c_str(), "bench.xml");
        benchmark::DoNotOptimize(parser->find("ground"));
        state.PauseTiming();
        parser->clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TerrainFromFile)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TerrainInCode(benchmark::State& state) {
    tgTerrain::Parameters p;
    p.sizeX = p.sizeY = 2000;
    p.resolution = int(state.range(0));
    p.baseHeight = 1;
    p.waves = {{3, 300, 200, 0}, {1, 70, 0, 1}};
    p.hills = {{100, 100, 40, 150}, {-300, 200, 25, 90}};
    for (auto _ : state) {
        tbRefPtr<tgTerrain> terrain = tgTerrain::create(p);
        benchmark::DoNotOptimize(terrain.get());
        state.PauseTiming();
        terrain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TerrainInCode)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TransformChain(benchmark::State& state) {
    const int count = int(state.range(0));
    std::string text = "<config>";
    for (int i = 0; i < count; ++i) {
        text += "<Transform name=\"t" + std::to_string(i) + "\">";
        text += "<setTranslate x=\"1\" y=\"2\" z=\"3\"/><setRotate h=\"10\" p=\"0\" r=\"0\"/>";
        if (i + 1 < count) text += "<addChild>t" + std::to_string(i + 1) + "</addChild>";
        text += "</Transform>";
    }
    text += "</config>";
    tcConfigParser* parser = tcConfigParser::getTheConfigParser();
    for (auto _ : state) {
        parser->readString(text.c_str(), "bench.xml");
        state.PauseTiming();
        parser->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TransformChain)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
