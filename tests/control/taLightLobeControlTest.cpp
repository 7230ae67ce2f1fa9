#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taIsectorService.h"
#include "host/base/tbClassType.h"
#include "host/base/tbMath.h"
#include "host/base/tbStat.h"
#include "host/base/tbStatus.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgWindow.h"
#include "lightmap/taLightMap.h"
#include "support/NotifyCapture.h"

namespace {

class taLightLobeControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(taLightMap::initializeClass(), TB_SUCCESS);
        ASSERT_EQ(taLightLobeControl::initializeClass(), TB_SUCCESS);
    }
    void TearDown() override {
        taLightLobeControl::shutdownClass();
        taLightMap::shutdownClass();
    }

    static std::vector<std::string> statisticNames(const tbBase* owner) {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(owner, rows);
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(row.name);
        return names;
    }
};

TEST_F(taLightLobeControlTest, InitializeClassMakesTheOneControl) {
    EXPECT_EQ(taLightLobeControl::size(), 1u);
    EXPECT_EQ(taLightLobeControl::getNum(), 1);
    EXPECT_EQ(taLightLobeControl::instance(), taLightLobeControl::create());
    EXPECT_EQ(taLightLobeControl::get(0), taLightLobeControl::instance());
    // Again: still one.
    EXPECT_EQ(taLightLobeControl::initializeClass(), TB_SUCCESS);
    EXPECT_EQ(taLightLobeControl::size(), 1u);
}

TEST_F(taLightLobeControlTest, ClassCarriesTheLightMapsStatisticsAndTheControlShowsThem) {
    tbClassType* type = taLightLobeControl::getStaticClassType();
    ASSERT_EQ(tbClassType::find("taLightLobeControl"), type);
    tbStat::Type statType = tbStat::TYPE_VALUE;
    EXPECT_TRUE(tbStat::findDef(type, "STATISTIC_UPDATE_TIME", &statType));
    EXPECT_EQ(statType, tbStat::TYPE_DURATION);
    EXPECT_TRUE(tbStat::findDef(type, "STATISTIC_BUILD_MAP_TIME", nullptr));
    EXPECT_TRUE(tbStat::findDef(type, "STATISTIC_LOBES_DRAWN", &statType));
    EXPECT_EQ(statType, tbStat::TYPE_VALUE);
    EXPECT_EQ(statisticNames(taLightLobeControl::instance()),
              (std::vector<std::string>{"STATISTIC_UPDATE_TIME", "STATISTIC_BUILD_MAP_TIME", "STATISTIC_LOBES_DRAWN"}));
}

TEST_F(taLightLobeControlTest, ShutdownRemovesTheStatisticsAndTheirDefinitions) {
    const tbBase* control = taLightLobeControl::instance();
    tbClassType* type = taLightLobeControl::getStaticClassType();
    taLightLobeControl::shutdownClass();
    EXPECT_EQ(taLightLobeControl::getStaticClassType(), nullptr);
    std::vector<const tbBase*> owners;
    tbStat::getOwners(owners);
    for (const tbBase* owner : owners) EXPECT_NE(owner, control);
    std::vector<tbStat::Definition> defs;
    tbStat::getDefs(type, defs);  // compares the old pointer only
    EXPECT_TRUE(defs.empty());

    // The light map's settings survive the control; a new control sees them.
    taLightMap::instance()->setTextureSize(512);
    ASSERT_EQ(taLightLobeControl::initializeClass(), TB_SUCCESS);
    EXPECT_EQ(taLightLobeControl::instance()->getRenderQuality(), taLightLobeControl::RENDER_QUALITY_BEST);
    EXPECT_EQ(statisticNames(taLightLobeControl::instance()),
              (std::vector<std::string>{"STATISTIC_UPDATE_TIME", "STATISTIC_BUILD_MAP_TIME", "STATISTIC_LOBES_DRAWN"}));
}

