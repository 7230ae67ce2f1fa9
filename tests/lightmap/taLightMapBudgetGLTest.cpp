// The lobe budget seen in the image: with fewer lobes allowed than light the
// ground, the pools that matter most to the eye are drawn and the others are
// not, the priority decides between two lobes that matter as much, a lobe
// that leaves the budget fades out a step per frame, the light never jumps
// while the eye flies through a field of lamps that enter and leave the
// budget every frame, and the channel's statistics count the lobes culled,
// budgeted away and drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "control/taLightLobeControl.h"
#include "host/base/tbStat.h"
#include "host/render/tdRenderElements.h"
#include "host/scene/tgWindow.h"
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

// A field of lamps seen from an eye that flies over it, with a budget far
// smaller than the lamps in view: every frame lamps enter the budget and
// leave it. The test reads the channel's light map (the light before it
// meets the scene: additive, so a lamp's share is its weight times its
// light) at points fixed on the ground, so that what the eye's flight moves
// on the screen is followed, and the same flight without a budget gives each
// point's full light and the change the flight alone makes there. Between
// two frames a point's light may change by that change plus one fade step of
// its full light, never by the whole of it, as a lamp that popped in or out
// would change it.
class LightMapBudgetFlightGL : public LightMapBudgetGL {
protected:
    static constexpr int LAMPS_ACROSS = 12, LAMPS_ALONG = 16;
    static constexpr double SPACING = 12.0;  // pools 9.3 m across: none overlap
    static constexpr int FRAMES = 40, BUDGET = 8;
    static constexpr int TOLERANCE = 3;  // levels: rounding of the texels and of the sampling

    // Lamps 10 m up pointing down on a grid, of brightnesses that differ so
    // that the budget has a choice besides the distance.
    void addField() {
        for (int i = 0; i < LAMPS_ACROSS * LAMPS_ALONG; ++i) {
            const double x = SPACING * (i % LAMPS_ACROSS - LAMPS_ACROSS / 2), y = SPACING * (i / LAMPS_ACROSS);
            taLightLobe* lamp = addLobe("", x, y, 10, 0, -90, 0);
            lamp->setSpreadAngle(50.0f);
            lamp->setFadeRange(30.0f);
            lamp->setBrightness(0.35f + 0.05f * float((i * 7) % 9));
            lamp->setStaticEnable(true);
            m_lamps.push_back(lamp);
            // Points on its pool: the foot and eight around it, inside the
            // 4.7 m the pool reaches.
            for (int k = 0; k < 9; ++k) m_points.push_back({x + 2.5 * (k % 3 - 1), y + 2.5 * (k / 3 - 1), i, k == 4});
        }
    }
    // The eye in frame t of the flight: 45 m up, looking ahead and down,
    // moving along the field and drifting across it.
    void placeEye(int t) {
        m_observer->setPosition(6.0 * std::sin(0.15 * t), -25.0 + 2.0 * t, 45.0);
        m_observer->setOrientation(8.0 * std::sin(0.1 * t), -50.0, 0.0);
    }
    bool lampsLit() const {
        for (const taLightLobe* lamp : m_lamps) {
            const float* intensities = lamp->getVertIntensities();
            if (*std::max_element(intensities, intensities + 16) <= 0.0f) return false;
        }
        return true;
    }
    tdImage readMap() {
        tdImage map;
        tdTexture* texture = taLightMap::instance()->getMapTexture(m_channel.get());
        EXPECT_TRUE(texture && sceneWindow()->readTexture(texture, map));
        return map;
    }
    // The map's light at a ground point, interpolated between the four
    // texels around it (red channel; the lamps are white), or -1 where the
    // point is not well inside the map.
    double lightAt(const tdImage& map, double x, double y) const {
        double column = 0, row = 0;
        if (!project(x, y, 0, &column, &row)) return -1.0;
        // project() gives window pixels; the map covers the channel at its own size.
        const double u = column * map.width / WIDTH - 0.5, v = row * map.height / HEIGHT - 0.5;
        if (u < 1.0 || v < 1.0 || u > map.width - 2.0 || v > map.height - 2.0) return -1.0;
        const int i = int(u), j = int(v);
        const double fu = u - i, fv = v - j;
        auto texel = [&](int c, int r) { return double(map.row(r)[std::size_t(c) * std::size_t(map.channels)]); };
        return (1 - fv) * ((1 - fu) * texel(i, j) + fu * texel(i + 1, j)) +
               fv * ((1 - fu) * texel(i, j + 1) + fu * texel(i + 1, j + 1));
    }
    // Every point's light in every frame of the flight (-1: not in view),
    // with the weights of the lamps after each frame.
    struct Flight {
        std::vector<std::vector<double>> light;   // [frame][point]
        std::vector<std::vector<float>> weights;  // [frame][lamp]
        std::vector<tdImage> maps;
    };
    Flight fly(int maxLobes) {
        taLightLobeControl::instance()->setMaxLobes(maxLobes);
        // The budget settles where the flight starts, its fades ended.
        placeEye(0);
        runFrames(8);
        Flight flight;
        for (int t = 0; t < FRAMES; ++t) {
            placeEye(t);
            runFrames(1);
            const tdImage map = readMap();
            std::vector<double> light;
            for (const Point& p : m_points) light.push_back(lightAt(map, p.x, p.y));
            flight.light.push_back(light);
            std::vector<float> weights;
            for (const taLightLobe* lamp : m_lamps)
                weights.push_back(taLightMap::instance()->getLobeWeight(m_channel.get(), lamp));
            flight.weights.push_back(weights);
            flight.maps.push_back(map);
        }
        return flight;
    }

