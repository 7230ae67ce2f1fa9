// The lobe node itself: defaults, the enable switch and its thread-buffer
// update, and clones following their master through the host's clone graph.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgThreadBuffer.h"
#include "lobe/taLightLobe.h"
#include "support/NotifyCapture.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;
using lobetest::RecordingClone;
using lobetest::RecordingLobe;

namespace {

using taLightLobeTest = LobeTest;

TEST_F(taLightLobeTest, NewLobeHasTheDocumentedDefaults) {
    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    ASSERT_TRUE(lobe);
    EXPECT_TRUE(lobe->getEnable());
    EXPECT_EQ(lobe->getBrightness(), 1.0f);
    EXPECT_EQ(lobe->getSpreadAngle(), 20.0f);
    EXPECT_EQ(lobe->getFadeRange(), 1000.0f);
    EXPECT_EQ(lobe->getFalloff(), taLightLobe::FALLOFF_SQUARED);
    EXPECT_EQ(lobe->getTextureSize(), 128u);
    EXPECT_STREQ(lobe->getTextureFile(), "");
    EXPECT_TRUE(lobe->getIsectEnable());
    float r = 0, g = 0, b = 0;
    lobe->getColor(&r, &g, &b);
    EXPECT_EQ(r, 1.0f);  // white
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(lobe->getTexture(), nullptr);  // made by the first update or a texture setter
    EXPECT_TRUE(lobe->getStaticBoundsEnable());
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(lobe->getIsector(i), nullptr);
        EXPECT_EQ(lobe->getIsector(i)->getMode() & taIsector::MODE_NORMAL_FACING_START, 8);
    }
    EXPECT_EQ(lobe->getIsector(3), nullptr);
    EXPECT_NE(lobe->getCullRecordFactory(), nullptr);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(lobe->getVertIntensities()[k], 0.0f);
        EXPECT_EQ(lobe->getVerts()[k], tbVec3<double>());
    }
    EXPECT_EQ(lobe->getGroundPlane(), tbVec3<double>());
    EXPECT_EQ(lobe->getTexMat(), tbMatrix<float>());
    // The lobe is registered; a clone would not be.
    EXPECT_EQ(taLightLobe::size(), 1u);
    EXPECT_EQ(taLightLobe::get(0), lobe.get());
}

TEST_F(taLightLobeTest, SetEnableAppendsTheUpdateOnlyWhenTheValueChanges) {
    tgThreadBuffer buffer;
    tbRefPtr<RecordingLobe> lobe = new RecordingLobe(&buffer);
    const std::size_t before = buffer.size();      // the constructor's static bounds
    EXPECT_EQ(lobe->setEnable(true), TB_SUCCESS);  // unchanged: nothing queued
    EXPECT_EQ(buffer.size(), before);
    EXPECT_EQ(lobe->setEnable(false), TB_SUCCESS);
    EXPECT_FALSE(lobe->getEnable());
    EXPECT_EQ(buffer.size(), before + 1);
    EXPECT_EQ(lobe->setEnable(false), TB_SUCCESS);
    EXPECT_EQ(buffer.size(), before + 1);

    // What was queued is the lobe's enable update: a clone receives exactly that.
    ASSERT_NE(tgCloneGraph::ensureClone(lobe, tgNode::CULL_CLONE_INDEX), nullptr);
    auto* clone = static_cast<RecordingClone*>(lobe->getClone(tgNode::CULL_CLONE_INDEX));
    clone->ids.clear();
    buffer.process();
    std::vector<int> own;
    for (int id : clone->ids)
        if (id >= tgNode::UPDATE_FIRST_FREE) own.push_back(id);
    EXPECT_EQ(own, std::vector<int>{taLightLobe::UPDATE_ENABLE});
    lobe.reset();  // the dying lobe takes any entries out of the buffer
    EXPECT_EQ(buffer.size(), 0u);
}

TEST_F(taLightLobeTest, SetEnableWithoutThreadBufferOnlyStoresTheValue) {
    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    EXPECT_EQ(lobe->setEnable(false), TB_SUCCESS);
    EXPECT_FALSE(lobe->getEnable());
    EXPECT_EQ(lobe->setEnable(true), TB_SUCCESS);
    EXPECT_TRUE(lobe->getEnable());
}

// A master in the host's clone graph with a recording clone. The clone's own
// thread buffer (cloneBuffer) is declared first so that it outlives the lobe.
class taLightLobeCloneTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        master = new RecordingLobe(nullptr);
        master->setName("cloned");
        master->cloneBuffer = &cloneBuffer;
        tgCloneGraph* graph = tgCloneGraph::instance();
        graph->addRoot(master);
        graph->process();  // the sync point makes the clone
        clone = static_cast<RecordingClone*>(master->getClone(tgNode::CULL_CLONE_INDEX));
        ASSERT_NE(clone, nullptr);
        ASSERT_EQ(master->getThreadBuffer(), graph->getApplicationBuffer());
        clone->ids.clear();
    }
    void TearDown() override {
        tgCloneGraph::instance()->removeRoot(master);
        master.reset();
        LobeTest::TearDown();
    }
    int sync() { return tgCloneGraph::instance()->process(); }

    tgThreadBuffer cloneBuffer;
    tbRefPtr<RecordingLobe> master;
    RecordingClone* clone = nullptr;  // held by the master
};

