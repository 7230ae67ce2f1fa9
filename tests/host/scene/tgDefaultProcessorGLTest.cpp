#include <gtest/gtest.h>

#include <vector>

#include "host/base/tbMemBase.h"
#include "host/render/tdDrawContext.h"
#include "host/render/tdRenderElements.h"
#include "host/render/tdState.h"
#include "host/scene/tgChannel.h"
#include "host/scene/tgChannelBin.h"
#include "host/scene/tgCullRecord.h"
#include "host/scene/tgDefaultProcessor.h"
#include "support/GLTestFixture.h"

namespace {

// What a record found in the draw context when it was drawn.
struct Seen {
    bool lightOn = false;
    float translateX = 0.0f;
    tdDecal::Element decal;
    tdMultiSample::Element multisample;
};

// A record that draws nothing and notes the context's elements instead.
class WatchedRecord : public tgCullRecord {
public:
    void processDraw(tdDrawContext* context) override {
        seen.lightOn = static_cast<const tdLight::Element*>(context->getElement(tdLight::Element::Id))->on;
        seen.translateX =
            static_cast<const tdTransform::ElementModelView*>(context->getElement(tdTransform::ElementModelView::Id))
                ->matrix.m[12];
        seen.decal = *static_cast<const tdDecal::Element*>(context->getElement(tdDecal::Element::Id));
        seen.multisample = *static_cast<const tdMultiSample::Element*>(context->getElement(tdMultiSample::Element::Id));
        ++draws;
    }
    Seen seen;
    int draws = 0;
};

const tdMultiSample::Element& currentMultisample(tdDrawContext* context) {
    return *static_cast<const tdMultiSample::Element*>(context->getElement(tdMultiSample::Element::Id));
}

}  // namespace

// Three records on one state with lighting on, placed at x = 1, 2, 3.
class tgDefaultProcessorGL : public GLTestFixture {
protected:
    void SetUp() override {
        GLTestFixture::SetUp();
        if (HasFatalFailure()) return;
        state = new tdState;
        tdLight::Element light;
        light.on = true;
        state->setElement(tdLight::Element::Id, &light);
        for (int i = 0; i < 3; ++i) {
            records[i].setState(state.get());
            records[i].getModelView().matrix.makeTranslate(float(i + 1), 0.0f, 0.0f);
            run.push_back(&records[i]);
        }
        channel = new tgChannel;
    }
    void TearDown() override {
        context()->setState(nullptr);
        GLTestFixture::TearDown();
    }
    void draw(const tgDefaultProcessor::DrawOptions& options, const tgChannel* withChannel) {
        tgDefaultProcessor::drawRecords(context(), run.begin(), run.end(), withChannel, options);
    }

    tbRefPtr<tdState> state;
    WatchedRecord records[3];
    tgChannelBin::RecordVector run;
    tbRefPtr<tgChannel> channel;
};

// Records whose flags say nothing changed draw with what the context holds,
// unless the run is told to set the first record's model-view and state.
TEST_F(tgDefaultProcessorGL, TheFirstRecordSetsItsStateAndModelViewOnlyWhenFlaggedOrForced) {
    records[1].setFlags(tgCullRecord::FLAG_MODEL_VIEW_CHANGED);
    draw(tgDefaultProcessor::DrawOptions(), channel.get());
    EXPECT_FALSE(records[0].seen.lightOn);
    EXPECT_EQ(records[0].seen.translateX, 0.0f);
    EXPECT_EQ(records[1].seen.translateX, 2.0f);
    EXPECT_FALSE(records[2].seen.lightOn) << "no record carried the state-changed flag";

    context()->setElement(tdTransform::ElementModelView::Id, nullptr, true);
    tgDefaultProcessor::DrawOptions forced;
    forced.forceFirst = true;
    draw(forced, channel.get());
    EXPECT_TRUE(records[0].seen.lightOn);
    EXPECT_EQ(records[0].seen.translateX, 1.0f);
    EXPECT_EQ(records[2].seen.translateX, 2.0f) << "only the first record is forced";
    EXPECT_TRUE(records[2].seen.lightOn);
}

