/*
 * Checks the light map's settings, its subscription to the kernel's frame event and the
 * update-time statistic it keeps on the lobe control. The fixture initializes both classes but
 * leaves the light map unconfigured, so a test that wants updates calls configure itself. From
 * then on a frame event sent to the kernel reaches the light map's update, which adds one sample
 * to the statistic. The tests read that sample count back from the control to tell whether an
 * update ran. The kernel's subscriber count is checked beside it, to catch double or leftover
 * subscriptions.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/app/taKernel.h"
#include "host/base/tbMath.h"
#include "host/base/tbStat.h"
#include "host/base/tbStatus.h"
#include "lightmap/taLightMap.h"

namespace {

// The light map's class first, then the control's, as the module does.
class taLightMapSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(taLightMap::initializeClass(), TB_SUCCESS);
        ASSERT_EQ(taLightLobeControl::initializeClass(), TB_SUCCESS);
    }
    // Runs after tests that have already shut down one of the classes too, so these calls have to
    // cope with that. The order mirrors the set-up: the control goes before the light map.
    void TearDown() override {
        taLightMap::instance()->unconfigure();
        taLightLobeControl::shutdownClass();
        taLightMap::shutdownClass();
    }

    // Samples of the update-time statistic on the control; -1 when it has none.
    static long long updateSamples() {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(taLightLobeControl::instance(), rows);
        // Zero and -1 mean different things to the tests: 0 is a registered statistic without
        // samples, -1 is no row at all.
        long long count = -1;
        for (const auto& row : rows)
            if (row.name == "STATISTIC_UPDATE_TIME") {
                // The count is still -1 until the first matching row, so a second row of that name
                // fails here.
                EXPECT_EQ(count, -1) << "statistic listed twice";
                count = static_cast<long long>(row.summary.count);
            }
        return count;
    }

    // The tests read the sample count right after this call, so they rely on the event being
    // delivered before it returns.
    static void sendFrame(int frame) { taKernel::instance()->sendEvent(taKernel::EVENT_FRAME, frame); }
};

TEST_F(taLightMapSettings, FreshLightMapHasTheDefaults) {
    taLightMap* map = taLightMap::instance();
    EXPECT_TRUE(map->getEnable());
    EXPECT_EQ(map->getTextureSize(), 128u);
    EXPECT_EQ(map->getTransitionLightIntensity(), 0.5f);
    EXPECT_EQ(map->getBrightenScale(), 1.0f);
    EXPECT_EQ(map->getEyepointFadeDensity(), 0.0008f);
    EXPECT_FALSE(map->isConfigured());
    // The initial range is the one the initial density stands for.
    EXPECT_NEAR(map->getEyepointFadeRange(), 4.0 * 0.69314718 / 0.0008, 0.01);
    // With an instance already there, create hands back that one and the class still counts a
    // single object.
    EXPECT_EQ(taLightMap::create(), map);
    EXPECT_EQ(taLightMap::size(), 1u);
}

// The values are deliberately odd: 300 is no power of two and -2 is negative, yet neither is
// rounded or clamped.
TEST_F(taLightMapSettings, SettersStoreAnyValue) {
    taLightMap* map = taLightMap::instance();
    map->setEnable(false);
    map->setTextureSize(300);
    map->setTransitionLightIntensity(-2.0f);
    map->setBrightenScale(7.5f);
    EXPECT_FALSE(map->getEnable());
    EXPECT_EQ(map->getTextureSize(), 300u);
    EXPECT_EQ(map->getTransitionLightIntensity(), -2.0f);
    EXPECT_EQ(map->getBrightenScale(), 7.5f);
}

struct FadeCase {
    const char* name;
    float range;
    float density;
};

void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }

class taLightMapFade : public taLightMapSettings, public ::testing::WithParamInterface<FadeCase> {};

// The range comes back as it was given even where the density hits its ceiling: -50 stays -50
// while the density is BIG_NUMBER.
TEST_P(taLightMapFade, DensityFollowsTheRange) {
    const FadeCase& c = GetParam();
    taLightMap* map = taLightMap::instance();
    map->setEyepointFadeRange(c.range);
    EXPECT_EQ(map->getEyepointFadeDensity(), c.density);
    EXPECT_EQ(map->getEyepointFadeRange(), c.range);
}

// The density is 4 ln 2 / range: about 0.00277 for 1000 and 1.109 for 2.5. Ranges that are zero,
// negative or as tiny as 1e-7 give BIG_NUMBER instead of a quotient. The expected values are
// computed in float because the test compares them exactly.
const FadeCase kFadeCases[] = {
    {"Thousand", 1000.0f, 4.0f * tbMath<float>::LN2 / 1000.0f},
    {"Short", 2.5f, 4.0f * tbMath<float>::LN2 / 2.5f},
    {"Zero", 0.0f, tbMath<float>::BIG_NUMBER},
    {"BelowThreshold", 1e-7f, tbMath<float>::BIG_NUMBER},
    {"Negative", -50.0f, tbMath<float>::BIG_NUMBER},
};
INSTANTIATE_TEST_SUITE_P(Ranges, taLightMapFade, ::testing::ValuesIn(kFadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(taLightMapSettings, FrameEventReachesUpdateOnlyWhileConfigured) {
    taLightMap* map = taLightMap::instance();
    ASSERT_EQ(updateSamples(), 0);
    sendFrame(1);
    EXPECT_EQ(updateSamples(), 0);

    EXPECT_EQ(map->configure(), TB_SUCCESS);
    EXPECT_EQ(map->configure(), TB_SUCCESS);  // configured already: no second subscription
    EXPECT_TRUE(map->isConfigured());
    EXPECT_EQ(taKernel::instance()->getNumSubscribers(taKernel::EVENT_FRAME), 1u);
    sendFrame(2);
    sendFrame(3);
    EXPECT_EQ(updateSamples(), 2);

    EXPECT_EQ(map->unconfigure(), TB_SUCCESS);
    EXPECT_FALSE(map->isConfigured());
    EXPECT_EQ(taKernel::instance()->getNumSubscribers(taKernel::EVENT_FRAME), 0u);
    sendFrame(4);
    // Frame 4 was not recorded, but unconfiguring kept the row and its two samples.
    EXPECT_EQ(updateSamples(), 2);

    // Configuring again subscribes again.
    map->configure();
    sendFrame(5);
    // Frames 2, 3 and 5 make the three samples.
    EXPECT_EQ(updateSamples(), 3);
}

TEST_F(taLightMapSettings, LightMapDestroyedWhileConfiguredLeavesTheKernel) {
    taLightMap::instance()->configure();
    ASSERT_EQ(taKernel::instance()->getNumSubscribers(taKernel::EVENT_FRAME), 1u);
    taLightMap::shutdownClass();
    EXPECT_EQ(taKernel::instance()->getNumSubscribers(taKernel::EVENT_FRAME), 0u);
    sendFrame(1);  // must not reach the destroyed light map
    // The control outlives the light map; its statistic went with the handle.
    EXPECT_EQ(updateSamples(), -1);
}

TEST_F(taLightMapSettings, SecondRegisterStatisticsReplacesTheHandleUpdateRecordsInto) {
    taLightMap* map = taLightMap::instance();
    map->configure();
    sendFrame(1);
    ASSERT_EQ(updateSamples(), 1);

    // Registering again keeps the sample of frame 1, so the next frame makes two.
    EXPECT_EQ(map->registerStatistics(taLightLobeControl::instance()), TB_SUCCESS);
    sendFrame(2);
    // The same statistic, still one row, now fed through the new handle.
    EXPECT_EQ(updateSamples(), 2);
}

TEST_F(taLightMapSettings, StatisticsNeedTheControlsDefinitions) {
    // Without definitions on the control's class, the statistic cannot be made.
    tbStat::erase_class(taLightLobeControl::getStaticClassType());
    // Only the definitions are gone here, the control's class still exists, so defining them again
    // succeeds and the new row starts at 0.
    EXPECT_EQ(taLightMap::instance()->registerStatistics(taLightLobeControl::instance()), TB_FAILURE);
    EXPECT_EQ(taLightMap::registerStatisticsDefinitions(), TB_SUCCESS);
    EXPECT_EQ(taLightMap::instance()->registerStatistics(taLightLobeControl::instance()), TB_SUCCESS);
    EXPECT_EQ(updateSamples(), 0);

    taLightLobeControl::shutdownClass();
    // No class named "taLightLobeControl" any more.
    EXPECT_EQ(taLightMap::registerStatisticsDefinitions(), TB_FAILURE);
}

}  // namespace