TEST_F(taLightLobeCloneTest, CloneIsNotRegisteredOwnsNoIsectorsAndSharesTheMastersFactory) {
    EXPECT_TRUE(clone->isClone());
    EXPECT_EQ(clone->getMaster(), master.get());
    EXPECT_EQ(taLightLobe::size(), 1u);
    EXPECT_EQ(taLightLobe::get(0), master.get());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(clone->getIsector(i), nullptr);
    // The clone culls with its own reference to the master's factory and
    // texture (synced), never reading the master from a cull thread.
    EXPECT_NE(master->getCullRecordFactory(), nullptr);
    EXPECT_EQ(clone->getCullRecordFactory(), master->getCullRecordFactory());
    EXPECT_EQ(clone->getTexture(), master->getTexture());
}

TEST_F(taLightLobeCloneTest, CloneFollowsEnableAndPassesAChangeToItsOwnBuffer) {
    master->setEnable(false);
    EXPECT_TRUE(clone->getEnable());  // nothing reaches the clone before the sync point
    sync();
    EXPECT_EQ(clone->ids, std::vector<int>{taLightLobe::UPDATE_ENABLE});
    EXPECT_FALSE(clone->getEnable());
    EXPECT_EQ(cloneBuffer.size(), 1u);  // the clone's change went on to its own buffer

    // The same value again (an update the clone already matches): nothing more.
    master->getThreadBuffer()->appendUpdate(master, taLightLobe::UPDATE_ENABLE, nullptr, false);
    sync();
    EXPECT_FALSE(clone->getEnable());
    EXPECT_EQ(cloneBuffer.size(), 1u);

    master->setEnable(true);
    sync();
    EXPECT_TRUE(clone->getEnable());
    EXPECT_EQ(cloneBuffer.size(), 2u);
}

TEST_F(taLightLobeCloneTest, CloneFollowsTheColourAndPassesAChangeToItsOwnBuffer) {
    float r = 0, g = 0, b = 0;
    clone->getColor(&r, &g, &b);
    EXPECT_EQ(r + g + b, 3.0f);  // a new clone starts white, like its master
    master->setColor(1.0f, 0.5f, 0.1f);
    master->setColor(1.0f, 0.5f, 0.1f);  // the same colour again queues nothing more
    clone->getColor(&r, &g, &b);
    EXPECT_EQ(r + g + b, 3.0f) << "nothing reaches the clone before the sync point";
    sync();
    EXPECT_EQ(clone->ids, std::vector<int>{taLightLobe::UPDATE_COLOR});
    clone->getColor(&r, &g, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 0.1f);
    EXPECT_EQ(cloneBuffer.size(), 1u);

    // An update the clone already matches changes nothing and goes no further.
    master->getThreadBuffer()->appendUpdate(master, taLightLobe::UPDATE_COLOR, nullptr, false);
    sync();
    EXPECT_EQ(cloneBuffer.size(), 1u);
}

TEST_F(taLightLobeCloneTest, ACloneMadeLaterStartsWithItsMastersColour) {
    tgCloneGraph::instance()->removeRoot(master);
    master = new RecordingLobe(nullptr);
    master->setColor(0.2f, 0.4f, 1.0f);
    tgCloneGraph::instance()->addRoot(master);
    sync();
    auto* late = static_cast<RecordingClone*>(master->getClone(tgNode::CULL_CLONE_INDEX));
    ASSERT_NE(late, nullptr);
    float r = 0, g = 0, b = 0;
    late->getColor(&r, &g, &b);
    EXPECT_EQ(r, 0.2f);
    EXPECT_EQ(g, 0.4f);
    EXPECT_EQ(b, 1.0f);
}

