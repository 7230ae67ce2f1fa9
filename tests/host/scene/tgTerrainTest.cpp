#include "host/scene/tgTerrain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/NotifyCapture.h"
#include "host/render/tdImage.h"

namespace {

TEST(tgTerrainTest, HillsAndWavesShapeTheHeights) {
    tgTerrain::Parameters p;
    p.sizeX = p.sizeY = 100;
    p.resolution = 50;
    p.hills.push_back({0, 0, 10, 10});
    tbRefPtr<tgTerrain> t = tgTerrain::create(p);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->getHeight(0, 0), 10.0, 1e-4);
    EXPECT_NEAR(t->getHeight(10, 0), 10.0 * std::exp(-1.0), 1e-4);
    EXPECT_EQ(t->getVertices().size(), 51u * 51u);
    EXPECT_EQ(t->getIndices().size(), 50u * 50u * 6u);
    EXPECT_NEAR(t->getBounds().center[2], 5.0, 0.5);
    // Colour by height: the hilltop is whiter than the plain.
    const std::size_t top = 25 * 51 + 25, plain = 0;
    EXPECT_GT(t->getColors()[top * 4 + 2], t->getColors()[plain * 4 + 2]);

    p.hills.clear();
    p.waves.push_back({2.0, 100.0, 0.0, 0.0});
    tbRefPtr<tgTerrain> w = tgTerrain::create(p);
    EXPECT_NEAR(w->getHeight(26, 7), 2.0 * std::sin(2.0 * 3.14159265358979 * 0.26), 1e-4);
    p.flat = true;
    tbRefPtr<tgTerrain> f = tgTerrain::create(p);
    EXPECT_EQ(f->getHeight(25, 7), 0.0);
}

TEST(tgTerrainTest, FromAGreyHeightMap) {
    tdImage image;
    image.width = 3;
    image.height = 2;
    image.channels = 1;
    image.pixels = {255, 255, 255, 0, 0, 0};  // top row high
    const std::string file = std::string(::testing::TempDir()) + "tgTerrainTest-height.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(file.c_str(), image, error)) << error;
    tbRefPtr<tgTerrain> t = tgTerrain::createFromHeightMap(file.c_str(), 20, 10, 8);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getColumns(), 3);
    EXPECT_EQ(t->getRows(), 2);
    EXPECT_NEAR(t->getHeight(0, 5), 8.0, 1e-5) << "the top row is at +y";
    EXPECT_NEAR(t->getHeight(0, -5), 0.0, 1e-5);
    EXPECT_NEAR(t->getHeight(0, 0), 4.0, 1e-5);
    std::remove(file.c_str());
}

TEST(tgTerrainTest, BadInputFailsWithAMessage) {
    NotifyCapture capture(5);
    EXPECT_EQ(tgTerrain::createFromHeightMap("/nonexistent/height.png", 10, 10, 1), nullptr);
    EXPECT_EQ(capture.countContaining("/nonexistent/height.png", 5), 1);
    tgTerrain::Parameters p;
    p.resolution = 0;
    EXPECT_EQ(tgTerrain::create(p), nullptr);
    EXPECT_EQ(capture.countLevel(5), 2);
}

}  // namespace
