// The asynchronous service: results published one frame later, references
// kept for isectors in flight, the worker never reading the scene, the
// default instance and shutting the worker down.

#include <gtest/gtest.h>

#include <atomic>

#include "host/app/taIsectorLOS.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgGeometry.h"
#include "host/scene/tgTransform.h"
#include "tests/host/app/taIsectorTestTerrain.h"

using isecttest::HeightField;

namespace {

std::atomic<int> s_destroyed{0};

// Counts its destructions, to see when the last reference went.
class CountedIsector : public taIsectorLOS {
protected:
    ~CountedIsector() override { ++s_destroyed; }
};

tbRefPtr<taIsectorLOS> makeDownward(taIsectorLOS* isector, tgNode* target, double x, double y) {
    isector->setTarget(target);
    isector->setPosition(x, y, 100.0);
    isector->setRotate(0.0, -90.0, 0.0, false);
    isector->setSegmentRangeExtent(0.0, 200.0);
    return isector;
}

double surfaceZ(const HeightField& field, double x, double y) {
    double z = 0.0;
    tbVec3<double> n;
    EXPECT_TRUE(field.surfaceAt(x, y, &z, &n));
    return z;
}

struct Scene {
    HeightField field;
    tbRefPtr<tgTransform> root = new tgTransform(nullptr);
    tbRefPtr<tgGeometry> terrain;
    Scene() {
        terrain = field.makeGeometry();
        root->addChild(terrain, -1, ~0u);
    }
};

}  // namespace

TEST(taIsectorServiceAsynchronousTest, hitsArePublishedOneFrameLaterForTheEarlierPlacement) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    tbRefPtr<taIsectorLOS> isector = makeDownward(new taIsectorLOS, scene.root, 3.3, -7.9);
    ASSERT_EQ(service->push_back_isector(isector, 2), TB_SUCCESS);

    service->frameBegin();  // frame 1: snapshot at A
    service->waitIdle();
    EXPECT_EQ(isector->getResultCount(), 0u);  // computed, not yet published
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);

    isector->setPosition(-20.0, 31.0, 100.0);  // move to B during frame 1
    service->frameBegin();                     // frame 2: publish A, snapshot B
    tbVec3<double> hit;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[0], 3.3, 1e-9);
    EXPECT_NEAR(hit[2], surfaceZ(scene.field, 3.3, -7.9), 1e-6);

    isector->setPosition(500.0, 0.0, 100.0);  // off the terrain
    service->waitIdle();
    service->frameBegin();  // frame 3: publish B
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[0], -20.0, 1e-9);
    EXPECT_NEAR(hit[2], surfaceZ(scene.field, -20.0, 31.0), 1e-6);

    service->waitIdle();
    service->frameBegin();  // frame 4: publish the miss
    EXPECT_EQ(isector->getHitPoint(nullptr), 0);
    EXPECT_EQ(isector->getResultCount(), 3u);
}

TEST(taIsectorServiceAsynchronousTest, removingAnIsectorInFlightKeepsItAliveAndDropsItsResult) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    s_destroyed = 0;
    tbRefPtr<taIsectorLOS> owner = makeDownward(new CountedIsector, scene.root, 0.0, 0.0);
    service->push_back_isector(owner, 2);
    service->frameBegin();
    EXPECT_EQ(owner->getRef(), 3);  // owner, service, request in flight
    EXPECT_EQ(service->removeIsector(owner), TB_SUCCESS);
    EXPECT_EQ(service->size(), 0u);
    // The owner lets go as well: only the request in flight holds it now.
    owner = nullptr;
    EXPECT_EQ(s_destroyed, 0);
    service->waitIdle();
    EXPECT_EQ(s_destroyed, 0);
    // Publishing skips it (it left the service) and releases the request's reference.
    service->frameBegin();
    EXPECT_EQ(s_destroyed, 1);
}

TEST(taIsectorServiceAsynchronousTest, removedAndAddedAgainInFlightGetsOnlyNewResults) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    tbRefPtr<taIsectorLOS> isector = makeDownward(new taIsectorLOS, scene.root, 0.0, 0.0);
    service->push_back_isector(isector, 2);
    service->frameBegin();
    service->removeIsector(isector);
    service->push_back_isector(isector, 2);
    service->waitIdle();
    service->frameBegin();  // the result in flight predates the second membership
    EXPECT_EQ(isector->getResultCount(), 0u);
    service->waitIdle();
    service->frameBegin();
    EXPECT_EQ(isector->getResultCount(), 1u);
    EXPECT_EQ(isector->getHitPoint(nullptr), 1);
}