// A raised run draws each record one polygon-offset step nearer, the records
// keep the raised level, and the run leaves the offset off.
TEST_F(tgDefaultProcessorGL, ARaisedRunDrawsEachRecordOneStepNearerAndTheRecordsKeepTheLevel) {
    records[1].setDecalLevel(1);
    tgDefaultProcessor::DrawOptions raised;
    raised.decalLevelRaise = 1;
    draw(raised, channel.get());
    EXPECT_EQ(records[0].getDecalLevel(), 1);
    EXPECT_EQ(records[1].getDecalLevel(), 2);
    EXPECT_TRUE(records[0].seen.decal.on);
    EXPECT_EQ(records[0].seen.decal.factor, -1.5f);
    EXPECT_EQ(records[0].seen.decal.units, -5.0f);
    EXPECT_EQ(records[1].seen.decal.factor, -3.0f);
    EXPECT_EQ(records[1].seen.decal.units, -10.0f);
    EXPECT_FALSE(static_cast<const tdDecal::Element*>(context()->getElement(tdDecal::Element::Id))->on);

    draw(tgDefaultProcessor::DrawOptions(), channel.get());
    EXPECT_EQ(records[0].getDecalLevel(), 1) << "the default run leaves the levels alone";
    EXPECT_EQ(records[0].seen.decal.factor, -1.5f);
}

struct CoverageCase {
    const char* name;
    int transparency;  // the channel's multisample transparency (-1: no channel)
    tgDefaultProcessor::Coverage coverage;
    bool multisampleOn[3];  // the multisample switch each record draws with
};

class tgDefaultProcessorCoverageGL : public tgDefaultProcessorGL, public ::testing::WithParamInterface<CoverageCase> {};

// The middle record is translucent and asks for inverted coverage; the
// multisample switch is off before the run and must be off after it.
TEST_P(tgDefaultProcessorCoverageGL, TranslucentRecordsDrawWithTheirCoverageAndTheSwitchComesBack) {
    const CoverageCase& c = GetParam();
    records[1].setOpacity(0.25f);
    records[1].setFlags(tgCullRecord::FLAG_INVERT_COVERAGE);
    if (c.transparency >= 0) channel->setMultisampleTransparency(c.transparency);
    tgDefaultProcessor::DrawOptions options;
    options.coverage = c.coverage;
    draw(options, c.transparency >= 0 ? channel.get() : nullptr);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].seen.multisample.multisample, c.multisampleOn[i]) << "record " << i;
        EXPECT_EQ(records[i].seen.multisample.sampleCoverage, c.multisampleOn[i] && i == 1) << "record " << i;
    }
    if (c.multisampleOn[1]) {
        EXPECT_EQ(records[1].seen.multisample.coverage, 0.25f);
        EXPECT_TRUE(records[1].seen.multisample.invert);
    }
    EXPECT_FALSE(currentMultisample(context()).multisample);
    EXPECT_FALSE(currentMultisample(context()).sampleCoverage);
}

const CoverageCase kCoverageCases[] = {
    {"RunInAMultisampleChannel", 1, tgDefaultProcessor::COVERAGE_RUN, {true, true, true}},
    {"PerRecordInAMultisampleChannel", 1, tgDefaultProcessor::COVERAGE_PER_RECORD, {false, true, false}},
    {"RunInAnOrdinaryChannel", 0, tgDefaultProcessor::COVERAGE_RUN, {false, false, false}},
    {"PerRecordWithoutAChannel", -1, tgDefaultProcessor::COVERAGE_PER_RECORD, {false, false, false}},
};

INSTANTIATE_TEST_SUITE_P(Cases, tgDefaultProcessorCoverageGL, ::testing::ValuesIn(kCoverageCases),
                         [](const ::testing::TestParamInfo<CoverageCase>& info) { return info.param.name; });