struct QualityCase {
    const char* name;
    int quality;
    unsigned int textureSize;  // after setRenderQuality from a size of 300
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class taLightLobeControlQuality : public taLightLobeControlTest, public ::testing::WithParamInterface<QualityCase> {};

// Starts from a size that is none of the three, so that a value outside the
// enumeration that changed anything (to GOOD's 128, say) would show.
TEST_P(taLightLobeControlQuality, RenderQualitySetsTheTextureSize) {
    const QualityCase& c = GetParam();
    taLightLobeControl* control = taLightLobeControl::instance();
    ASSERT_EQ(control->getRenderQuality(), taLightLobeControl::RENDER_QUALITY_GOOD);
    taLightMap::instance()->setTextureSize(300);
    control->setRenderQuality(static_cast<taLightLobeControl::RenderQuality>(c.quality));
    EXPECT_EQ(taLightMap::instance()->getTextureSize(), c.textureSize);
    if (c.quality >= 1 && c.quality <= 3) {
        EXPECT_EQ(control->getRenderQuality(), c.quality);
    }
}

const QualityCase kQualityCases[] = {
    {"Good", taLightLobeControl::RENDER_QUALITY_GOOD, 128},
    {"Better", taLightLobeControl::RENDER_QUALITY_BETTER, 256},
    {"Best", taLightLobeControl::RENDER_QUALITY_BEST, 512},
    {"ZeroChangesNothing", 0, 300},
    {"FourChangesNothing", 4, 300},
    {"NegativeChangesNothing", -1, 300},
    {"ASizeIsNoQuality", 256, 300},
};
INSTANTIATE_TEST_SUITE_P(Qualities, taLightLobeControlQuality, ::testing::ValuesIn(kQualityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(taLightLobeControlTest, TextureSizeOutsideTheQualitiesComesBackUnconverted) {
    taLightMap::instance()->setTextureSize(300);
    EXPECT_EQ(static_cast<int>(taLightLobeControl::instance()->getRenderQuality()), 300);
}

TEST_F(taLightLobeControlTest, EnableAndFadeRangeGoToTheLightMap) {
    taLightLobeControl* control = taLightLobeControl::instance();
    taLightMap* map = taLightMap::instance();
    EXPECT_TRUE(control->getEnable());
    control->setEnable(false);
    EXPECT_FALSE(map->getEnable());
    map->setEnable(true);
    EXPECT_TRUE(control->getEnable());

    control->setEyepointFadeRange(1000.0f);
    EXPECT_EQ(map->getEyepointFadeRange(), 1000.0f);
    EXPECT_EQ(map->getEyepointFadeDensity(), 4.0f * tbMath<float>::LN2 / 1000.0f);
    EXPECT_EQ(control->getEyepointFadeRange(), 1000.0f);
    control->setEyepointFadeRange(0.0f);
    EXPECT_EQ(map->getEyepointFadeDensity(), tbMath<float>::BIG_NUMBER);
}

// --- the intersection service -------------------------------------------

TEST_F(taLightLobeControlTest, IsectorServiceIsOneCountedReferenceHeldByTheLightMap) {
    taLightLobeControl* control = taLightLobeControl::instance();
    EXPECT_EQ(control->getIsectorService(), nullptr);
    tbRefPtr<taIsectorService> first = new taIsectorService;
    tbRefPtr<taIsectorService> second = new taIsectorService;

    control->setIsectorService(first.get());
    EXPECT_EQ(first->getRef(), 2);
    EXPECT_EQ(control->getIsectorService(), first.get());
    EXPECT_EQ(taLightMap::instance()->getIsectorService(), first.get());
    // The same service again: nothing changes.
    control->setIsectorService(first.get());
    EXPECT_EQ(first->getRef(), 2);

    control->setIsectorService(second.get());
    EXPECT_EQ(first->getRef(), 1);
    EXPECT_EQ(second->getRef(), 2);
    EXPECT_EQ(control->getIsectorService(), second.get());

    // The control holds no settings: a new control sees the same service.
    taLightLobeControl::shutdownClass();
    ASSERT_EQ(taLightLobeControl::initializeClass(), TB_SUCCESS);
    control = taLightLobeControl::instance();
    EXPECT_EQ(control->getIsectorService(), second.get());
    EXPECT_EQ(second->getRef(), 2);

    control->setIsectorService(nullptr);
    EXPECT_EQ(second->getRef(), 1);
    EXPECT_EQ(control->getIsectorService(), nullptr);
}

TEST_F(taLightLobeControlTest, AServiceOnlyTheLightMapHeldGoesWithNull) {
    int deleted = 0;
    struct CountedService : taIsectorService {
        explicit CountedService(int* deleted) : m_deleted(deleted) {}
        ~CountedService() override { ++*m_deleted; }
        int* m_deleted;
    };
    taLightLobeControl::instance()->setIsectorService(new CountedService(&deleted));
    EXPECT_EQ(deleted, 0);
    taLightLobeControl::instance()->setIsectorService(nullptr);
    EXPECT_EQ(deleted, 1);
}

// --- channels ------------------------------------------------------------

TEST_F(taLightLobeControlTest, ChannelsGoToTheLightMapsTable) {
    tbRefPtr<tgWindow> window = new tgWindow;
    tbRefPtr<tgChannel> channel = new tgChannel;
    channel->setName("main");
    window->addChannel(channel.get());
    taLightLobeControl* control = taLightLobeControl::instance();
    taLightMap* map = taLightMap::instance();

    control->addChannel(channel.get());
    control->addChannel(channel.get());
    EXPECT_EQ(map->getNumChannels(), 1u);
    ASSERT_NE(map->findChannelData(channel.get()), nullptr);
    EXPECT_EQ(map->findChannelData(channel.get())->window, window.get());
    control->removeChannel(channel.get());
    EXPECT_EQ(map->findChannelData(channel.get()), nullptr);
    EXPECT_EQ(map->getNumChannels(), 0u);
}

// A null channel is what an unreadable reference of a configuration file
// becomes; the parser has reported it, so the control adds no message.
TEST_F(taLightLobeControlTest, NullChannelsAreIgnoredWithoutAMessage) {
    tbRefPtr<tgWindow> window = new tgWindow;
    tbRefPtr<tgChannel> channel = new tgChannel;
    window->addChannel(channel.get());
    taLightLobeControl* control = taLightLobeControl::instance();
    control->addChannel(channel.get());
    NotifyCapture capture(0);
    control->addChannel(nullptr);
    control->removeChannel(nullptr);
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(taLightMap::instance()->getNumChannels(), 1u);
    EXPECT_NE(taLightMap::instance()->findChannelData(channel.get()), nullptr);
}

}  // namespace
