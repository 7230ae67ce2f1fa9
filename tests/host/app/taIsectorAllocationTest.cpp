// Once warm, a frame of intersection work allocates nothing: neither the
// synchronous computation nor the asynchronous service's frameBegin (on the
// application thread) and its worker. Every allocation of every thread of
// the process is counted while counting is on.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorService.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTransform.h"
#include "support/AllocationCounter.h"
#include "tests/host/app/taIsectorTestTerrain.h"

namespace {

struct World {
    tbRefPtr<tgTransform> root = new tgTransform(nullptr);
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    World(taIsectorService* service, int count) {
        isecttest::HeightField field;
        tbRefPtr<tgTransform> place = new tgTransform(nullptr);
        tbMatrix<double> m;
        m.makeTranslate(10.0, 0.0, 2.0);
        place->setMatrixAffine(m);
        place->addChild(field.makeGeometry(), -1, ~0u);
        root->addChild(place, -1, ~0u);
        root->addChild(isecttest::makePlate(3.0, 30.0), -1, ~0u);
        for (int k = 0; k < count; ++k) {
            tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
            isector->setTarget(root);
            isector->setRotate(0.0, -90.0, 0.0, false);
            isector->setSegmentRangeExtent(0.0, 200.0);
            isector->setIsectMask(k % 3 ? ~0u : 0x1u);  // two (target, mask) groups
            service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME);
            isectors.push_back(isector);
        }
    }
    // What lobes do every frame: move their isectors (rows of 600 over the terrain).
    void move(int frame) {
        for (std::size_t k = 0; k < isectors.size(); ++k) {
            const double column = double(k % 600), row = double(k / 600);
            isectors[k]->setPosition(-30.0 + 0.1 * column + 0.01 * frame + 0.003 * row, 20.0 - 0.05 * column, 80.0);
        }
    }
};

long countAllocations(const std::function<void()>& frame) {
    allocationcount::start(allocationcount::Threads::ALL_THREADS);
    frame();
    return allocationcount::stop();
}

}  // namespace

TEST(taIsectorAllocationTest, warmSynchronousComputationAllocatesNothing) {
    // Below and above the size that sorts the jobs, and enough to be traced
    // by several threads.
    for (int count : {10, 600, 9000}) {
        tbRefPtr<taIsectorService> service = new taIsectorService;
        World world(service, count);
        for (int frame = 0; frame < 3; ++frame) {
            world.move(frame);
            service->compute();
        }
        long allocations = 0;
        for (int frame = 3; frame < 8; ++frame) {
            world.move(frame);
            allocations += countAllocations([&] { service->compute(); });
        }
        EXPECT_EQ(allocations, 0) << count << " isectors";
        EXPECT_EQ(world.isectors.back()->getHitPoint(nullptr), 1);
    }
}

TEST(taIsectorAllocationTest, warmAsynchronousFramesAllocateNothing) {
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    World world(service, 600);
    for (int frame = 0; frame < 3; ++frame) {
        world.move(frame);
        service->frameBegin();
        service->waitIdle();
    }
    long allocations = 0;
    for (int frame = 3; frame < 8; ++frame) {
        world.move(frame);
        // The worker's tests are counted too: waitIdle is inside the window.
        allocations += countAllocations([&] {
            service->frameBegin();
            service->waitIdle();
        });
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(world.isectors.back()->getHitPoint(nullptr), 1);
    service->stop();
}