TEST_F(taLightLobeCloneTest, UpdateSendsTheFootprintIdsInOrderAndTheCloneCopiesThem) {
    terraintest::FlatTerrain terrain(500.0, 4, 10.0);
    taIsectorService* service = taLightMap::instance()->getIsectorService();
    ASSERT_EQ(service, nullptr);  // isectors given hits by hand below
    master->setTranslate(3.0, -4.0, 100.0, false);
    master->setRotate(30.0, -60.0, 5.0, false);
    master->setBrightness(2.0f);
    sync();
    clone->ids.clear();

    const tbVec3<double> hits[3] = {{0.0, 0.0, 10.0}, {10.0, 0.0, 10.0}, {0.0, 10.0, 10.0}};
    for (int i = 0; i < 3; ++i) lobetest::setHit(master->getIsector(i), hits[i], {0.0f, 0.0f, 1.0f});
    master->update(terrain.root);
    EXPECT_TRUE(clone->ids.empty());
    sync();
    // The host's own ids (the bounds the update resets) may come along;
    // the lobe's are the texture the first update makes, then the four
    // footprint ids, in this order.
    std::vector<int> own;
    for (int id : clone->ids)
        if (id >= tgNode::UPDATE_FIRST_FREE) own.push_back(id);
    EXPECT_EQ(own,
              (std::vector<int>{taLightLobe::UPDATE_TEXTURE, taLightLobe::UPDATE_VERTS, taLightLobe::UPDATE_INTENSITIES,
                                taLightLobe::UPDATE_TEX_MAT, taLightLobe::UPDATE_ABS_POSITION}));
    EXPECT_EQ(clone->getTexture(), master->getTexture());
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(clone->getVerts()[k], master->getVerts()[k]) << "vertex " << k;
        EXPECT_EQ(clone->getVertIntensities()[k], master->getVertIntensities()[k]) << "vertex " << k;
        EXPECT_GT(master->getVertIntensities()[k], 0.0f) << "vertex " << k;
    }
    EXPECT_EQ(clone->getTexMat(), master->getTexMat());
    EXPECT_NE(master->getTexMat(), tbMatrix<float>());
    EXPECT_EQ(clone->getAbsPosition(), master->getAbsPosition());
    EXPECT_EQ(clone->getAbsOrientation(), master->getAbsOrientation());
    EXPECT_NEAR(master->getAbsPosition()[2], 100.0, 1e-9);
    EXPECT_NEAR(master->getAbsOrientation()[1], -60.0, 1e-9);
    // Attributes are not sent to clones: they reach them only through the footprint.
    EXPECT_EQ(clone->getBrightness(), 1.0f);
}

TEST_F(taLightLobeCloneTest, AFootprintIsComputedAndSentAgainOnlyWhenWhatItComesFromChanged) {
    terraintest::FlatTerrain terrain(500.0, 4, 10.0);
    master->setTranslate(3.0, -4.0, 100.0, false);
    master->setRotate(30.0, -60.0, 5.0, false);
    const tbVec3<double> hits[3] = {{0.0, 0.0, 10.0}, {10.0, 0.0, 10.0}, {0.0, 10.0, 10.0}};
    for (int i = 0; i < 3; ++i) lobetest::setHit(master->getIsector(i), hits[i], {0.0f, 0.0f, 1.0f});
    auto footprintIdsOfAnUpdate = [&] {
        sync();
        clone->ids.clear();
        master->update(terrain.root);
        sync();
        int n = 0;
        for (int id : clone->ids) n += id == taLightLobe::UPDATE_VERTS ? 1 : 0;
        return n;
    };
    EXPECT_EQ(footprintIdsOfAnUpdate(), 1);
    const float before = master->getVertIntensities()[5];
    EXPECT_EQ(footprintIdsOfAnUpdate(), 0) << "nothing changed";

    // Each input: an attribute, the pose, the ground.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"brightness", [&] { master->setBrightness(2.0f); }},
        {"spread angle", [&] { master->setSpreadAngle(25.0f); }},
        {"fade range", [&] { master->setFadeRange(900.0f); }},
        {"position", [&] { master->setTranslate(3.0, -4.0, 90.0, false); }},
        {"orientation", [&] { master->setRotate(31.0, -60.0, 5.0, false); }},
        {"ground",
         [&] {
             for (int i = 0; i < 3; ++i)
                 lobetest::setHit(master->getIsector(i), hits[i] + tbVec3<double>(0.0, 0.0, 2.0), {0.0f, 0.0f, 1.0f});
         }},
    };
    for (const Change& change : changes) {
        change.apply();
        EXPECT_EQ(footprintIdsOfAnUpdate(), 1) << change.what;
        EXPECT_EQ(footprintIdsOfAnUpdate(), 0) << change.what;
    }
    EXPECT_NE(master->getVertIntensities()[5], before);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(clone->getVerts()[k], master->getVerts()[k]) << "vertex " << k;
    EXPECT_EQ(clone->getTexMat(), master->getTexMat());

    // Shown traces tell of every vertex at every update, so it is computed.
    NotifyCapture capture(tbNotify::LEVEL_TRACE);
    EXPECT_EQ(footprintIdsOfAnUpdate(), 1);
    EXPECT_EQ(capture.countContaining("Setting lobe cloned pt ", 2), 16);
}

TEST_F(taLightLobeCloneTest, DisabledLobeUpdatesNothing) {
    master->setEnable(false);
    sync();
    clone->ids.clear();
    terraintest::FlatTerrain terrain(500.0, 4, 10.0);
    master->update(terrain.root);
    EXPECT_EQ(master->getTexture(), nullptr);
    sync();
    EXPECT_TRUE(clone->ids.empty());
}

}  // namespace
