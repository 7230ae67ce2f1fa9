// The lobe budget seen in the image: with fewer lobes allowed than light the
// ground, the pools that matter most to the eye are drawn and the others are
// not, the priority decides between two lobes that matter as much, a lobe
// that leaves the budget fades out a step per frame, and the channel's
// statistics count the lobes culled, budgeted away and drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/base/tbStat.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"

namespace {

// A lamp 20 m up pointing straight down: its pool's size follows the spread
// angle, its light the brightness.
struct Lamp {
    const char* name;
    double x, y;
    float spread;
    float brightness;
};

// Six lamps under the eye. The score is about the pool's area on screen
// times its light: 40/0.6 > 40/0.3 > 30/0.45 > 20/0.6 > 20/0.3 > 10/0.6.
const Lamp kLamps[] = {
    {"big-bright", -30, -20, 40.0f, 0.6f},  {"big-dim", 0, -20, 40.0f, 0.3f},  {"middle", 30, -20, 30.0f, 0.45f},
    {"small-bright", -30, 20, 20.0f, 0.6f}, {"small-dim", 0, 20, 20.0f, 0.3f}, {"tiny", 30, 20, 10.0f, 0.6f},
};

class LightMapBudgetGL : public LightSceneFixture {
protected:
    void TearDown() override {
        if (taLightMap* map = taLightMap::instance()) map->setMaxLobes(-1);
        LightSceneFixture::TearDown();
    }
    taLightLobe* addLamp(const Lamp& lamp) {
        taLightLobe* lobe = addLobe(lamp.name, lamp.x, lamp.y, 20, 0, -90, 0);
        lobe->setSpreadAngle(lamp.spread);
        lobe->setBrightness(lamp.brightness);
        lobe->setFadeRange(200.0f);
        return lobe;
    }
    double brightnessAt(const tdImage& image, double x, double y) const {
        double column = 0, row = 0;
        EXPECT_TRUE(project(x, y, 0, &column, &row));
        const GLPixel p = pixel(image, std::clamp(int(column), 0, WIDTH - 1), std::clamp(int(row), 0, HEIGHT - 1));
        return (p.r + p.g + p.b) / 3.0;
    }
    // The night alone, every lobe switched off for a few frames.
    tdImage imageWithoutLobes() {
        for (auto it = taLightLobe::begin(); it != taLightLobe::end(); ++it) (*it)->setEnable(false);
        runFrames(2);
        tdImage image = readImage();
        for (auto it = taLightLobe::begin(); it != taLightLobe::end(); ++it) (*it)->setEnable(true);
        return image;
    }
    // The last sample of each of the channel's lobe statistics.
    double lastSample(const char* name) const {
        std::vector<tbStat::Row> rows;
        tbStat::getStatistics(m_channel.get(), rows);
        for (const tbStat::Row& row : rows)
            if (row.name == name) return row.summary.last;
        ADD_FAILURE() << "no statistic " << name;
        return -1.0;
    }
};

TEST_F(LightMapBudgetGL, ABudgetOfThreeDrawsTheThreePoolsThatMatterMostAndCountsTheRest) {
    for (const Lamp& lamp : kLamps) addLamp(lamp);
    // A seventh lamp far outside the view: culled, not budgeted.
    addLobe("behind", 900, 0, 20, 0, -90, 0);
    taLightLobeControl::instance()->setMaxLobes(3);
    EXPECT_EQ(taLightLobeControl::instance()->getMaxLobes(), 3);
    configure();
    runFrames(8);
    const tdImage lit = readImage();
    const tdImage unlit = imageWithoutLobes();

    const bool drawn[] = {true, true, true, false, false, false};
    bool right = true;
    for (std::size_t i = 0; i < 6; ++i) {
        const double gain = brightnessAt(lit, kLamps[i].x, kLamps[i].y) - brightnessAt(unlit, kLamps[i].x, kLamps[i].y);
        if (drawn[i]) {
            right = right && gain > 20.0;
            EXPECT_GT(gain, 20.0) << kLamps[i].name << " is in the budget but not lit";
        } else {
            right = right && gain < 3.0;
            EXPECT_LT(gain, 3.0) << kLamps[i].name << " is outside the budget but lit";
        }
    }
    if (!right) saveImage(lit, "lit");
    // The frame before the switch-off counted them (the last samples are
    // of the frames without lobes): read the statistics with the lobes on.
    runFrames(1);
    EXPECT_EQ(lastSample("STATISTIC_LOBES_CULLED"), 1.0);
    EXPECT_EQ(lastSample("STATISTIC_LOBES_BUDGETED"), 3.0);
    EXPECT_EQ(lastSample("STATISTIC_LOBES_DRAWN"), 3.0);

    // Without the budget all six are drawn.
    taLightLobeControl::instance()->setMaxLobes(-1);
    runFrames(1);
    EXPECT_EQ(lastSample("STATISTIC_LOBES_CULLED"), 1.0);
    EXPECT_EQ(lastSample("STATISTIC_LOBES_BUDGETED"), 0.0);
    EXPECT_EQ(lastSample("STATISTIC_LOBES_DRAWN"), 6.0);
}

struct TieCase {
    const char* name;
    int leftPriority;
    int rightPriority;
    bool leftDrawn;
};

class LightMapBudgetTieGL : public LightMapBudgetGL, public ::testing::WithParamInterface<TieCase> {};

TEST_P(LightMapBudgetTieGL, BetweenTwoLobesThatMatterAsMuchTheHigherPriorityIsDrawn) {
    const TieCase& c = GetParam();
    // Mirror images under the eye: the same pool on screen.
    taLightLobe* left = addLamp({"left", -20, 0, 30.0f, 0.5f});
    taLightLobe* right = addLamp({"right", 20, 0, 30.0f, 0.5f});
    left->setPriority(c.leftPriority);
    right->setPriority(c.rightPriority);
    EXPECT_EQ(left->getPriority(), c.leftPriority);
    taLightLobeControl::instance()->setMaxLobes(1);
    configure();
    runFrames(8);
    const tdImage lit = readImage();
    const tdImage unlit = imageWithoutLobes();
    const double leftGain = brightnessAt(lit, -20, 0) - brightnessAt(unlit, -20, 0);
    const double rightGain = brightnessAt(lit, 20, 0) - brightnessAt(unlit, 20, 0);
    const double drawnGain = c.leftDrawn ? leftGain : rightGain;
    const double otherGain = c.leftDrawn ? rightGain : leftGain;
    if (drawnGain <= 20.0 || otherGain >= 3.0) saveImage(lit, "lit");
    EXPECT_GT(drawnGain, 20.0);
    EXPECT_LT(otherGain, 3.0);
}

const TieCase kTies[] = {
    {"LeftHigher", 5, 0, true},
    {"RightHigher", 0, 5, false},
    {"RightHigherBelowZero", -3, -1, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightMapBudgetTieGL, ::testing::ValuesIn(kTies),
                         [](const ::testing::TestParamInfo<TieCase>& info) { return info.param.name; });

TEST_F(LightMapBudgetGL, ALobeThatLeavesTheBudgetFadesOutAStepPerFrame) {
    std::vector<taLightLobe*> lobes;
    for (const Lamp& lamp : kLamps) lobes.push_back(addLamp(lamp));
    taLightLobeControl::instance()->setMaxLobes(3);
    configure();
    runFrames(8);
    const tdImage unlit = imageWithoutLobes();
    runFrames(3);
    const Lamp& middle = kLamps[2];
    taLightLobe* leaving = lobes[2];
    ASSERT_FLOAT_EQ(taLightMap::instance()->getLobeWeight(m_channel.get(), leaving), 1.0f);
    const double base = brightnessAt(unlit, middle.x, middle.y);
    const double full = brightnessAt(readImage(), middle.x, middle.y) - base;
    ASSERT_GT(full, 20.0) << "the pool is too faint to follow";

    // One lobe fewer: the third best leaves.
    taLightLobeControl::instance()->setMaxLobes(2);
    const float step = taLightMap::getBudgetFadeStep();
    double previous = full;
    std::vector<double> gains;
    for (int frame = 1; frame <= 6; ++frame) {
        runFrames(1);
        const double gain = brightnessAt(readImage(), middle.x, middle.y) - base;
        gains.push_back(gain);
        const float weight = std::max(0.0f, 1.0f - step * float(frame));
        EXPECT_FLOAT_EQ(taLightMap::instance()->getLobeWeight(m_channel.get(), leaving), weight) << "frame " << frame;
        // Never more than one step of its full light (and a level of rounding) at once.
        EXPECT_LE(previous - gain, step * full + 2.0) << "frame " << frame;
        EXPECT_LE(gain, previous + 1.0) << "frame " << frame;
        previous = gain;
    }
    EXPECT_GT(gains[0], 0.5 * full) << "the lobe popped out";
    EXPECT_LT(gains.back(), 3.0) << "the lobe never faded out";
    // The two that stay were never touched.
    EXPECT_FLOAT_EQ(taLightMap::instance()->getLobeWeight(m_channel.get(), lobes[0]), 1.0f);
    EXPECT_FLOAT_EQ(taLightMap::instance()->getLobeWeight(m_channel.get(), lobes[1]), 1.0f);

    // Back in the budget it fades in the same way.
    taLightLobeControl::instance()->setMaxLobes(3);
    runFrames(1);
    EXPECT_FLOAT_EQ(taLightMap::instance()->getLobeWeight(m_channel.get(), leaving), step);
}

}  // namespace
