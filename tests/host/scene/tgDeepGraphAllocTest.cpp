// Counts the allocations of warm frames over a chain of 40,000 nested
// transforms whose deepest one moves every frame: the sync point (the change
// dirties every level's bounds, which are computed again), the cull through
// every level and the intersection walk keep their stacks from frame to
// frame. This program replaces the allocator, so it holds only this subject.

#include <gtest/gtest.h>

#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorService.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgShapes.h"
#include "host/scene/tgTransform.h"
#include "support/AllocationCounter.h"

namespace {

TEST(tgDeepGraphAllocTest, WarmFramesOverADeepChainAllocateNothing) {
    constexpr int kDepth = 40000;
    const float white[4] = {1, 1, 1, 1};
    tbRefPtr<tgNode> root = new tgNode(nullptr);
    tgNode* bottom = root.get();
    tgTransform* last = nullptr;
    for (int i = 0; i < kDepth; ++i) {
        tgTransform* next = new tgTransform(nullptr);
        bottom->addChild(next, -1, tgNode::CHILD_MASK_DEFAULT);
        bottom = last = next;
    }
    bottom->addChild(tgShapes::makeBox({0, 0, 0}, {1, 1, 1}, white), -1, tgNode::CHILD_MASK_DEFAULT);

    tbRefPtr<tgChannel> channel = new tgChannel;
    channel->setFieldOfView(90, 90);
    channel->setNearFar(1, 1000);
    channel->setScene(root.get());
    tbRefPtr<taIsectorService> service = new taIsectorService;
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
    isector->setTarget(root.get());
    isector->setPosition(0.0, 20.0, 10.0);
    isector->setRotate(0.0, -90.0, 0.0);
    isector->setSegmentRangeExtent(0.0, 20.0);
    service->push_back_isector(isector.get(), taIsectorService::MODE_EVERY_FRAME);

    auto frame = [&](int i) {
        tbMatrix<double> m;
        m.makeTranslate(0.001 * i, 20.0, 0.0);
        last->setMatrixAffine(m);
        service->compute();
        tgCloneGraph::instance()->process();
        channel->cull();
        const std::size_t records = channel->getChannelBinMgr()->getBin(0)->size();
        channel->recycle();
        return records;
    };
    for (int i = 0; i < 3; ++i) frame(i);

    allocationcount::start();
    std::size_t records = 0;
    for (int i = 3; i < 13; ++i) records += frame(i);
    EXPECT_EQ(allocationcount::stop(), 0);
    EXPECT_EQ(records, 10u);
    tbVec3<double> hit;
    EXPECT_EQ(isector->getHitPoint(&hit), 1);

    service->removeIsector(isector.get());
    channel->setScene(nullptr);
    tgCloneGraph::instance()->process();
}

}  // namespace
