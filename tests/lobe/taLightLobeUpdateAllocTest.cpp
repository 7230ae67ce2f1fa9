// Counts the allocations of a warm lobe update and the sync point that hands
// it to the clone: this program replaces the allocator, so it holds only
// this subject.

#include <gtest/gtest.h>

#include "host/scene/tgCloneGraph.h"
#include "support/AllocationCounter.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

namespace {

using taLightLobeUpdateAllocTest = lobetest::LobeTest;

TEST_F(taLightLobeUpdateAllocTest, WarmUpdateAllocatesNothing) {
    terraintest::FlatTerrain terrain(2000.0, 8, 10.0);
    taIsectorService* service = useSynchronousService();
    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    lobe->setName("warm");
    lobe->setTranslate(0.0, 0.0, 100.0, false);
    lobe->setRotate(15.0, -40.0, 0.0, false);
    lobe->preConfigure();
    tgCloneGraph* graph = tgCloneGraph::instance();
    graph->addRoot(lobe);
    // Warm frames move the lobe as the counted ones do, so its bounds change
    // and their updates reach the thread buffer in warm-up too.
    for (int frame = 0; frame < 3; ++frame) {
        lobe->setTranslate(-0.5 * frame, 0.0, 100.0, false);
        service->compute();
        lobe->update(terrain.root);
        graph->process();
    }
    ASSERT_NE(lobe->getGroundPlane(), tbVec3<double>());

    allocationcount::start();
    for (int frame = 0; frame < 10; ++frame) {
        lobe->setTranslate(0.5 * frame, 0.0, 100.0, false);
        lobe->update(terrain.root);
        graph->process();
    }
    EXPECT_EQ(allocationcount::stop(), 0);
    EXPECT_GT(lobe->getVertIntensities()[5], 0.0f);

    graph->removeRoot(lobe);
    service->removeAllIsectors();
}

}  // namespace
