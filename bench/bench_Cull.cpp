// Culling cost per node: a scene of N boxes, each under its own transform,
// culled by 1 or 4 channels; every frame also recycles the records, so the
// pools are warm and the loop allocates nothing. BM_CullChain: one box at the
// bottom of a chain of N nested transforms (the traversal's own stack, not
// recursion, carries the path).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgTransform.h"

namespace {

void BM_Cull(benchmark::State& state) {
    const int nodes = int(state.range(0));
    const int numChannels = int(state.range(1));
    const float white[4] = {1, 1, 1, 1};
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    const int side = int(std::ceil(std::sqrt(double(nodes))));
    for (int i = 0; i < nodes; ++i) {
        tbRefPtr<tgTransform> xform = new tgTransform(nullptr);
        tbMatrix<double> m;
        // A grid ahead of the eye; about half of it inside the frustum.
        m.makeTranslate(double(i % side) * 4.0 - side * 2.0, 10.0 + double(i / side) * 4.0, 0.0);
        xform->setMatrixAffine(m);
        xform->addChild(tgShapes::makeBox({0, 0, 0}, {1, 1, 1}, white), -1, ~0u);
        root->addChild(xform.get(), -1, ~0u);
    }
    std::vector<tbRefPtr<tgChannel>> channels;
    for (int c = 0; c < numChannels; ++c) {
        tbRefPtr<tgChannel> channel = new tgChannel;
        channel->setFieldOfView(60, 45);
        channel->setNearFar(1, 100000);
        channel->setView({0, 0, 0}, {double(c) * 10.0, 0, 0});
        channel->setScene(root.get());
        channels.push_back(channel);
    }
    tgCloneGraph::instance()->process();
    std::size_t records = 0;
    for (auto _ : state) {
        for (auto& channel : channels) {
            channel->cull();
            records += channel->getChannelBinMgr()->getBin(0)->size();
            channel->recycle();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * nodes * numChannels);
    state.counters["records/frame"] = double(records) / double(state.iterations());
    for (auto& channel : channels) channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
}

void BM_CullChain(benchmark::State& state) {
    const int depth = int(state.range(0));
    const float white[4] = {1, 1, 1, 1};
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tgNode* bottom = root.get();
    for (int i = 0; i < depth; ++i) {
        tgTransform* xform = new tgTransform(nullptr);
        tbMatrix<double> m;
        m.makeTranslate(0.0, i == 0 ? 20.0 : 0.0, 0.0);
        xform->setMatrixAffine(m);
        bottom->addChild(xform, -1, ~0u);
        bottom = xform;
    }
    bottom->addChild(tgShapes::makeBox({0, 0, 0}, {1, 1, 1}, white), -1, ~0u);
    tbRefPtr<tgChannel> channel = new tgChannel;
    channel->setFieldOfView(60, 45);
    channel->setNearFar(1, 100000);
    channel->setScene(root.get());
    tgCloneGraph::instance()->process();
    std::size_t records = 0;
    for (auto _ : state) {
        channel->cull();
        records += channel->getChannelBinMgr()->getBin(0)->size();
        channel->recycle();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (depth + 2));
    state.counters["records/frame"] = double(records) / double(state.iterations());
    channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
}

}  // namespace

BENCHMARK(BM_Cull)->ArgsProduct({{1, 100, 10000}, {1, 4}})->ArgNames({"nodes", "channels"});
BENCHMARK(BM_CullChain)->Arg(100)->Arg(40000)->ArgNames({"depth"});