    struct Point {
        double x, y;
        int lamp;
        bool foot;
    };
    std::vector<taLightLobe*> m_lamps;
    std::vector<Point> m_points;
};

TEST_F(LightMapBudgetFlightGL, NoPointsLightJumpsWhileLampsEnterAndLeaveTheBudget) {
    addField();
    // The eye's distance dims nothing, and the map has the channel's size.
    taLightLobeControl::instance()->setEyepointFadeRange(1.0e7f);
    taLightLobeControl::instance()->setRenderQuality(taLightLobeControl::RENDER_QUALITY_BETTER);
    configure();
    for (int i = 0; i < 400 && !lampsLit(); ++i) runFrames(1);
    ASSERT_TRUE(lampsLit()) << "the lamps never found the ground";

    const Flight full = fly(-1);
    const Flight budget = fly(BUDGET);
    // The night's own level in the map: the commonest texel, the ground between the pools.
    const tdImage& first = full.maps.front();
    std::vector<int> counts(256, 0);
    for (int r = 0; r < first.height; ++r)
        for (int c = 0; c < first.width; ++c) ++counts[first.row(r)[std::size_t(c) * std::size_t(first.channels)]];
    const int night = int(std::max_element(counts.begin(), counts.end()) - counts.begin());

    const float step = taLightMap::getBudgetFadeStep();
    // How far a point's light moved from frame t - 1 to t beyond what the
    // bound lets it, and whether the lamps changed weights in between.
    auto excess = [&](const std::vector<double>& before, const std::vector<double>& after, int t, std::size_t p) {
        const double fullBefore = full.light[std::size_t(t - 1)][p], fullAfter = full.light[std::size_t(t)][p];
        if (before[p] < 0 || after[p] < 0 || fullBefore < 0 || fullAfter < 0) return -1e9;
        const double flightAlone = std::abs(fullAfter - fullBefore);
        const double lamp = std::max(fullBefore, fullAfter) - night;
        return std::abs(after[p] - before[p]) - (flightAlone + step * lamp + TOLERANCE);
    };
    int brokenByBudget = 0, brokenByPops = 0, framesWithChanges = 0, entered = 0, left = 0, watched = 0;
    double worst = -1e9;
    for (int t = 1; t < FRAMES; ++t) {
        const std::vector<double>& before = budget.light[std::size_t(t - 1)];
        const std::vector<double>& after = budget.light[std::size_t(t)];
        for (std::size_t p = 0; p < m_points.size(); ++p) {
            const double over = excess(before, after, t, p);
            if (over > -1e8) ++watched;
            worst = std::max(worst, over);
            if (over > 0) {
                if (brokenByBudget < 5)
                    ADD_FAILURE() << "frame " << t << ": the light at (" << m_points[p].x << ", " << m_points[p].y
                                  << ") changed from " << before[p] << " to " << after[p]
                                  << ", without the budget from " << full.light[std::size_t(t - 1)][p] << " to "
                                  << full.light[std::size_t(t)][p];
                ++brokenByBudget;
            }
            // What popping would do: from this frame with the budget to the
            // next without it, every lamp outside the budget in at once.
            if (excess(before, full.light[std::size_t(t)], t, p) > 0) ++brokenByPops;
        }
        bool changed = false;
        for (std::size_t i = 0; i < m_lamps.size(); ++i) {
            const float was = budget.weights[std::size_t(t - 1)][i], is = budget.weights[std::size_t(t)][i];
            if (was != is) changed = true;
            if (was == 0.0f && is > 0.0f) ++entered;
            if (was == 1.0f && is < 1.0f) ++left;
        }
        if (changed) ++framesWithChanges;
        // A lamp's light follows its weight: at its foot the map holds the
        // night plus the weight times the lamp's full light there.
        for (const Point& point : m_points) {
            if (!point.foot) continue;
            const std::size_t p = std::size_t(&point - m_points.data());
            const double lit = after[p], whole = full.light[std::size_t(t)][p];
            if (lit < 0 || whole < 0) continue;
            const double expected = night + budget.weights[std::size_t(t)][std::size_t(point.lamp)] * (whole - night);
            EXPECT_NEAR(lit, expected, TOLERANCE + 0.05 * (whole - night))
                << "frame " << t << ", lamp " << point.lamp << " of weight "
                << budget.weights[std::size_t(t)][std::size_t(point.lamp)];
        }
    }
    EXPECT_EQ(brokenByBudget, 0) << "the worst point went " << worst << " levels past its bound";
    // The flight saw what it is meant to: lamps in view, lamps entering and
    // leaving the budget nearly every frame, and a bound that pops break.
    EXPECT_GT(watched, 20 * FRAMES);
    EXPECT_GE(framesWithChanges, FRAMES - 5);
    EXPECT_GT(entered, 2 * BUDGET);
    EXPECT_GT(left, 2 * BUDGET);
    EXPECT_GT(brokenByPops, 50);
    if (HasFailure())
        for (int t : {0, FRAMES / 2, FRAMES - 1}) {
            saveImage(budget.maps[std::size_t(t)], ("map-budget-" + std::to_string(t)).c_str());
            saveImage(full.maps[std::size_t(t)], ("map-full-" + std::to_string(t)).c_str());
        }
}

}  // namespace
