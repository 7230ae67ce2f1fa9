// A lobe record draws its footprint in the lobe's colour times intensity
// times the record's scale (grey levels for a white lobe), read back from
// the frame buffer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <ostream>

#include "lobe/taLightLobe.h"
#include "support/GLTestFixture.h"

namespace {

struct GreyCase {
    const char* name;
    float intensity;  // every vertex
    float scale;
    float color[3];
    int expected[3];  // 8-bit r, g, b
};
void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }

class LightLobeCullRecordGL : public GLTestFixture, public ::testing::WithParamInterface<GreyCase> {
protected:
    // A record whose 4 x 4 grid covers the unit square at depth 0.5, rows
    // from the top edge down, columns from left to right, as a footprint.
    static void fillGrid(taLightLobe::CullRecord& record, float intensity) {
        for (int k = 0; k < 16; ++k) {
            const int row = k / 4, column = k % 4;
            record.m_verts[k] = tbVec3<double>(column / 3.0, 1.0 - row / 3.0, -0.5);
            record.m_vertIntensity[k] = intensity;
        }
    }
};

TEST_P(LightLobeCullRecordGL, TheFootprintIsDrawnInItsColourTimesTheScaledIntensity) {
    const GreyCase& c = GetParam();
    beginUnitSquare();
    // White first, so that a record that draws nothing cannot pass for black.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    taLightLobe::CullRecord record;
    fillGrid(record, c.intensity);
    record.m_intensityScale = c.scale;
    for (int i = 0; i < 3; ++i) record.m_color[i] = c.color[i];
    record.processDraw(context());
    for (int y : {2, HEIGHT / 3, HEIGHT / 2, HEIGHT - 3})
        for (int x : {2, WIDTH / 2, WIDTH - 3})
            EXPECT_TRUE(pixelNear(x, y, c.expected[0], c.expected[1], c.expected[2])) << "at " << x << "," << y;
}

const GreyCase kGreys[] = {
    {"ScaleZeroIsBlack", 1.0f, 0.0f, {1, 1, 1}, {0, 0, 0}},
    {"HalfIntensity", 0.5f, 1.0f, {1, 1, 1}, {128, 128, 128}},
    {"ScaledUp", 0.25f, 2.0f, {1, 1, 1}, {128, 128, 128}},
    {"BrighterThanWhiteClamps", 0.8f, 2.2f, {1, 1, 1}, {255, 255, 255}},
    {"NoIntensity", 0.0f, 2.2f, {1, 1, 1}, {0, 0, 0}},
    {"SodiumOrange", 0.5f, 1.0f, {1.0f, 0.6f, 0.2f}, {128, 77, 26}},
    {"RedOnly", 0.25f, 2.0f, {1, 0, 0}, {128, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Cases, LightLobeCullRecordGL, ::testing::ValuesIn(kGreys),
                         [](const ::testing::TestParamInfo<GreyCase>& info) { return info.param.name; });

using LightLobeCullRecordGridGL = LightLobeCullRecordGL;

// Each vertex keeps its own intensity: a grid bright on its top row and dark
// at the bottom shades from top to bottom.
TEST_F(LightLobeCullRecordGridGL, EachVertexCarriesItsOwnIntensity) {
    beginUnitSquare();
    taLightLobe::CullRecord record;
    fillGrid(record, 0.0f);
    for (int c = 0; c < 4; ++c) record.m_vertIntensity[c] = 1.0f;  // row 0: top edge
    record.m_intensityScale = 1.0f;
    record.processDraw(context());
    const GLPixel top = readPixel(WIDTH / 2, 3);
    const GLPixel upperThird = readPixel(WIDTH / 2, HEIGHT / 6);
    const GLPixel lower = readPixel(WIDTH / 2, HEIGHT / 2);
    EXPECT_GT(top.r, 230);
    EXPECT_GT(upperThird.r, 90);
    EXPECT_LT(upperThird.r, 170);
    EXPECT_TRUE(pixelNear(WIDTH / 2, HEIGHT / 2, 0, 0, 0)) << lower.r;
}

}  // namespace