TEST(taIsectorServiceAsynchronousTest, anIsectorWhoseOwnerIsGoneIsComputedUntilRemovedWhenKept) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    service->setReleaseUnreferenced(false);
    s_destroyed = 0;
    service->push_back_isector(makeDownward(new CountedIsector, scene.root, 1.0, 2.0), 2);
    ASSERT_EQ(service->size(), 1u);
    for (int frame = 0; frame < 3; ++frame) {
        service->frameBegin();
        service->waitIdle();
    }
    EXPECT_EQ(s_destroyed, 0);
    EXPECT_EQ(service->getIsector(0)->getResultCount(), 2u);
    EXPECT_EQ(service->getIsector(0)->getHitPoint(nullptr), 1);
    // Remove while a request is in flight: it dies when that request is published.
    service->frameBegin();
    service->removeAllIsectors();
    EXPECT_EQ(s_destroyed, 0);
    service->waitIdle();
    service->frameBegin();
    EXPECT_EQ(s_destroyed, 1);
}

TEST(taIsectorServiceAsynchronousTest, anIsectorWhoseOwnerLeftInFlightIsReleasedAfterPublishing) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    s_destroyed = 0;
    tbRefPtr<taIsectorLOS> owner = makeDownward(new CountedIsector, scene.root, 1.0, 2.0);
    service->push_back_isector(owner, 2);
    service->frameBegin();
    owner = nullptr;  // the lobe is destroyed while its isector is in flight
    service->waitIdle();
    EXPECT_EQ(s_destroyed, 0);
    EXPECT_EQ(service->size(), 1u);
    service->frameBegin();  // publishes, then lets go of the unreferenced isector
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(service->size(), 0u);
    EXPECT_FALSE(service->isBusy());
}

TEST(taIsectorServiceAsynchronousTest, sceneChangedOrDestroyedWhileInFlightIsNeverRead) {
    // The worker tests a snapshot: changing the vertices (freeing the old
    // array) and dropping the whole graph while it runs must not matter. The
    // sanitizer build turns any read of a master node into a failure.
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    HeightField field;
    tbRefPtr<tgTransform> root = new tgTransform(nullptr);
    tgGeometry* terrain = field.makeGeometry();
    root->addChild(terrain, -1, ~0u);
    std::vector<tbRefPtr<taIsectorLOS>> isectors;
    // Enough segments that the worker is still busy while the scene changes.
    const int count = 2000;
    const auto xOf = [](int k) { return -45.0 + 0.045 * k; };
    const auto yOf = [](int k) { return 40.0 - 0.04 * k; };
    for (int k = 0; k < count; ++k) {
        isectors.push_back(makeDownward(new taIsectorLOS, root, xOf(k), yOf(k)));
        service->push_back_isector(isectors.back(), 2);
    }
    service->frameBegin();
    HeightField raised = field;
    raised.heightOffset = 40.0;
    terrain->setVertices(raised.makeVertices());
    terrain->setIndices({});
    root->removeChild(terrain, ~0u);  // the cache's reference is now the last
    for (tbRefPtr<taIsectorLOS>& isector : isectors) isector->setTarget(nullptr);
    root = nullptr;
    service->setBvhCacheMaxAge(1);
    service->waitIdle();
    service->frameBegin();  // publishes the snapshot's hits: the old terrain
    for (int k = 0; k < count; ++k) {
        tbVec3<double> hit;
        ASSERT_EQ(isectors[std::size_t(k)]->getHitPoint(&hit), 1);
        ASSERT_NEAR(hit[2], surfaceZ(field, xOf(k), yOf(k)), 1e-6);
    }
    service->waitIdle();
    service->frameBegin();  // the geometry ages out of the cache and dies
    EXPECT_EQ(service->getBvhCacheSize(), 0u);
    for (const tbRefPtr<taIsectorLOS>& isector : isectors) EXPECT_EQ(isector->getHitPoint(nullptr), 0);
}

TEST(taIsectorServiceAsynchronousTest, changedGeometryIsRebuiltByTheWorkerAndHitTwoFramesLater) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    tbRefPtr<taIsectorLOS> isector = makeDownward(new taIsectorLOS, scene.root, 3.3, -7.9);
    service->push_back_isector(isector, 2);
    service->frameBegin();  // the snapshot copies the arrays; the worker builds
    service->waitIdle();
    EXPECT_EQ(service->getNumBvhBuilds(), 0u);  // handed to the cache when published
    service->frameBegin();
    EXPECT_EQ(service->getNumBvhBuilds(), 1u);
    EXPECT_EQ(service->getBvhCacheSize(), 1u);

    HeightField raised = scene.field;
    raised.heightOffset = 12.0;
    scene.terrain->setVertices(raised.makeVertices());  // after frame 2's snapshot
    service->waitIdle();
    service->frameBegin();  // frame 2's hits: the old terrain; frame 3 rebuilds
    tbVec3<double> hit;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[2], surfaceZ(scene.field, 3.3, -7.9), 1e-6);
    service->waitIdle();
    service->frameBegin();
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[2], surfaceZ(raised, 3.3, -7.9), 1e-6);
    EXPECT_EQ(service->getNumBvhBuilds(), 2u);
    service->waitIdle();
    service->frameBegin();
    EXPECT_EQ(service->getNumBvhBuilds(), 2u);  // unchanged since: no more builds
}

