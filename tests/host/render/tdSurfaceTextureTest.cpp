// The host's generated ground textures: seamless tiles with mipmaps, the
// colours they stand for, the road's markings, and the cache that serves a
// configuration's names and files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "host/render/tdSurfaceTexture.h"
#include "host/render/tdTexture.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"

namespace {

struct Texels {
    int width = 0, height = 0;
    const unsigned char* bytes = nullptr;
    const unsigned char* at(int x, int y) const { return bytes + (std::size_t(y) * width + x) * 3; }
    double mean(int k) const {
        double sum = 0.0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) sum += at(x, y)[k];
        return sum / (double(width) * height);
    }
    // Mean absolute difference between column x and column x + 1 (wrapping).
    double columnStep(int x) const {
        double sum = 0.0;
        for (int y = 0; y < height; ++y)
            for (int k = 0; k < 3; ++k) sum += std::abs(at(x, y)[k] - at((x + 1) % width, y)[k]);
        return sum / (3.0 * height);
    }
    double rowStep(int y) const {
        double sum = 0.0;
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) sum += std::abs(at(x, y)[k] - at(x, (y + 1) % height)[k]);
        return sum / (3.0 * width);
    }
};

Texels texelsOf(const tdTexture* texture) {
    Texels t;
    t.width = texture->getWidth();
    t.height = texture->getHeight();
    t.bytes = static_cast<const unsigned char*>(texture->getImageLevel(0));
    return t;
}

struct SurfaceCase {
    const char* name;
    int width, height;
    double red, green, blue;  // mean texel, 0 to 255, within 12
};
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

const SurfaceCase kSurfaces[] = {
    {"grass", 256, 256, 67, 116, 38},
    {"asphalt", 256, 256, 67, 67, 69},
    {"road", 256, 512, 74, 74, 76},
    {"concrete", 256, 256, 136, 133, 129},
};

class tdSurfaceTextureTest : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(tdSurfaceTextureTest, IsASeamlessMipmappedTileOfItsColour) {
    const SurfaceCase& c = GetParam();
    ASSERT_TRUE(tdu::isSurfaceTextureName(c.name));
    tbRefPtr<tdTexture> texture = tdu::makeSurfaceTexture(c.name);
    ASSERT_NE(texture.get(), nullptr);
    EXPECT_EQ(texture->getWidth(), c.width);
    EXPECT_EQ(texture->getHeight(), c.height);
    EXPECT_EQ(texture->getFormat(), tdTexture::FORMAT_RGB);
    int wrapS = 0, wrapT = 0;
    texture->getWrap(&wrapS, &wrapT);
    EXPECT_EQ(wrapS, tdTexture::WRAP_REPEAT);
    EXPECT_EQ(wrapT, tdTexture::WRAP_REPEAT);
    EXPECT_EQ(texture->getMinFilter(), tdTexture::FILTER_LINEAR);
    EXPECT_EQ(texture->getMinMipmap(), tdTexture::FILTER_LINEAR) << "trilinear mipmaps";
    const Texels t = texelsOf(texture.get());
    ASSERT_NE(t.bytes, nullptr);
    EXPECT_NEAR(t.mean(0), c.red, 12.0);
    EXPECT_NEAR(t.mean(1), c.green, 12.0);
    EXPECT_NEAR(t.mean(2), c.blue, 12.0);
    // Across the tile's edges the texels change no more than between
    // neighbours inside it: no seam where the tiles meet. (The road's edge
    // lines lie inside the tile, a little off its edges.)
    double inside = 0.0;
    for (int x = 0; x + 1 < t.width; ++x) inside += t.columnStep(x);
    inside /= t.width - 1;
    EXPECT_LT(t.columnStep(t.width - 1), 1.6 * inside + 1.0);
    double insideRows = 0.0;
    for (int y = 0; y + 1 < t.height; ++y) insideRows += t.rowStep(y);
    insideRows /= t.height - 1;
    EXPECT_LT(t.rowStep(t.height - 1), 1.6 * insideRows + 1.0);
    // Not a flat colour: detail for a beam to reveal.
    EXPECT_GT(inside, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, tdSurfaceTextureTest, ::testing::ValuesIn(kSurfaces),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(tdSurfaceTextureRoadTest, LaneMarkingsRunAlongTheTile) {
    tbRefPtr<tdTexture> road = tdu::makeSurfaceTexture("road");
    const Texels t = texelsOf(road.get());
    const auto luminance = [&t](int x, int y) {
        const unsigned char* p = t.at(x, y);
        return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    };
    // Solid edge lines near both sides, the whole length of the tile.
    for (int y = 0; y < t.height; y += 37) {
        EXPECT_GT(luminance(int(0.043 * t.width), y), 150.0) << y;
        EXPECT_GT(luminance(int(0.957 * t.width), y), 150.0) << y;
        EXPECT_LT(luminance(int(0.25 * t.width), y), 110.0) << y;
    }
    // The centre line: painted over the first quarter of the tile, bare
    // asphalt after it.
    EXPECT_GT(luminance(t.width / 2, t.height / 8), 150.0);
    EXPECT_LT(luminance(t.width / 2, t.height / 2), 110.0);
}

TEST(tdSurfaceTextureCacheTest, NamesAndFilesAreReadOnceAndKept) {
    EXPECT_FALSE(tdu::isSurfaceTextureName("lava"));
    EXPECT_EQ(tdu::makeSurfaceTexture("lava"), nullptr);
    tdTexture* grass = tdu::obtainSurfaceTexture("grass", "/nowhere");
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(tdu::obtainSurfaceTexture("grass", ""), grass) << "a generated texture is made once";
    EXPECT_GE(grass->getRef(), 1) << "the cache keeps it";

    // A file relative to a folder, read once, with the ground filters.
    const std::string folder = pngfiles::testFolder();
    std::string error;
    ASSERT_TRUE(tdu::writePNG((folder + "/tiles.png").c_str(), pngfiles::gradient(8, 4, 3), error)) << error;
    tdTexture* tiles = tdu::obtainSurfaceTexture("tiles.png", folder);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->getWidth(), 8);
    EXPECT_EQ(tiles->getMinMipmap(), tdTexture::FILTER_LINEAR);
    int wrapS = 0;
    tiles->getWrap(&wrapS, nullptr);
    EXPECT_EQ(wrapS, tdTexture::WRAP_REPEAT);
    EXPECT_EQ(tdu::obtainSurfaceTexture((folder + "/tiles.png").c_str(), "/elsewhere"), tiles);

    // A file that is not there: null and one warning that names it.
    NotifyCapture capture;
    EXPECT_EQ(tdu::obtainSurfaceTexture("missing.png", folder), nullptr);
    EXPECT_EQ(capture.countContaining((folder + "/missing.png").c_str(), tbNotify::LEVEL_WARNING), 1);
    EXPECT_EQ(tdu::obtainSurfaceTexture("", folder), nullptr);
    EXPECT_EQ(tdu::obtainSurfaceTexture(nullptr, folder), nullptr);
}

}  // namespace
