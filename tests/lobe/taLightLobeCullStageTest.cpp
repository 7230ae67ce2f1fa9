// Lobe culling: the records a lobe files into the channels' light-map
// creation bins, their reuse through the class's factory, and the factory
// holder. The host's real cull stage runs over a real scene; no OpenGL
// (the window is never opened, so frames cull and recycle but draw nothing).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/app/taEnv.h"
#include "host/app/taEnvMoon.h"
#include "host/app/taEnvSun.h"
#include "host/app/taFrameLoop.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taObserver.h"
#include "host/app/taScene.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelBinMgr.h"
#include "host/scene/tgCloneGraph.h"
#include "host/scene/tgTerrain.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgTraversalCull.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "lobe/taLightLobe.h"
#include "module/taLightLobeModule.h"
#include "support/NotifyCapture.h"

namespace {

using Record = taLightLobe::CullRecord;
using Factory = taLightLobe::CullRecordFactory;

class LightLobeCull : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = talightlobeInitialize();
        ASSERT_TRUE(m_module);
        ASSERT_EQ(m_module->initialize(0, nullptr), 1);

        m_window = new tgWindow;
        m_scene = new taScene;
        m_scene->setName("world");
        tgTerrain::Parameters ground;
        ground.sizeX = ground.sizeY = 1000;
        ground.resolution = 20;
        ground.flat = true;
        m_terrain = tgTerrain::create(ground);
        ASSERT_TRUE(m_terrain);
        m_scene->addChild(m_terrain.get(), -1, ~0u);