TEST(taIsectorServiceAsynchronousTest, computeDrainsTheRequestAndComputesNow) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    tbRefPtr<taIsectorLOS> isector = makeDownward(new taIsectorLOS, scene.root, 5.0, 5.0);
    service->push_back_isector(isector, 2);
    service->frameBegin();
    isector->setPosition(-5.0, 12.0, 100.0);
    service->compute();
    EXPECT_EQ(isector->getResultCount(), 2u);  // the request in flight, then the current placement
    tbVec3<double> hit;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[0], -5.0, 1e-9);
    EXPECT_FALSE(service->isBusy());
}

TEST(taIsectorServiceAsynchronousTest, stoppedServiceStillPublishesOneFrameLater) {
    Scene scene;
    tbRefPtr<taIsectorServiceAsynchronous> service = new taIsectorServiceAsynchronous;
    tbRefPtr<taIsectorLOS> isector = makeDownward(new taIsectorLOS, scene.root, 3.0, 4.0);
    service->push_back_isector(isector, 2);
    service->frameBegin();
    service->stop();  // finishes the request it was given
    EXPECT_FALSE(service->isRunning());
    EXPECT_FALSE(service->isBusy());
    service->stop();
    isector->setPosition(-3.0, -4.0, 100.0);
    service->frameBegin();
    tbVec3<double> hit;
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[0], 3.0, 1e-9);
    service->frameBegin();
    ASSERT_EQ(isector->getHitPoint(&hit), 1);
    EXPECT_NEAR(hit[0], -3.0, 1e-9);
}

TEST(taIsectorServiceAsynchronousTest, frameBeginAllDrivesEveryLiveService) {
    Scene scene;
    tbRefPtr<taIsectorService> plain = new taIsectorService;
    tbRefPtr<taIsectorServiceAsynchronous> async = new taIsectorServiceAsynchronous;
    tbRefPtr<taIsectorLOS> a = makeDownward(new taIsectorLOS, scene.root, 1.0, 1.0);
    tbRefPtr<taIsectorLOS> b = makeDownward(new taIsectorLOS, scene.root, 2.0, 2.0);
    plain->push_back_isector(a, 2);
    async->push_back_isector(b, 2);
    taIsectorService::frameBeginAll();
    EXPECT_EQ(a->getResultCount(), 1u);  // synchronous: at once
    async->waitIdle();
    taIsectorService::frameBeginAll();
    EXPECT_EQ(b->getResultCount(), 1u);  // asynchronous: a frame later
}

TEST(taIsectorServiceAsynchronousTest, defaultServiceIsMadeOnceAndCanBeShutDown) {
    EXPECT_FALSE(taIsectorServiceAsynchronous::hasDefault());
    taIsectorServiceAsynchronous* service = taIsectorServiceAsynchronous::obtainDefault();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(taIsectorServiceAsynchronous::obtainDefault(), service);
    EXPECT_TRUE(service->isRunning());
    EXPECT_STREQ(service->getNameOrEmpty(), "default");

    // Someone else (the light map) keeps a reference past the shutdown.
    tbRefPtr<taIsectorServiceAsynchronous> kept = service;
    Scene scene;
    tbRefPtr<taIsectorLOS> isector = makeDownward(new taIsectorLOS, scene.root, 0.0, 0.0);
    service->push_back_isector(isector, 2);
    service->frameBegin();
    taIsectorServiceAsynchronous::shutdownDefault();
    EXPECT_FALSE(taIsectorServiceAsynchronous::hasDefault());
    EXPECT_FALSE(kept->isRunning());
    kept->frameBegin();  // publishes what the worker finished before it stopped
    EXPECT_EQ(isector->getHitPoint(nullptr), 1);
    taIsectorServiceAsynchronous::shutdownDefault();  // nothing left to shut down

    taIsectorServiceAsynchronous* again = taIsectorServiceAsynchronous::obtainDefault();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isRunning());
    taIsectorServiceAsynchronous::shutdownDefault();
}

TEST(taIsectorServiceAsynchronousTest, processExitsCleanlyWithTheDefaultServiceBusy) {
    // No shutdownDefault: the static holder stops the worker at exit. The
    // scene is deliberately kept alive past main, as a module's statics may.
    static Scene* scene = new Scene;
    taIsectorServiceAsynchronous* service = taIsectorServiceAsynchronous::obtainDefault();
    for (int k = 0; k < 256; ++k)
        service->push_back_isector(makeDownward(new taIsectorLOS, scene->root, -40.0 + 0.3 * k, 0.2 * k), 2);
    service->frameBegin();
    SUCCEED();
}
