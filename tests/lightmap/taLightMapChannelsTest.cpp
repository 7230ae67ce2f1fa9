#include <gtest/gtest.h>

#include "control/taLightLobeControl.h"
#include "host/app/taIsectorServiceAsynchronous.h"
#include "host/app/taKernel.h"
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

}  // namespace
