// Memory running out while intersections are computed: on the asynchronous
// service's worker (an uncaught bad_alloc there ended the process with no
// message of ours) and on the application thread, in our own allocations
// and in Embree's. The computation of that frame is dropped and reported
// once; the service goes on and computes again once memory is there.
//
// This program replaces the global operator new (to make large allocations
// fail on demand) and has Embree refuse its large allocations the same way,
// so it holds only these tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/app/Implementation/taIsectDevice.h"
#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTransform.h"
#include "support/NotifyCapture.h"
#include "tests/host/app/taIsectorTestTerrain.h"

namespace outofmemory {

enum class Where { NOWHERE, OTHER_THREADS, EVERY_THREAD };

// Allocations of at least this many bytes fail while armed: the arrays and
// the hierarchy of the test terrain need more, a message sink's strings far less.
constexpr std::size_t LARGE = 64 * 1024;

std::atomic<Where> g_where{Where::NOWHERE};
thread_local bool t_armingThread = false;

bool shouldFail(std::size_t size) {
    const Where where = g_where.load(std::memory_order_relaxed);
    if (size < LARGE || where == Where::NOWHERE) return false;
    return where == Where::EVERY_THREAD || !t_armingThread;
}

// Makes large allocations fail from now on, on the threads given (Embree's
// build threads are never the arming thread).
void arm(Where where) {
    t_armingThread = true;
    g_where = where;
    taIsectDevice::setRefuseAllocation(&shouldFail);
}
void disarm() {
    g_where = Where::NOWHERE;
    taIsectDevice::setRefuseAllocation(nullptr);
}

}  // namespace outofmemory

// These operators hand out malloc blocks, so their deletes free them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (outofmemory::shouldFail(size)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (outofmemory::shouldFail(size)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return outofmemory::shouldFail(size) ? nullptr : std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using isecttest::HeightField;

class taIsectorOutOfMemoryTest : public ::testing::Test {
protected:
    taIsectorOutOfMemoryTest() {
        terrain = field.makeGeometry();
        root->addChild(terrain, -1, ~0u);
        isector->setTarget(root);
        isector->setPosition(3.3, -7.9, 100.0);
        isector->setRotate(0.0, -90.0, 0.0, false);
        isector->setSegmentRangeExtent(0.0, 200.0);
    }
    ~taIsectorOutOfMemoryTest() override { outofmemory::disarm(); }

    // The hit is where the test terrain is under the isector.
    void expectTheHit() {
        tbVec3<double> hit, normal;
        ASSERT_EQ(isector->getHitPoint(&hit), 1);
        double z = 0.0;
        ASSERT_TRUE(field.surfaceAt(3.3, -7.9, &z, &normal));
        EXPECT_NEAR(hit[2], z, 1e-6);
    }
    int outOfMemoryReports(const NotifyCapture& capture) const {
        return capture.countContaining("out of memory", tbNotify::LEVEL_WARNING);
    }

    HeightField field;
    tbRefPtr<tgTransform> root = new tgTransform(nullptr);
    tbRefPtr<tgGeometry> terrain;
    tbRefPtr<taIsectorLOS> isector = new taIsectorLOS;
};

// The worker builds the terrain's hierarchy and runs out of memory (the
// copies of the arrays, made on the application thread, succeed): the
// frame's work is dropped, reported once however often it happens, the
// isector keeps what it had (nothing yet), and once memory is back the
// worker builds and the hit arrives.
TEST_F(taIsectorOutOfMemoryTest, WorkerDropsTheFrameReportsOnceAndGoesOn) {
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    ASSERT_TRUE(service->isRunning());
    ASSERT_EQ(service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME), TB_SUCCESS);
    NotifyCapture capture(5);

    outofmemory::arm(outofmemory::Where::OTHER_THREADS);
    for (int frame = 0; frame < 3; ++frame) {
        service->frameBegin();
        service->waitIdle();
    }
    EXPECT_EQ(service->getNumDroppedComputations(), 3u);
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
    EXPECT_EQ(outOfMemoryReports(capture), 1);
    EXPECT_TRUE(service->isRunning());

    outofmemory::disarm();
    service->frameBegin();  // drops the third failure, submits again
    service->waitIdle();
    service->frameBegin();  // publishes
    expectTheHit();
    EXPECT_EQ(service->getNumDroppedComputations(), 3u);
    EXPECT_EQ(outOfMemoryReports(capture), 1);
    service->stop();
}

// A hit already there stays when a later computation is dropped.
TEST_F(taIsectorOutOfMemoryTest, DroppedComputationKeepsThePreviousHit) {
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    ASSERT_EQ(service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME), TB_SUCCESS);
    service->frameBegin();
    service->waitIdle();
    service->frameBegin();
    expectTheHit();

    // A new geometry version makes the worker build again.
    terrain->setVertices(field.makeVertices());
    service->waitIdle();
    NotifyCapture capture(5);
    outofmemory::arm(outofmemory::Where::OTHER_THREADS);
    service->frameBegin();
    service->waitIdle();
    service->frameBegin();
    service->waitIdle();
    outofmemory::disarm();
    EXPECT_GE(service->getNumDroppedComputations(), 1u);
    EXPECT_EQ(outOfMemoryReports(capture), 1);
    expectTheHit();
    service->stop();
}

// The synchronous service copies and builds on the calling thread: the same rule.
TEST_F(taIsectorOutOfMemoryTest, SynchronousComputationIsDroppedAndReportedOnce) {
    tbRefPtr<taIsectorService> service = new taIsectorService;
    ASSERT_EQ(service->push_back_isector(isector, taIsectorService::MODE_EVERY_FRAME), TB_SUCCESS);
    NotifyCapture capture(5);

    outofmemory::arm(outofmemory::Where::EVERY_THREAD);
    service->compute();
    service->compute();
    outofmemory::disarm();
    EXPECT_EQ(service->getNumDroppedComputations(), 2u);
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
    EXPECT_EQ(outOfMemoryReports(capture), 1);

    service->compute();
    expectTheHit();
}

}  // namespace
