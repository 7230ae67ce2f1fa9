// Culling a lobe: the record it files into each channel's light-map creation
// bin, and the pool the records come from.

#include <gtest/gtest.h>

#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;
using lobetest::setHit;

namespace {

// A lobe in a scene with a footprint already computed (from hand-set hits),
// and channels looking at it.
class taLightLobeCullTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        scene = new tgNode(nullptr);
        lobe = taLightLobe::create();
        lobe->setName("beam");
        lobe->setTranslate(0.0, 0.0, 20.0, false);
        lobe->setRotate(0.0, -30.0, 0.0, false);
        scene->addChild(lobe, -1, ~0u);
        setHit(lobe->getIsector(0), {0.0, 0.0, 0.0}, {0.0f, 0.0f, 1.0f});
        setHit(lobe->getIsector(1), {10.0, 0.0, 0.0}, {0.0f, 0.0f, 1.0f});
        setHit(lobe->getIsector(2), {0.0, 10.0, 0.0}, {0.0f, 0.0f, 1.0f});
        lobe->update(nullptr);
    }
    void TearDown() override {
        for (auto& channel : channels) {
            channel->recycle();
            channel->setScene(nullptr);
        }
        channels.clear();
        scene.reset();
        lobe.reset();
        LobeTest::TearDown();
    }
    tgChannel* addChannel() {
        tbRefPtr<tgChannel> channel = new tgChannel;
        channel->setView({0.0, -50.0, 20.0}, {0.0, -10.0, 0.0});
        channel->setScene(scene);
        channels.push_back(channel);
        return channel.get();
    }
    static tgChannelBin* createBin(tgChannel* channel) {
        return channel->getChannelBinMgr()->getBin(taLightMap::getMapCreateBinID());
    }
    static taLightLobe::CullRecord* onlyRecord(tgChannel* channel) {
        tgChannelBin* bin = createBin(channel);
        EXPECT_NE(bin, nullptr);
        if (!bin || bin->size() != 1) return nullptr;
        return static_cast<taLightLobe::CullRecord*>(bin->getRecords()[0]);
    }
    void sync() { tgCloneGraph::instance()->process(); }

    tbRefPtr<tgNode> scene;
    tbRefPtr<taLightLobe> lobe;
    std::vector<tbRefPtr<tgChannel>> channels;
};

TEST_F(taLightLobeCullTest, RecordCarriesTheFootprintTextureColourAndPlacement) {
    tgChannel* channel = addChannel();
    lobe->setColor(1.0f, 0.6f, 0.25f);
    sync();
    NotifyCapture capture(0);
    channel->cull();
    taLightLobe::CullRecord* record = onlyRecord(channel);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getOwnerFactory(), lobe->getCullRecordFactory());
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(record->m_verts[k], lobe->getVerts()[k]) << "vertex " << k;
        EXPECT_EQ(record->m_vertIntensity[k], lobe->getVertIntensities()[k]) << "vertex " << k;
    }
    EXPECT_EQ(record->m_texMatElement.getMatrix(0), lobe->getTexMat());
    EXPECT_EQ(record->m_position, lobe->getAbsPosition());
    EXPECT_EQ(record->m_orientation, lobe->getAbsOrientation());
    EXPECT_EQ(record->m_color[0], 1.0f);  // from the clone, which the sync point brought in step
    EXPECT_EQ(record->m_color[1], 0.6f);
    EXPECT_EQ(record->m_color[2], 0.25f);
    EXPECT_EQ(record->m_textureElement.texture[0], lobe->getTexture());
    EXPECT_TRUE(record->m_textureElement.on[0]);
    for (int unit = 1; unit < tdTexture::Element::NUM_UNITS; ++unit) {
        EXPECT_FALSE(record->m_textureElement.on[unit]);
        EXPECT_EQ(record->m_textureElement.texture[unit], nullptr);
    }
    EXPECT_EQ(capture.countContaining("Added cull record for light lobe beam in frame ", 2), 1);
}

TEST_F(taLightLobeCullTest, DisabledLobeFilesNothingAndSaysNothing) {
    tgChannel* channel = addChannel();
    lobe->setEnable(false);
    sync();
    NotifyCapture capture(0);
    channel->cull();
    ASSERT_NE(createBin(channel), nullptr);
    EXPECT_EQ(createBin(channel)->size(), 0u);
    for (const auto& m : capture.messages()) EXPECT_NE(m.className, "taLightLobe") << m.text;

    lobe->setEnable(true);  // reaches the clone at the next sync point
    channel->cull();
    EXPECT_EQ(createBin(channel)->size(), 0u);
    channel->recycle();
    sync();
    channel->cull();
    EXPECT_EQ(createBin(channel)->size(), 1u);
}

