#include <gtest/gtest.h>

#include <cmath>

#include "host/render/tdFog.h"
#include "support/NotifyCapture.h"

struct FogValueCase {
    const char* name;
    int type;
    float density, start, end;
    float distance;
    float expected;
};

class tdFogValueTest : public ::testing::TestWithParam<FogValueCase> {};

TEST_P(tdFogValueTest, ValueFollowsTheFogLaw) {
    const FogValueCase& c = GetParam();
    tbRefPtr<tdFog> fog = new tdFog;
    fog->setType(c.type);
    fog->setDensity(c.density);
    fog->setRange(c.start, c.end);
    EXPECT_NEAR(fog->getValue(c.distance), c.expected, 1e-5f);
}

const FogValueCase FOG_VALUE_CASES[] = {
    {"LinearBeforeStart", tdFog::TYPE_LINEAR, 0, 100, 300, 50, 0.0f},
    {"LinearMiddle", tdFog::TYPE_LINEAR, 0, 100, 300, 150, 0.25f},
    {"LinearBeyondEnd", tdFog::TYPE_LINEAR, 0, 100, 300, 1000, 1.0f},
    {"LinearEmptyRangeBefore", tdFog::TYPE_LINEAR, 0, 200, 200, 199, 0.0f},
    {"LinearEmptyRangeAt", tdFog::TYPE_LINEAR, 0, 200, 200, 200, 1.0f},
    {"ExpAtZero", tdFog::TYPE_EXP, 0.01f, 0, 1, 0, 0.0f},
    {"Exp", tdFog::TYPE_EXP, 0.01f, 0, 1, 100, float(1.0 - std::exp(-1.0))},
    {"ExpNegativeDistance", tdFog::TYPE_EXP, 0.01f, 0, 1, -100, 0.0f},
    {"Exp2", tdFog::TYPE_EXP2, 0.01f, 0, 1, 200, float(1.0 - std::exp(-4.0))},
    {"Exp2Far", tdFog::TYPE_EXP2, 0.001f, 0, 1, 30000, 1.0f},
};
INSTANTIATE_TEST_SUITE_P(Laws, tdFogValueTest, ::testing::ValuesIn(FOG_VALUE_CASES),
                         [](const ::testing::TestParamInfo<FogValueCase>& info) { return info.param.name; });

TEST(tdFogTest, SettingsReadBackAndEveryChangeGivesANewRevision) {
    tbRefPtr<tdFog> fog = new tdFog;
    std::uint32_t revision = fog->getRevision();
    fog->setColor(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_NE(fog->getRevision(), revision);
    revision = fog->getRevision();
    fog->setRange(5, 6);
    EXPECT_NE(fog->getRevision(), revision);
    float r, g, b, a, start, end;
    fog->getColor(&r, &g, &b, &a);
    fog->getRange(&start, &end);
    EXPECT_FLOAT_EQ(r, 0.1f);
    EXPECT_FLOAT_EQ(a, 0.4f);
    EXPECT_FLOAT_EQ(start, 5);
    EXPECT_FLOAT_EQ(end, 6);
    // Any output may be null.
    fog->getColor(nullptr, &g, nullptr, nullptr);
    EXPECT_FLOAT_EQ(g, 0.2f);
}

TEST(tdFogTest, UnknownTypeIsRefusedWithWarning) {
    tbRefPtr<tdFog> fog = new tdFog;
    fog->setType(tdFog::TYPE_EXP2);
    NotifyCapture capture;
    fog->setType(9);
    EXPECT_EQ(fog->getType(), tdFog::TYPE_EXP2);
    EXPECT_EQ(capture.countLevel(tbNotify::LEVEL_WARNING), 1);
}
