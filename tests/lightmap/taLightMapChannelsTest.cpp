#include <gtest/gtest.h>

#include "control/taLightLobeControl.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taKernel.h"
#include "host/app/taScene.h"
#include "host/base/tbStat.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgThread.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "support/NotifyCapture.h"

namespace {

// Windows and channels are plain host objects here: no OpenGL context is
// opened, since the channel table does not draw.
class LightMapChannels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(taLightMap::initializeClass(), 1);
        ASSERT_EQ(taLightLobeControl::initializeClass(), 1);
    }
    void TearDown() override {
        taLightMap::instance()->unconfigure();
        taLightLobeControl::shutdownClass();
        taLightMap::shutdownClass();
        taIsectorServiceAsynchronous::shutdownDefault();
    }
    tgChannel* channelInNewWindow(const char* name) {
        tbRefPtr<tgWindow> window = new tgWindow;
        tgChannel* channel = new tgChannel;
        channel->setName(name);
        window->addChannel(channel);
        m_windows.push_back(window);
        return channel;
    }
    std::vector<tbRefPtr<tgWindow>> m_windows;
};

TEST_F(LightMapChannels, ConfigureAddsEveryChannelOnceAndOnlyWhenNoneWasAdded) {
    tgChannel* a = channelInNewWindow("a");
    tgChannel* b = channelInNewWindow("b");
    taLightMap* map = taLightMap::instance();
    EXPECT_EQ(map->configure(), 1);
    EXPECT_EQ(map->getNumChannels(), 2u);
    ASSERT_NE(map->findChannelData(a), nullptr);
    EXPECT_EQ(map->findChannelData(a)->window, m_windows[0].get());
    EXPECT_EQ(map->findChannelData(b)->window, m_windows[1].get());
    EXPECT_NE(map->findChannelData(a)->texture.get(), nullptr);
    EXPECT_NE(map->findChannelData(a)->fog.get(), nullptr);
    EXPECT_EQ(map->findChannelData(a)->fog_element.fog, map->findChannelData(a)->fog.get());
    EXPECT_FALSE(map->findChannelData(a)->fog_element.on);
    EXPECT_EQ(map->findChannelData(a)->texture_size, 0);
    EXPECT_EQ(map->configure(), 1);
    EXPECT_EQ(map->unconfigure(), 1);
    EXPECT_EQ(map->configure(), 1);
    EXPECT_EQ(map->getNumChannels(), 2u);
    EXPECT_EQ(map->getMapTexture(a), map->findChannelData(a)->texture.get());
}

TEST_F(LightMapChannels, ChannelsAddedBeforeConfigureAreTheOnlyOnes) {
    tgChannel* a = channelInNewWindow("a");
    channelInNewWindow("b");
    taLightMap* map = taLightMap::instance();
    map->addChannel(a);
    map->addChannel(a);
    EXPECT_EQ(map->getNumChannels(), 1u);
    map->configure();
    EXPECT_EQ(map->getNumChannels(), 1u);
    EXPECT_NE(map->findChannelData(a), nullptr);
}

TEST_F(LightMapChannels, AChannelInNoWindowKeepsARecordWithoutWindowAndFog) {
    NotifyCapture capture(0);
    tbRefPtr<tgChannel> loose = new tgChannel;
    loose->setName("loose");
    taLightMap* map = taLightMap::instance();
    map->addChannel(loose.get());
    EXPECT_EQ(capture.count("Could not find window for channel loose!", 5), 1);
    taLightMap::_channel_data* record = map->findChannelData(loose.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->window, nullptr);
    EXPECT_EQ(record->fog.get(), nullptr);
    EXPECT_NE(record->texture.get(), nullptr);
    map->removeChannel(loose.get());
    EXPECT_EQ(map->findChannelData(loose.get()), nullptr);
}

TEST_F(LightMapChannels, NullAndUnknownChannelsChangeNothing) {
    NotifyCapture capture(0);
    taLightMap* map = taLightMap::instance();
    map->addChannel(nullptr);
    map->removeChannel(nullptr);
    EXPECT_EQ(capture.countLevel(5), 2);
    EXPECT_EQ(map->getNumChannels(), 0u);
    tbRefPtr<tgChannel> unknown = new tgChannel;
    map->removeChannel(unknown.get());
    EXPECT_EQ(map->getNumChannels(), 0u);
    EXPECT_EQ(map->getMapTexture(unknown.get()), nullptr);
    EXPECT_EQ(capture.countContaining("No channel data for channel", 5), 1);
}

TEST_F(LightMapChannels, PreConfigureKeepsAServiceSetBeforeAndOtherwiseTakesTheDefault) {
    taLightMap* map = taLightMap::instance();
    EXPECT_EQ(map->getIsectorService(), nullptr);
    map->preConfigure();
    EXPECT_EQ(map->getIsectorService(), taIsectorServiceAsynchronous::obtainDefault());

    tbRefPtr<taIsectorService> own = new taIsectorService;
    map->setIsectorService(own.get());
    EXPECT_EQ(own->getRef(), 2);
    map->setIsectorService(own.get());
    EXPECT_EQ(own->getRef(), 2);
    map->preConfigure();
    EXPECT_EQ(map->getIsectorService(), own.get());
    map->setIsectorService(nullptr);
    EXPECT_EQ(own->getRef(), 1);
}

