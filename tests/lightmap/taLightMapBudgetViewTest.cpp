// A footprint's score tells whether it lies outside the channel's view: it
// culls exactly the footprints wholly beyond one and the same plane of the
// view, behind the eye, or of vertices that are not numbers, and keeps those
// that straddle the view's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "lightmap/Implementation/taLightMapBudget.h"
#include "tests/lobe/LobeTestSupport.h"

namespace {

struct ViewCase {
    const char* name;
    double centre[3];  // the footprint's centre, observer-relative (the eye looks along -z)
    double size;       // half the edge of its 4 x 4 grid
    bool culled;
    bool notANumber = false;  // one vertex is not a number
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

const ViewCase kViewCases[] = {
    {"inFront", {0, 0, -50}, 5, false},
    {"straddlesTheLeftEdge", {-50, 0, -50}, 10, false},
    {"whollyLeft", {-200, 0, -50}, 10, true},
    {"whollyRight", {200, 0, -50}, 10, true},
    {"whollyBelow", {0, -200, -50}, 10, true},
    {"whollyAbove", {0, 200, -50}, 10, true},
    {"behindTheEye", {0, 0, 50}, 5, true},
    {"inTheEyesPlane", {0, 0, 0}, 20, true},
    {"leftAndRightButNeitherWholly", {0, 0, -50}, 300, false},
    {"aVertexNotANumber", {0, 0, -50}, 5, true, true},
};

class LightMapBudgetView : public lobetest::LobeTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(LightMapBudgetView, TheScoreCullsWhatLiesOutsideTheView) {
    const ViewCase& c = GetParam();
    // A 90 degree frustum looking along -z, near 1, far 1000 (OpenGL layout).
    tbMatrix<float> clip;
    clip.makeIdentity();
    float* m = clip.data();
    const float n = 1.0f, f = 1000.0f;
    m[10] = -(f + n) / (f - n);
    m[11] = -1.0f;
    m[14] = -2.0f * f * n / (f - n);
    m[15] = 0.0f;
    const tbVec3<double> observer(1000.0, -2000.0, 30.0);

    tbVec3<double> verts[16];
    float intensities[16];
    for (int k = 0; k < 16; ++k) {
        const double x = (k % 4 - 1.5) / 1.5 * c.size, y = (k / 4 - 1.5) / 1.5 * c.size;
        verts[k] = observer + tbVec3<double>(c.centre[0] + x, c.centre[1] + y, c.centre[2]);
        intensities[k] = 1.0f;
    }
    if (c.notANumber) verts[0][0] = std::numeric_limits<double>::quiet_NaN();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool culled = false;
    const float score = taLightMapBudget::score(verts, intensities, white, clip, observer, &culled);
    EXPECT_EQ(culled, c.culled);
    if (!c.culled) {
        EXPECT_GT(score, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LightMapBudgetView, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

}  // namespace
