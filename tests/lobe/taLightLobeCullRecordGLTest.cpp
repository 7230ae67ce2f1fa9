// Drawing a lobe's cull record: three triangle strips over the 4 x 4
// footprint in grey levels of intensity times scale, checked by the pixels.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "lobe/taLightLobe.h"
#include "support/GLTestFixture.h"

namespace {

// A record whose footprint covers [0.1, 0.9] x [0.1, 0.9] of the unit square
// at depth 0.5, row 0 at the top; no texture.
void fillGrid(taLightLobe::CullRecord& record) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            record.m_verts[k] = tbVec3<double>(0.1 + 0.8 * c / 3.0, 0.9 - 0.8 * r / 3.0, -0.5);
            record.m_vertIntensity[k] = 0.0f;
        }
}

// Pixel of the unit-square point (x, y), y up.
int pixelX(double x) { return int(x * 128.0); }
int pixelY(double y) { return int((1.0 - y) * 128.0); }

struct ScaleCase {
    const char* name;
    float intensity;
    float scale;
    int grey;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

const ScaleCase kScaleCases[] = {
    {"Full", 1.0f, 1.0f, 255},       {"Half", 0.5f, 1.0f, 128},    {"ScaledUp", 0.25f, 2.0f, 128},
    {"ScaledDown", 0.8f, 0.5f, 102}, {"ScaleZero", 0.9f, 0.0f, 0}, {"Saturated", 0.9f, 3.0f, 255},
};

class taLightLobeCullRecordGLTest : public GLTestFixture {};

class RecordScaleGLTest : public taLightLobeCullRecordGLTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(RecordScaleGLTest, EveryCellIsIntensityTimesScale) {
    const ScaleCase& c = GetParam();
    beginUnitSquare();
    taLightLobe::CullRecord record;
    fillGrid(record);
    for (float& v : record.m_vertIntensity) v = c.intensity;
    record.m_intensityScale = c.scale;
    record.processDraw(context());
    // The centre of each of the nine cells, and outside the footprint.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            const double x = 0.1 + 0.8 * (col + 0.5) / 3.0, y = 0.9 - 0.8 * (r + 0.5) / 3.0;
            EXPECT_TRUE(pixelNear(pixelX(x), pixelY(y), c.grey, c.grey, c.grey)) << "cell " << r << "," << col;
        }
    EXPECT_TRUE(pixelNear(pixelX(0.05), pixelY(0.5), 0, 0, 0));
    EXPECT_TRUE(pixelNear(pixelX(0.5), pixelY(0.95), 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Scales, RecordScaleGLTest, ::testing::ValuesIn(kScaleCases),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(taLightLobeCullRecordGLTest, IntensitiesAreInterpolatedBetweenRows) {
    beginUnitSquare();
    taLightLobe::CullRecord record;
    fillGrid(record);
    // Row 0 (top) full, row 3 (bottom) dark.
    for (int k = 0; k < 16; ++k) record.m_vertIntensity[k] = 1.0f - float(k / 4) / 3.0f;
    record.m_intensityScale = 1.0f;
    record.processDraw(context());
    // On the grid's rows the grey is the row's intensity.
    for (int r = 0; r < 4; ++r) {
        const double y = 0.9 - 0.8 * r / 3.0 + (r == 0 ? -0.01 : (r == 3 ? 0.01 : 0.0));
        const int grey = int(255.0 * (1.0 - (0.9 - y) / 0.8) + 0.5);
        EXPECT_TRUE(pixelNear(pixelX(0.5), pixelY(y), grey, grey, grey, 4)) << "row " << r;
    }
    // One vertex on its own: only the cells around it get light, from it.
    beginUnitSquare();
    for (float& v : record.m_vertIntensity) v = 0.0f;
    record.m_vertIntensity[5] = 1.0f;  // row 1, column 1
    record.processDraw(context());
    const double x5 = 0.1 + 0.8 / 3.0, y5 = 0.9 - 0.8 / 3.0;
    EXPECT_GT(readPixel(pixelX(x5) + 1, pixelY(y5) + 1).r, 200);
    EXPECT_TRUE(pixelNear(pixelX(0.85), pixelY(0.15), 0, 0, 0));  // the far corner cell
}

}  // namespace
