// The lobe budget's choice without drawing: a field of lamps of many sizes,
// heights and brightnesses, seen by an eye that flies over it and turns, so
// that lamps enter and leave the view and the budget in every frame. The
// choice the footprints' bounds make (most lamps never scored in full) is the
// one full scoring of every lamp makes: the same lamps drawn with the same
// weights, the same counts culled and budgeted away, frame after frame.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/render/tdRenderElements.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgChannelProxy.h"
#include "lightmap/Implementation/taLightMapBudget.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;
using lobetest::setHit;

namespace {

// What one budget filed in one frame: the lamps drawn (their slots, in bin
// order) with their colours, and the counts.
struct Choice {
    std::vector<std::uint32_t> slots;
    std::vector<float> red;
    std::size_t culled = 0, budgeted = 0, scored = 0;
};

class LightMapBudgetChoice : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        if (HasFatalFailure()) return;
        tgChannelProxyBinInfo info;
        info.id = 99;
        pruned = std::make_unique<tgChannelBin>(info);
        full = std::make_unique<tgChannelBin>(info);
    }
    void TearDown() override {
        taLightMapBudget::setPruning(true);
        lamps.clear();
        LobeTest::TearDown();
    }

    // A lamp over flat ground at z = 0, its footprint computed from hits the
    // test puts into its intersectors.
    taLightLobe* addLamp(double x, double y, double height, double heading, double pitch, float spread,
                         float brightness, float fade) {
        tbRefPtr<taLightLobe> lamp = taLightLobe::create();
        lamp->setTranslate(x, y, height, false);
        lamp->setRotate(heading, pitch, 0.0, false);
        lamp->setSpreadAngle(spread);
        lamp->setBrightness(brightness);
        lamp->setFadeRange(fade);
        setHit(lamp->getIsector(0), {x, y, 0.0}, {0.0f, 0.0f, 1.0f});
        setHit(lamp->getIsector(1), {x + 1.0, y, 0.0}, {0.0f, 0.0f, 1.0f});
        setHit(lamp->getIsector(2), {x, y + 1.0, 0.0}, {0.0f, 0.0f, 1.0f});
        lamp->update(nullptr);
        lamps.push_back(lamp);
        return lamp.get();
    }

    // The frame's choice of one budget: the lamps handed over as a cull
    // traversal hands them, then chosen and filed into bin.
    Choice choose(taLightMapBudget& budget, tgChannelBin& bin, bool bounds, const tgChannel& eye, int maxLobes,
                  unsigned int frame) {
        taLightMapBudget::setPruning(bounds);
        // As the light map's cull does: the view turned, not moved, and the
        // channel's projection.
        tbMatrix<double> view = eye.getViewMatrixInverse();
        const tbVec3<double> observer = eye.getViewMatrix().getTranslate();
        view[12] = view[13] = view[14] = 0.0;
        view *= tgChannel::getEyeAxesMatrix();
        tdTransform::ElementProjection projection;
        eye.getProjection(&projection);
        budget.open(&bin, tbMatrix<float>(view), projection.matrix, observer, maxLobes, frame);
        for (const auto& lamp : lamps) EXPECT_TRUE(budget.addCandidate(lamp.get()));
        EXPECT_TRUE(budget.select());
        Choice choice;
        for (tgCullRecord* record : bin) {
            const auto* lobe = static_cast<const taLightLobe::CullRecord*>(record);
            choice.slots.push_back(lobe->m_budgetSlot);
            choice.red.push_back(lobe->m_color[0]);
            record->recycle();
        }
        bin.clear();
        EXPECT_TRUE(budget.getCounts(frame, &choice.culled, &choice.budgeted));
        choice.scored = budget.getScored();
        return choice;
    }

    std::vector<tbRefPtr<taLightLobe>> lamps;
    std::unique_ptr<tgChannelBin> pruned, full;
};