        m_observer = new taObserver;
        m_observer->setName("eye");
        m_observer->setPosition(0, 0, 100);
        m_observer->setOrientation(0, -90, 0);
        for (const char* name : {"left", "right"}) {
            tbRefPtr<tgChannel> channel = new tgChannel;
            channel->setName(name);
            channel->setFieldOfView(60, 60);
            channel->setNearFar(1, 2000);
            channel->setScene(m_scene.get());
            m_window->addChannel(channel.get());
            m_observer->addChannel(channel.get());
            m_channels.push_back(channel);
        }
        m_env = new taEnv;
        m_env->addEffect(new taEnvSun);
        m_env->addEffect(new taEnvMoon);
        m_env->setTimeOfDay(0.0);
        m_observer->addAttachment(m_env.get());
    }

    void TearDown() override {
        if (m_module) {
            if (m_configured) m_module->unconfigure();
            m_module->shutdown();
        }
        for (auto& channel : m_channels) channel->setScene(nullptr);
        tgCloneGraph::instance()->process();
        taIsectorServiceAsynchronous::shutdownDefault();
    }

    taLightLobe* addLobe(const char* name, double x, double y, double z) {
        taLightLobe* lobe = taLightLobe::create();
        lobe->setName(name);
        lobe->setTranslate(x, y, z, false);
        lobe->setRotate(0, -90, 0, false);
        m_scene->addChild(lobe, -1, ~0u);
        return lobe;
    }

    // A lobe that has never been updated has no bounds of its own yet; give
    // it the bounds an update would, so that the cull traversal reaches it.
    static void giveBounds(taLightLobe* lobe) {
        tbVec3<double> position;
        lobe->getPosition(&position, nullptr);
        tgBoundingSphere sphere;
        sphere.center = position;
        sphere.radius = lobe->getFadeRange();
        lobe->setStaticBoundsEnable(false, true);
        lobe->setBounds(sphere, true);
        lobe->setStaticBoundsEnable(true, true);
    }

    void configure() {
        m_module->preConfigure();
        m_module->configure();
        m_configured = true;
    }

    // Frames through the host's frame loop: the lobes find the ground (the
    // intersectors' hits arrive a frame or two later) and the pool warms up.
    void runFrames(int count) {
        for (int i = 0; i < count; ++i) taFrameLoop::instance()->runFrame();
    }
    // Frames until the lobe's footprint lies on the ground (z = 0, which the
    // lobe keeps a centimetre off the origin): the hits come
    // from the service's worker thread, so how many frames that takes
    // depends on the machine.
    static bool footprintOnGround(const taLightLobe* lobe) {
        for (int k = 0; k < 16; ++k)
            if (!std::isfinite(lobe->getVerts()[k][0]) || std::fabs(lobe->getVerts()[k][2]) > 0.05) return false;
        return lobe->getVertIntensities()[5] > 0.0f;
    }
    bool runUntilLit(const taLightLobe* lobe) {
        for (int i = 0; i < 2000; ++i) {
            runFrames(1);
            if (footprintOnGround(lobe)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The cull stage of one channel outside the frame loop, for the frame
    // after the last one run.
    void cull(tgChannel* channel) {
        m_observer->updateChannels();
        tgCloneGraph::instance()->process();
        tgThread::setFrameNumber(taFrameLoop::instance()->getFrameNumber() + 1);
        channel->cull();
    }

    static tgChannelBin* createBin(tgChannel* channel) {
        return channel->getChannelBinMgr()->getBin(taLightMap::getMapCreateBinID());
    }
    static std::vector<Record*> filed(tgChannel* channel) {
        std::vector<Record*> records;
        for (tgCullRecord* record : createBin(channel)->getRecords()) records.push_back(static_cast<Record*>(record));
        return records;
    }
    static void expectRecordIsTheLobe(const Record* record, const taLightLobe* lobe) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(record->m_verts[k][0], lobe->getVerts()[k][0]) << "vertex " << k;
            EXPECT_EQ(record->m_verts[k][1], lobe->getVerts()[k][1]) << "vertex " << k;
            EXPECT_EQ(record->m_verts[k][2], lobe->getVerts()[k][2]) << "vertex " << k;
            EXPECT_EQ(record->m_vertIntensity[k], lobe->getVertIntensities()[k]) << "vertex " << k;
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(record->m_texMatElement.getMatrix(0)[i], lobe->getTexMat()[i]) << "texture matrix " << i;
        EXPECT_EQ(record->m_position[0], lobe->getAbsPosition()[0]);
        EXPECT_EQ(record->m_position[2], lobe->getAbsPosition()[2]);
        EXPECT_EQ(record->m_orientation[1], lobe->getAbsOrientation()[1]);
        EXPECT_EQ(record->m_textureElement.texture[0], lobe->getTexture());
        EXPECT_EQ(record->m_textureElement.on[0], lobe->getTexture() != nullptr);
        EXPECT_EQ(record->getOwnerFactory(), lobe->getCullRecordFactory());
    }

    tbRefPtr<taLightLobeModule> m_module;
    tbRefPtr<tgWindow> m_window;
    std::vector<tbRefPtr<tgChannel>> m_channels;
    tbRefPtr<taScene> m_scene;
    tbRefPtr<tgTerrain> m_terrain;
    tbRefPtr<taObserver> m_observer;
    tbRefPtr<taEnv> m_env;
    bool m_configured = false;
};

TEST_F(LightLobeCull, ALobeCulledForTwoChannelsFilesOneRecordIntoEachCreationBin) {
    taLightLobe* lobe = addLobe("beam", 10, 0, 40);
    configure();
    ASSERT_TRUE(runUntilLit(lobe)) << "the lobe never found the ground";

    // Markers around sort value 0, filed in the opposite order: the bin
    // sorts by value, so the lobe's record lands between them only if it
    // was filed at 0.
    tgCullRecord above, below;
    tgChannel* left = m_channels[0].get();
    createBin(left)->insert(&above, 1e-9);
    createBin(left)->insert(&below, -1e-9);

    NotifyCapture capture(0);
    cull(left);
    cull(m_channels[1].get());
    const int frame = tgThread::resolveFrameNumber();
    EXPECT_EQ(capture.count("Added cull record for light lobe beam in frame " + std::to_string(frame), 2), 2);

    std::vector<tgCullRecord*> leftAll = createBin(left)->getRecords();
    ASSERT_EQ(leftAll.size(), 3u);
    EXPECT_EQ(leftAll[0], &below);
    EXPECT_EQ(leftAll[2], &above);
    auto* leftRecord = static_cast<Record*>(leftAll[1]);
    std::vector<Record*> rightRecords = filed(m_channels[1].get());
    ASSERT_EQ(rightRecords.size(), 1u);
    EXPECT_NE(leftRecord, rightRecords[0]) << "both channels share one record";
    expectRecordIsTheLobe(leftRecord, lobe);
    expectRecordIsTheLobe(rightRecords[0], lobe);
    EXPECT_NE(lobe->getTexture(), nullptr);

    // The markers belong to the test: take them out before the host recycles.
    // The left channel's other bins (the ground's records in bin 0) go back
    // too: a record left in a bin is lost when its channel goes.
    createBin(left)->clear();
    leftRecord->recycle();
    left->recycle();
    m_channels[1]->recycle();
}

TEST_F(LightLobeCull, RecordsComeBackLastInFirstOutWithTheirOldContents) {
    taLightLobe* lobe = addLobe("beam", 10, 0, 40);
    configure();
    ASSERT_TRUE(runUntilLit(lobe));
    cull(m_channels[0].get());
    cull(m_channels[1].get());
    Record* leftRecord = filed(m_channels[0].get()).at(0);
    Record* rightRecord = filed(m_channels[1].get()).at(0);
    const tbVec3<double> vertex = leftRecord->m_verts[7];
    m_channels[0]->recycle();  // left goes back first, right on top of it
    m_channels[1]->recycle();

    Factory* factory = lobe->getCullRecordFactory();
    auto* first = static_cast<Record*>(factory->createRecord(0));
    auto* second = static_cast<Record*>(factory->createRecord(0));
    EXPECT_EQ(first, rightRecord);
    EXPECT_EQ(second, leftRecord);
    EXPECT_EQ(second->m_verts[7][0], vertex[0]) << "a pooled record was reset";
    EXPECT_EQ(second->m_verts[7][1], vertex[1]);
    second->recycle();
    first->recycle();

    // The next cull takes the record recycled last.
    cull(m_channels[1].get());
    EXPECT_EQ(filed(m_channels[1].get()).at(0), first);
    m_channels[1]->recycle();
}

TEST_F(LightLobeCull, ADisabledLobeFilesNothingAndSaysNothing) {
    taLightLobe* lobe = addLobe("beam", 10, 0, 40);
    configure();
    ASSERT_TRUE(runUntilLit(lobe));
    lobe->setEnable(false);
    NotifyCapture capture(0);
    cull(m_channels[0].get());
    EXPECT_TRUE(filed(m_channels[0].get()).empty());
    EXPECT_EQ(capture.countContaining("light lobe"), 0);
    m_channels[0]->recycle();

    lobe->setEnable(true);
    cull(m_channels[0].get());
    EXPECT_EQ(filed(m_channels[0].get()).size(), 1u);
    m_channels[0]->recycle();
}

TEST_F(LightLobeCull, ALobeWithoutTextureFilesARecordWithUnitZeroOffEvenFromAUsedRecord) {
    taLightLobe* lit = addLobe("lit", 10, 0, 40);
    configure();
    ASSERT_TRUE(runUntilLit(lit));
    cull(m_channels[0].get());
    Record* used = filed(m_channels[0].get()).at(0);
    ASSERT_NE(used->m_textureElement.texture[0], nullptr);
    ASSERT_TRUE(used->m_textureElement.on[0]);
    m_channels[0]->recycle();

    // A lobe that has never been updated (its texture is made by the first
    // update) takes the record the lit lobe just gave back.
    lit->setEnable(false);
    taLightLobe* dark = addLobe("dark", -10, 0, 40);
    giveBounds(dark);
    ASSERT_EQ(dark->getTexture(), nullptr);
    cull(m_channels[0].get());
    std::vector<Record*> records = filed(m_channels[0].get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], used);
    EXPECT_EQ(records[0]->m_textureElement.texture[0], nullptr);
    EXPECT_FALSE(records[0]->m_textureElement.on[0]);
    m_channels[0]->recycle();
}

