#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

#include "control/taLightLobeControl.h"
#include "host/base/tbStat.h"
#include "lightmap/taLightMap.h"
#include "support/LightSceneFixture.h"
#include "support/NotifyCapture.h"

namespace {

class LightMapGL : public LightSceneFixture {};

// Centroid of the pixels at least threshold bright.
bool brightCentroid(const tdImage& image, double threshold, double* column, double* row, int* count) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (LightSceneFixture::brightness(image, x, y) >= threshold) {
                sx += x;
                sy += y;
                ++n;
            }
    *count = n;
    if (n == 0) return false;
    *column = sx / n;
    *row = sy / n;
    return true;
}

TEST_F(LightMapGL, AtNightALobeLightsTheGroundWhereItsBeamPointsAndNowhereElse) {
    addLobe("beam", 30, 10, 40, 0, -90, 0);
    configure();
    runFrames(6);  // the intersectors' hits arrive a frame or two later
    const tdImage image = readImage();

    double column = 0, row = 0;
    ASSERT_TRUE(project(30, 10, 0, &column, &row));
    double cx = 0, cy = 0;
    int lit = 0;
    const bool found = brightCentroid(image, 120, &cx, &cy, &lit);
    if (!found || std::hypot(cx - column, cy - row) > 4.0) saveImage(image, "night");
    ASSERT_TRUE(found) << "no lit pixel at all";
    EXPECT_NEAR(cx, column, 4.0);
    EXPECT_NEAR(cy, row, 4.0);
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, WIDTH * HEIGHT / 4) << "the light spreads far beyond the footprint";

    // Away from the beam the night darkens the ground far below its day colour.
    ASSERT_TRUE(project(-40, -40, 0, &column, &row));
    ASSERT_TRUE(column >= 0 && column < WIDTH && row >= 0 && row < HEIGHT);
    EXPECT_LT(brightness(image, int(column), int(row)), 25.0);
}

TEST_F(LightMapGL, ByDayWithoutLobesTheImageIsUnchanged) {
    m_env->setTimeOfDay(12.0);
    configure();
    runFrames(3);
    const tdImage withMap = readImage();
    taLightLobeControl::instance()->setEnable(false);
    runFrames(2);
    const tdImage withoutMap = readImage();
    int worst = 0;
    for (std::size_t i = 0; i < withMap.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(withMap.pixels[i]) - int(withoutMap.pixels[i])));
    if (worst > 2) {
        saveImage(withMap, "with");
        saveImage(withoutMap, "without");
    }
    EXPECT_LE(worst, 2);
}

TEST_F(LightMapGL, AfterTheApplicationPassLight7IsOffAndStatisticsAreRecorded) {
    addLobe("beam", 0, 0, 40, 0, -90, 0);
    configure();
    runFrames(4);
    m_window->makeCurrent();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT7));
    std::vector<tbStat::Row> rows;
    tbStat::getStatistics(taLightLobeControl::instance(), rows);
    int found = 0;
    for (const auto& r : rows) {
        if (r.name == "STATISTIC_UPDATE_TIME" || r.name == "STATISTIC_BUILD_MAP_TIME") {
            EXPECT_GE(r.summary.count, 4u) << r.name;
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
}

}  // namespace