TEST_F(LightMapBudgetChoice, TheBoundsChooseAsFullScoringOfEveryLampDoes) {
    // 40 x 40 lamps 8 m apart: heights, spreads, brightnesses, colours and
    // pitches that differ (some lean and light past their fade range, some
    // stand higher than it and light nothing), and mirrored pairs of equal
    // lamps that only their priorities tell apart.
    for (int i = 0; i < 1600; ++i) {
        const double x = 8.0 * (i % 40 - 20), y = 8.0 * (i / 40);
        const bool leaning = i % 9 == 0;
        taLightLobe* lamp = addLamp(x, y, 5.0 + (i * 7) % 8, double((i * 37) % 360), leaning ? -60.0 : -90.0,
                                    20.0f + float((i * 13) % 40), 0.5f + 0.25f * float(i % 9),
                                    leaning ? 14.0f : (i % 4 ? 30.0f : 8.0f));
        if (i % 11 == 0) lamp->setColor(1.0f, 0.55f, 0.2f);
        lamp->setPriority(i % 3);
    }
    for (int i = 0; i < 10; ++i) {
        addLamp(-4.0 - 8.0 * i, 150.0, 8.0, 0.0, -90.0, 40.0f, 1.5f, 30.0f)->setPriority(1);
        addLamp(4.0 + 8.0 * i, 150.0, 8.0, 0.0, -90.0, 40.0f, 1.5f, 30.0f)->setPriority(2);
    }

    taLightMapBudget withBounds, withoutBounds;
    tbRefPtr<tgChannel> eye = new tgChannel;
    eye->setFieldOfView(70, 50);
    eye->setNearFar(1, 3000);
    constexpr int BUDGET = 40;
    std::set<std::uint32_t> everDrawn;
    std::size_t scoredWithBounds = 0, scoredWithout = 0, changes = 0;
    std::vector<std::uint32_t> previous;
    for (unsigned int frame = 1; frame <= 60; ++frame) {
        // High over the field and along it, turning from side to side, and
        // coming down in the second half.
        const double t = double(frame);
        eye->setView({30.0 * std::sin(t * 0.1), 60.0 + 2.0 * t, 220.0 - (frame > 30 ? 3.0 * (t - 30.0) : 0.0)},
                     {20.0 * std::sin(t * 0.07), -75.0, 0.0});
        const Choice a = choose(withBounds, *pruned, true, *eye, BUDGET, frame);
        const Choice b = choose(withoutBounds, *full, false, *eye, BUDGET, frame);
        const std::string at = "frame " + std::to_string(frame);
        ASSERT_EQ(a.slots, b.slots) << at;
        ASSERT_EQ(a.red, b.red) << at;  // the same weights
        EXPECT_EQ(a.culled, b.culled) << at;
        EXPECT_EQ(a.budgeted, b.budgeted) << at;
        for (const auto& lamp : lamps)
            EXPECT_EQ(withBounds.getWeight(lamp->getBudgetSlot(), lamp->getBudgetSerial()),
                      withoutBounds.getWeight(lamp->getBudgetSlot(), lamp->getBudgetSerial()))
                << at;
        // The budget binds: more lamps in view than it holds.
        EXPECT_GT(lamps.size() - b.culled, std::size_t(BUDGET)) << at;
        everDrawn.insert(a.slots.begin(), a.slots.end());
        if (a.slots != previous) ++changes;
        previous = a.slots;
        scoredWithBounds += a.scored;
        scoredWithout += b.scored;
    }
    // The field mattered: the choice changed nearly every frame, far more
    // lamps than the budget were drawn at one time or another, and the
    // bounds spared most lamps their full score.
    EXPECT_GE(changes, 50u);
    EXPECT_GT(everDrawn.size(), std::size_t(3 * BUDGET));
    EXPECT_LT(scoredWithBounds * 4, scoredWithout) << scoredWithBounds << " of " << scoredWithout;
}

}  // namespace
