#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/base/tbClassType.h"
#include "host/base/tbMath.h"
#include "host/base/tbStat.h"
#include "host/base/tbStatus.h"
#include "lightmap/taLightMap.h"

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
    EXPECT_EQ(statisticNames(taLightLobeControl::instance()), std::vector<std::string>{"STATISTIC_UPDATE_TIME"});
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
    EXPECT_EQ(statisticNames(taLightLobeControl::instance()), std::vector<std::string>{"STATISTIC_UPDATE_TIME"});
}

struct QualityCase {
    const char* name;
    int quality;
    unsigned int textureSize;  // after setRenderQuality from the default 128
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class taLightLobeControlQuality : public taLightLobeControlTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(taLightLobeControlQuality, RenderQualitySetsTheTextureSize) {
    const QualityCase& c = GetParam();
    taLightLobeControl* control = taLightLobeControl::instance();
    ASSERT_EQ(control->getRenderQuality(), taLightLobeControl::RENDER_QUALITY_GOOD);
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
    {"Zero", 0, 128},
    {"Four", 4, 128},
    {"Negative", -1, 128},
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

}  // namespace