TEST_F(LightLobeCull, WithoutBinManagerTheLobeReportsAndFilesNothing) {
    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    lobe->setName("loose");
    tgTraversalCull traversal;  // never run: it has no channel and no bins
    NotifyCapture capture(0);
    EXPECT_EQ(lobe->cull(&traversal), tgTraversal::RESULT_CONTINUE);
    EXPECT_EQ(capture.count("Could not get channel bin manager for light lobe loose", 5), 1);
    EXPECT_EQ(lobe->getCullRecordFactory()->getPoolSize(), 0u);
}

TEST_F(LightLobeCull, SettingTheSameFactoryChangesNothingAnotherMovesTheReference) {
    taLightLobe* lobe = addLobe("beam", 10, 0, 40);
    giveBounds(lobe);
    tbRefPtr<Factory> classFactory = lobe->getCullRecordFactory();
    ASSERT_TRUE(classFactory);
    const int before = classFactory->getRef();
    lobe->setCullRecordFactory(classFactory.get());
    EXPECT_EQ(classFactory->getRef(), before);

    tbRefPtr<Factory> own = new Factory;
    EXPECT_EQ(own->getRef(), 1);
    lobe->setCullRecordFactory(own.get());
    EXPECT_EQ(classFactory->getRef(), before - 1);
    EXPECT_EQ(own->getRef(), 2);
    EXPECT_EQ(lobe->getCullRecordFactory(), own.get());

    // The clone takes its master's factory at the sync point and asks it for records.
    cull(m_channels[0].get());
    std::vector<Record*> records = filed(m_channels[0].get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->getOwnerFactory(), own.get());
    m_channels[0]->recycle();
    EXPECT_EQ(own->getPoolSize(), 1u);
    EXPECT_EQ(classFactory->getPoolSize(), 0u);

    // A lobe left without a factory files nothing rather than crash. Its
    // clone lets go of the factory at the sync point that hands it the change.
    lobe->setCullRecordFactory(nullptr);
    cull(m_channels[0].get());
    EXPECT_EQ(own->getRef(), 1);
    EXPECT_TRUE(filed(m_channels[0].get()).empty());
    m_channels[0]->recycle();
}

}  // namespace
