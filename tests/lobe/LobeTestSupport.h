#pragma once

// What the lobe tests share: the module's classes set up for one test, and
// lobes whose protected clone machinery the tests can reach.

#include <gtest/gtest.h>

#include <vector>

#include "host/app/taIsectorService.h"
#include "host/base/tbStatus.h"
#include "host/base/tguClassSession.h"
#include "host/scene/tgThreadBuffer.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"

namespace lobetest {

// Registers the light map and the lobe classes (as the module's initialize
// does, inside a class session) and releases them after the test. Each test
// runs in its own process, so the module's statics start empty.
class LobeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tgu::initializeClassSessionBegin("lobetest"), TB_SUCCESS);
        ASSERT_EQ(taLightMap::initializeClass(), TB_SUCCESS);
        ASSERT_EQ(taLightLobe::initializeClass(), TB_SUCCESS);
        ASSERT_EQ(tgu::initializeClassSessionEnd(), TB_SUCCESS);
    }
    void TearDown() override {
        taLightLobe::shutdownClass();
        taLightMap::shutdownClass();
    }
    // Gives the light map a synchronous service the test can inspect.
    taIsectorService* useSynchronousService() {
        tbRefPtr<taIsectorService> service = new taIsectorService;
        taLightMap::instance()->setIsectorService(service);
        return service.get();
    }
};

// A clone that records the update ids it is brought in step with, in order,
// and then does what a lobe clone does with them.
class RecordingClone : public taLightLobe {
public:
    RecordingClone(tgNode** clones, int index, tgThreadBuffer* buffer) : taLightLobe(clones, index, buffer) {}
    std::vector<int> ids;

protected:
    void syncWithMasterClone(int id, tgNode** nodes) override {
        ids.push_back(id);
        taLightLobe::syncWithMasterClone(id, nodes);
    }
};

// A master lobe whose clones are RecordingClones; a clone gets cloneBuffer as
// its own thread buffer (the host gives clones none) when one is set.
class RecordingLobe : public taLightLobe {
public:
    explicit RecordingLobe(tgThreadBuffer* buffer) : taLightLobe(buffer) {}
    tgThreadBuffer* cloneBuffer = nullptr;

protected:
    tgNode* createClone(int index, tgThreadBuffer* buffer) const override {
        return new RecordingClone(getClones(), index, cloneBuffer ? cloneBuffer : buffer);
    }
};

// Puts a hit (or none) into an isector, as a service would.
inline void setHit(taIsector* isector, const tbVec3<double>& point, const tbVec3<float>& normal) {
    isector->setHitResult(true, point, normal, 0.5);
}
inline void clearHit(taIsector* isector) { isector->setHitResult(false, {}, {}, 0.0); }

}  // namespace lobetest