TEST_F(taLightLobeCullTest, TwoChannelsGetARecordEach) {
    tgChannel* first = addChannel();
    tgChannel* second = addChannel();
    sync();
    first->cull();
    second->cull();
    taLightLobe::CullRecord* a = onlyRecord(first);
    taLightLobe::CullRecord* b = onlyRecord(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->m_verts[7], b->m_verts[7]);
}

TEST_F(taLightLobeCullTest, RecycledRecordIsHandedOutAgainLastInFirstOut) {
    tgChannel* channel = addChannel();
    sync();
    channel->cull();
    taLightLobe::CullRecord* first = onlyRecord(channel);
    ASSERT_NE(first, nullptr);
    channel->recycle();

    // Straight from the factory: the same object, still with the old contents.
    taLightLobe::CullRecordFactory* factory = lobe->getCullRecordFactory();
    auto* again = static_cast<taLightLobe::CullRecord*>(factory->createRecord(0));
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->m_verts[3], lobe->getVerts()[3]);
    factory->recycleRecord(again);

    // The next frame reuses it and overwrites what changed.
    setHit(lobe->getIsector(0), {0.0, 0.0, 5.0}, {0.0f, 0.0f, 1.0f});
    setHit(lobe->getIsector(1), {10.0, 0.0, 5.0}, {0.0f, 0.0f, 1.0f});
    setHit(lobe->getIsector(2), {0.0, 10.0, 5.0}, {0.0f, 0.0f, 1.0f});
    lobe->update(nullptr);
    sync();
    channel->cull();
    EXPECT_EQ(onlyRecord(channel), first);
    EXPECT_NEAR(first->m_verts[3][2], 5.0, 1e-9);
}

TEST_F(taLightLobeCullTest, LobeWithoutTextureFilesADisabledUnit) {
    const std::string missing = pngfiles::makeBroken(pngfiles::testFolder(), pngfiles::FAULT_MISSING);
    ASSERT_EQ(lobe->setTextureFile(missing.c_str()), TB_FAILURE);
    ASSERT_EQ(lobe->getTexture(), nullptr);
    tgChannel* channel = addChannel();
    sync();
    channel->cull();
    taLightLobe::CullRecord* record = onlyRecord(channel);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_textureElement.texture[0], nullptr);
    EXPECT_FALSE(record->m_textureElement.on[0]);
}

TEST_F(taLightLobeCullTest, CloneWhoseMasterIsGoneDrawsItsFrameUntilTheSyncUnlinksIt) {
    tgChannel* channel = addChannel();
    sync();
    channel->cull();
    taLightLobe::CullRecord* before = onlyRecord(channel);
    ASSERT_NE(before, nullptr);
    const tbVec3<double> corner = before->m_verts[3];
    tdTexture* texture = before->m_textureElement.texture[0];
    channel->recycle();
    // The master leaves the scene and dies while a frame culled before the
    // next sync point is in flight: that frame had the lobe, and its clone
    // (which holds its own texture and factory) still files the footprint it
    // was synced with. The sync point then unlinks it.
    scene->removeChild(lobe, ~0u);
    lobe.reset();
    channel->cull();
    taLightLobe::CullRecord* during = onlyRecord(channel);
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(during->m_verts[3], corner);
    EXPECT_EQ(during->m_textureElement.texture[0], texture);
    EXPECT_EQ(during->m_heldTexture.get(), texture);
    channel->recycle();
    sync();
    channel->cull();
    EXPECT_EQ(createBin(channel)->size(), 0u);
    channel->recycle();
}

TEST_F(taLightLobeCullTest, SetCullRecordFactoryHoldsOneReference) {
    taLightLobe::CullRecordFactory* shared = lobe->getCullRecordFactory();
    const int before = shared->getRef();
    lobe->setCullRecordFactory(shared);
    EXPECT_EQ(shared->getRef(), before);
    tbRefPtr<taLightLobe::CullRecordFactory> own = new taLightLobe::CullRecordFactory;
    lobe->setCullRecordFactory(own);
    EXPECT_EQ(shared->getRef(), before - 1);
    EXPECT_EQ(own->getRef(), 2);

    // Records now come from the lobe's own factory.
    tgChannel* channel = addChannel();
    sync();
    channel->cull();
    taLightLobe::CullRecord* record = onlyRecord(channel);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getOwnerFactory(), own.get());
    channel->recycle();
}

}  // namespace
