#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/render/tdImage.h"
#include "host/render/tdState.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgTerrain.h"
#include "support/NotifyCapture.h"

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

namespace {

TEST(tgTerrainTextureTest, ATextureRepeatsOverTheGroundAndTakesTheColourOver) {
    tgTerrain::Parameters p;
    p.sizeX = p.sizeY = 100;
    p.resolution = 10;
    p.hills.push_back({0, 0, 10, 20});
    tbRefPtr<tgTerrain> t = tgTerrain::create(p);
    ASSERT_TRUE(t);
    tbRefPtr<tdTexture> texture = new tdTexture;
    t->setTexture(texture.get(), 4.0);
    EXPECT_EQ(t->getStateTexture(), texture.get());
    ASSERT_NE(t->getState(0), nullptr);
    const auto* element = static_cast<const tdTexture::Element*>(t->getState(0)->getElement(tdTexture::Element::Id));
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->on[0]);
    EXPECT_EQ(element->texture[0], texture.get());
    // One tile every 4 m, from the world position; white vertices, so the
    // texture's own colour shows (the lighting still multiplies it).
    const std::vector<tbVec3<float>>& v = t->getVertices();
    ASSERT_EQ(t->getTexCoords().size(), v.size() * 2);
    for (std::size_t i = 0; i < v.size(); i += 17) {
        EXPECT_FLOAT_EQ(t->getTexCoords()[i * 2], v[i][0] / 4.0f);
        EXPECT_FLOAT_EQ(t->getTexCoords()[i * 2 + 1], v[i][1] / 4.0f);
        EXPECT_EQ(t->getColors()[i * 4 + 1], 1.0f);
    }
    // The texture stays through a rebuild of the grid, and goes again.
    p.hills.clear();
    ASSERT_EQ(t->setParameters(p), 1);
    EXPECT_EQ(t->getTexCoords().size(), t->getVertices().size() * 2);
    t->setTexture(nullptr, 4.0);
    EXPECT_EQ(t->getStateTexture(), nullptr);
    EXPECT_TRUE(t->getTexCoords().empty());
    EXPECT_EQ(t->getState(0)->getElement(tdTexture::Element::Id), nullptr);
    EXPECT_NE(t->getColors()[1], 1.0f) << "colour by height again";
    // A repeat that is no length takes the texture off as well.
    t->setTexture(texture.get(), 0.0);
    EXPECT_EQ(t->getStateTexture(), nullptr);
}

TEST(tgBoxTextureTest, FacesRepeatTheTileAndARoadRunsItAcrossOnce) {
    tbRefPtr<tgBox> box = tgBox::create();
    box->setCenter(tbVec3<double>(0.0, 100.0, 0.0));
    box->setSize(tbVec3<double>(7.0, 300.0, 0.1));
    tbRefPtr<tdTexture> texture = new tdTexture;
    box->setTexture(texture.get(), 12.0, true);
    const std::vector<tbVec3<float>>& v = box->getVertices();
    const std::vector<tbVec3<float>>& n = box->getNormals();
    const std::vector<float>& st = box->getTexCoords();
    ASSERT_EQ(st.size(), v.size() * 2);
    int top = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (n[i][2] > 0.5f) {
            // Across the 7 m once (s from 0 at x = -3.5 to 1 at 3.5), along
            // the 300 m one tile every 12 m.
            EXPECT_FLOAT_EQ(st[i * 2], (v[i][0] + 3.5f) / 7.0f);
            EXPECT_FLOAT_EQ(st[i * 2 + 1], v[i][1] / 12.0f);
            ++top;
        } else if (std::fabs(n[i][0]) > 0.5f) {
            // A side face: metres over the repeat along y and z.
            EXPECT_FLOAT_EQ(st[i * 2], v[i][1] / 12.0f);
            EXPECT_FLOAT_EQ(st[i * 2 + 1], v[i][2] / 12.0f);
        }
    }
    EXPECT_EQ(top, 4);
    // Without across, the top face tiles in metres too; the texture follows a
    // change of size.
    box->setTexture(texture.get(), 2.0, false);
    box->setSize(tbVec3<double>(4.0, 4.0, 1.0));
    for (std::size_t i = 0; i < box->getVertices().size(); ++i)
        if (box->getNormals()[i][2] > 0.5f) {
            EXPECT_FLOAT_EQ(box->getTexCoords()[i * 2], box->getVertices()[i][0] / 2.0f);
            EXPECT_FLOAT_EQ(box->getTexCoords()[i * 2 + 1], box->getVertices()[i][1] / 2.0f);
        }
    box->setTexture(nullptr, 2.0, false);
    EXPECT_TRUE(box->getTexCoords().empty());
    EXPECT_EQ(box->getStateTexture(), nullptr);
}

}  // namespace