TEST_F(LightMapChannels, FrameEventsReachTheUpdateOnlyWhileConfiguredAndRecordItsTime) {
    taLightMap* map = taLightMap::instance();
    auto samples = [] {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(taLightLobeControl::instance(), rows);
        for (const auto& row : rows)
            if (row.name == "STATISTIC_UPDATE_TIME") return row.summary.count;
        return decltype(rows[0].summary.count)(0);
    };
    NotifyCapture capture(5);
    tgThread::setFrameNumber(1);
    taKernel::instance()->sendEvent(taKernel::EVENT_FRAME, 1);
    EXPECT_EQ(samples(), 0u);
    map->configure();
    for (int frame = 2; frame <= 4; ++frame) {
        tgThread::setFrameNumber(frame);
        taKernel::instance()->sendEvent(taKernel::EVENT_FRAME, frame);
    }
    EXPECT_EQ(samples(), 3u);
    map->unconfigure();
    taKernel::instance()->sendEvent(taKernel::EVENT_FRAME, 5);
    EXPECT_EQ(samples(), 3u);
}

}  // namespace

namespace {

TEST_F(LightMapChannels, ARemovedChannelsRecordOutlivesTheFramesInFlight) {
    tgChannel* a = channelInNewWindow("a");
    taLightMap* map = taLightMap::instance();
    map->addChannel(a);
    tgThread::setFrameNumber(10);
    taLightMap::_channel_data* record = map->findChannelData(a);
    ASSERT_NE(record, nullptr);
    map->removeChannel(a);
    EXPECT_EQ(map->findChannelData(a), nullptr);
    EXPECT_EQ(map->getNumChannels(), 0u);
    // A draw pass of frame 10 that looked the record up may still use it
    // (the sanitizer build catches a record freed too early).
    map->update(11);
    EXPECT_NE(record->texture.get(), nullptr);
    EXPECT_EQ(record->window, m_windows[0].get());
    // Frames far past the removal release it; adding the channel again makes a new record.
    for (int frame = 11; frame < 20; ++frame) {
        tgThread::setFrameNumber(frame);
        map->update(frame);
    }
    map->addChannel(a);
    EXPECT_NE(map->findChannelData(a), nullptr);
}

// The application releases a configured channel (here with its window)
// without telling the light map. The update walks the channel table and
// names the channel in its report: the record holds the channel, so that
// read is of a live channel (the sanitizer build catches a freed one).
TEST_F(LightMapChannels, AChannelReleasedWithoutRemoveChannelLivesAsLongAsItsRecord) {
    tbRefPtr<taScene> scene = new taScene;  // the update reaches the channel table only with a scene
    channelInNewWindow("released");
    tbRefPtr<const tgChannel> kept = channelInNewWindow("kept");
    taLightMap* map = taLightMap::instance();
    map->configure();
    ASSERT_EQ(map->getNumChannels(), 2u);
    EXPECT_EQ(kept->getRef(), 3);  // its window, its record and this test
    m_windows.clear();
    EXPECT_EQ(kept->getRef(), 2);

    NotifyCapture capture(5);
    tgThread::setFrameNumber(2);
    map->update(2);
    EXPECT_EQ(capture.count("taLightMap::update: chan released has no observer -- ignoring", 5), 1);
    EXPECT_EQ(capture.count("taLightMap::update: chan kept has no observer -- ignoring", 5), 1);

    // A removed channel's record keeps it for the frames in flight, then
    // lets it go.
    map->removeChannel(kept.get());
    EXPECT_EQ(kept->getRef(), 2);
    for (int frame = 3; frame < 12; ++frame) {
        tgThread::setFrameNumber(frame);
        map->update(frame);
    }
    EXPECT_EQ(kept->getRef(), 1);
}

// The record's window is not held: once that window is gone, the channel
// (alive through its record) may be drawn in another one. The creation pass
// then builds no map for it and never reads the freed window.
TEST_F(LightMapChannels, AChannelThatOutlivedItsWindowGetsNoMapInAnotherWindow) {
    tbRefPtr<tgChannel> moved = channelInNewWindow("moved");
    taLightMap* map = taLightMap::instance();
    map->addChannel(moved.get());
    m_windows.clear();
    tbRefPtr<tgWindow> other = new tgWindow;
    ASSERT_EQ(other->addChannel(moved.get()), 1);
    // Rejected before any drawing, so no draw context is needed.
    EXPECT_LE(map->preRenderLobes(moved.get(), nullptr), 0.0f);
    other->removeChannel(moved.get());
}

}  // namespace
