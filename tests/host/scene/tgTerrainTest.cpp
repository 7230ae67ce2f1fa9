#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/base/tbStatus.h"
#include "host/render/tdImage.h"
#include "host/render/tdState.h"
#include "host/render/tdTexture.h"
#include "host/scene/tgBox.h"
#include "host/scene/tgTerrain.h"
#include "support/ChildProcess.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"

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

// --- the vertex budget ----------------------------------------------------

struct BudgetCase {
    const char* name;
    int resolution;  // a grid from parameters, or 0: a height map of
    int width, height;
    bool accepted;
};

class tgTerrainBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// A terrain has at most 1025 x 1025 vertices, from parameters or from a
// height map; a larger one is refused with a message and the terrain keeps
// the grid it had.
TEST_P(tgTerrainBudgetTest, LargerGridsAreRefusedAndTheTerrainKept) {
    const BudgetCase& c = GetParam();
    tgTerrain::Parameters small;
    small.resolution = 4;
    tbRefPtr<tgTerrain> terrain = tgTerrain::create(small);
    ASSERT_TRUE(terrain);
    NotifyCapture capture(5);
    int result = TB_FAILURE;
    if (c.resolution > 0) {
        tgTerrain::Parameters p;
        p.resolution = c.resolution;
        p.flat = true;
        result = terrain->setParameters(p);
    } else {
        tdImage image;
        image.width = c.width;
        image.height = c.height;
        image.channels = 1;
        image.pixels.assign(std::size_t(c.width) * std::size_t(c.height), 40);
        const std::string file = pngfiles::testFolder() + "/height.png";
        std::string error;
        ASSERT_TRUE(tdu::writePNG(file.c_str(), image, error)) << error;
        result = terrain->setHeightMap(file.c_str(), 100, 100, 1);
    }
    if (c.accepted) {
        EXPECT_EQ(result, TB_SUCCESS);
        EXPECT_EQ(terrain->getVertices().size(), tgTerrain::MAX_VERTICES);
        EXPECT_EQ(capture.messages().size(), 0u);
    } else {
        EXPECT_EQ(result, TB_FAILURE);
        EXPECT_EQ(terrain->getColumns(), 5);
        EXPECT_EQ(terrain->getVertices().size(), 25u);
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_NE(capture.messages()[0].text.find(c.resolution > 0 ? "resolution" : "image too large"),
                  std::string::npos)
            << capture.messages()[0].text;
    }
}

const BudgetCase BUDGET_CASES[] = {
    {"ResolutionAtTheLimit", 1024, 0, 0, true},
    {"ResolutionOverTheLimit", 1025, 0, 0, false},
    {"HeightMapAtTheBudget", 0, 1025, 1025, true},
    {"HeightMapOverTheBudget", 0, 1025, 1026, false},
};
INSTANTIATE_TEST_SUITE_P(Grids, tgTerrainBudgetTest, ::testing::ValuesIn(BUDGET_CASES),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

// A 16 KB PNG of 4096 x 4096 pixels, which made a terrain of 1.1 GB (and a
// hierarchy of 6 GB on the intersection worker), is refused on its header:
// the attempt costs almost no memory.
TEST(tgTerrainTest, HeightMapOf4096SquareIsRefusedBeforeItsPixelsAreRead) {
    tdImage image;
    image.width = image.height = 4096;
    image.channels = 1;
    image.pixels.assign(std::size_t(4096) * 4096, 0);
    const std::string file = pngfiles::testFolder() + "/flat4096.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(file.c_str(), image, error)) << error;
    image = tdImage();
    EXPECT_LT(pngfiles::readBytes(file).size(), 32u * 1024u);
    const childprocess::Result made = childprocess::run([&] {
        NotifyCapture capture(5);
        tbRefPtr<tgTerrain> terrain = tgTerrain::createFromHeightMap(file.c_str(), 1000, 1000, 10);
        std::string text = terrain ? "made" : "null";
        for (const NotifyCapture::Message& m : capture.messages()) text += "\n" + m.text;
        return text;
    });
    ASSERT_TRUE(made.finished) << "signal " << made.signal;
    EXPECT_EQ(made.text, "null\ntgTerrain: cannot read height map \"" + file +
                             "\": image too large: 4096 x 4096 pixels, more than the 1050625 allowed");
    EXPECT_LT(made.peakGrowthKB, 16 * 1024);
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
