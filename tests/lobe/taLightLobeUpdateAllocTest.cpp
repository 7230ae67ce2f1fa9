// Counts the allocations of a warm lobe update and the sync point that hands
// it to the clone: this program replaces the global operator new, so it holds
// only this subject.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/scene/tgCloneGraph.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* countedAllocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    for (int frame = 0; frame < 3; ++frame) {
        service->compute();
        lobe->update(terrain.root);
        graph->process();
    }
    ASSERT_NE(lobe->getGroundPlane(), tbVec3<double>());

    g_allocations = 0;
    g_counting = true;
    for (int frame = 0; frame < 10; ++frame) {
        lobe->setTranslate(0.5 * frame, 0.0, 100.0, false);
        lobe->update(terrain.root);
        graph->process();
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_GT(lobe->getVertIntensities()[5], 0.0f);

    graph->removeRoot(lobe);
    service->removeAllIsectors();
}

}  // namespace
