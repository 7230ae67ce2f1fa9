// The lobe's intensity texture: the generated image, the texture object made
// from it, and the texture read from a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/render/tdImage.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;

namespace {

// The generated image of an edge length and law: one byte per texel (the
// three bytes of each texel are checked to be equal).
std::vector<int> generate(int size, int falloff) {
    // The 0xAB fill makes skipped texels visible: a texel the generator never writes passes the
    // grey check below, since its three bytes are equal, but comes out as 171 and fails the
    // caller's comparison.
    std::vector<unsigned char> bits(std::size_t(size) * std::size_t(size) * 3, 0xAB);
    // The law is passed as a plain int and cast here, so a test can also hand over a number such
    // as 7 that the tables do not use.
    taLightMap::instance()->creatLightTextureBits(size, static_cast<taLightLobe::Falloff>(falloff), bits.data());
    std::vector<int> grey;
    for (std::size_t t = 0; t < bits.size(); t += 3) {
        // EXPECT rather than ASSERT, because an ASSERT contains a plain return and cannot be used
        // in a function that returns a value. A coloured texel is reported and the loop goes on.
        EXPECT_TRUE(bits[t] == bits[t + 1] && bits[t] == bits[t + 2]) << "texel " << t / 3 << " is not grey";
        grey.push_back(bits[t]);
    }
    return grey;
}

class TexelTest : public LobeTest {};

// One expected byte of one generated image. Row and column count from 0, and the centre texel lies
// at size / 2 in both directions.
struct TexelCase {
    const char* name;
    int size;
    int falloff;
    int row;
    int column;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TexelCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TexelCase& c, std::ostream* os) { *os << c.name; }

// At size 128 the centre is 64, so column 74 is ten texels out. There the higher power stays
// brighter: linear 201, squared 243, cubic 252. Columns 111 and 112 pin the rim: 47 texels out
// still gives 4, 48 texels out gives 0. The transposed case swaps row and column and must give the
// same 243.
const TexelCase kTexelCases[] = {
    {"Squared128Centre", 128, taLightLobe::FALLOFF_SQUARED, 64, 64, 255},
    {"Squared128Ten", 128, taLightLobe::FALLOFF_SQUARED, 64, 74, 243},
    {"Squared128NearRim", 128, taLightLobe::FALLOFF_SQUARED, 64, 111, 4},
    {"Squared128Rim", 128, taLightLobe::FALLOFF_SQUARED, 64, 112, 0},
    {"Squared128Transposed", 128, taLightLobe::FALLOFF_SQUARED, 74, 64, 243},
    {"Linear128Ten", 128, taLightLobe::FALLOFF_LINEAR, 64, 74, 201},
    {"Cubic128Ten", 128, taLightLobe::FALLOFF_CUBIC, 64, 74, 252},
    {"Squared128Corner", 128, taLightLobe::FALLOFF_SQUARED, 0, 0, 0},
    {"Squared128LastRowCentre", 128, taLightLobe::FALLOFF_SQUARED, 127, 64, 0},
    {"Squared128LastColumnCentre", 128, taLightLobe::FALLOFF_SQUARED, 64, 127, 0},
    {"Squared256Centre", 256, taLightLobe::FALLOFF_SQUARED, 128, 128, 255},
    {"Squared16Centre", 16, taLightLobe::FALLOFF_SQUARED, 8, 8, 255},
};

class TexelValueTest : public LobeTest, public ::testing::WithParamInterface<TexelCase> {};

TEST_P(TexelValueTest, TexelHasTheLawsValue) {
    const TexelCase& c = GetParam();
    const std::vector<int> image = generate(c.size, c.falloff);
    // The image is stored row by row, so row 64, column 74 of a 128 image is element 64 * 128 + 74
    // = 8266.
    EXPECT_EQ(image[std::size_t(c.row) * std::size_t(c.size) + std::size_t(c.column)], c.expected);
}

// The case name becomes the last part of the test name, so each must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Laws, TexelValueTest, ::testing::ValuesIn(kTexelCases),
                         [](const ::testing::TestParamInfo<TexelCase>& info) { return std::string(info.param.name); });

TEST_F(TexelTest, SmallImagesMatchTheirTables) {
    const std::vector<int> eight = generate(8, taLightLobe::FALLOFF_SQUARED);
    // Elements 32 to 39 are row 4, the centre row. The peak is at column 4, with four columns to
    // its left and three to its right, so the single black texel on the right faces two on the
    // left.
    EXPECT_EQ(std::vector<int>(eight.begin() + 32, eight.begin() + 40),
              (std::vector<int>{0, 0, 138, 225, 255, 225, 138, 0}));
    for (int row : {0, 1, 7})
        EXPECT_EQ(std::vector<int>(eight.begin() + row * 8, eight.begin() + row * 8 + 8), std::vector<int>(8, 0))
            << "row " << row;

    // In a 4 by 4 image the centre is row 2, column 2, element 10, and reaches only 127. Its
    // neighbours in row 1 and column 1 give 69 and the diagonal one 11.
    EXPECT_EQ(generate(4, taLightLobe::FALLOFF_SQUARED),
              (std::vector<int>{0, 0, 0, 0, 0, 11, 69, 0, 0, 69, 127, 0, 0, 0, 0, 0}));
    // At edge lengths 1 and 2 even the centre texel is black.
    EXPECT_EQ(generate(1, taLightLobe::FALLOFF_SQUARED), std::vector<int>(1, 0));
    EXPECT_EQ(generate(2, taLightLobe::FALLOFF_SQUARED), std::vector<int>(4, 0));
}

// Calls the generator directly with a buffer of its own, as an image without texels would leave
// generate() nothing to compare. Any byte that no longer holds 0xAB shows a write.
TEST_F(TexelTest, SizeZeroOrNegativeWritesNothing) {
    unsigned char sentinel[12];
    std::memset(sentinel, 0xAB, sizeof(sentinel));
    taLightMap::instance()->creatLightTextureBits(0, taLightLobe::FALLOFF_SQUARED, sentinel);
    taLightMap::instance()->creatLightTextureBits(-3, taLightLobe::FALLOFF_SQUARED, sentinel);
    for (unsigned char b : sentinel) EXPECT_EQ(b, 0xAB);
}

TEST_F(TexelTest, UnknownLawIsLinear) {
    // A law number outside the known ones must give the linear image byte for byte. The second
    // check shows that the comparison can tell two laws apart.
    EXPECT_EQ(generate(128, 7), generate(128, taLightLobe::FALLOFF_LINEAR));
    EXPECT_NE(generate(128, taLightLobe::FALLOFF_SQUARED), generate(128, taLightLobe::FALLOFF_LINEAR));
}

// Edge lengths 9 to 15 scale the centre past 255; the image must still be
// brightest at its centre (a byte that wrapped around would darken it).
class ClampedSizeTest : public LobeTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClampedSizeTest, CentreIsFullWhiteAndFallsOffOutwards) {
    const int n = GetParam();
    const std::vector<int> image = generate(n, taLightLobe::FALLOFF_SQUARED);
    // Integer division: size 9 has its centre at 4, size 15 at 7.
    const int centre = n / 2;
    const int* row = &image[std::size_t(centre) * std::size_t(n)];
    EXPECT_EQ(row[centre], 255) << "size " << n;
    // Walks from the centre to the right edge, then to the left edge. Equal neighbours are
    // allowed, because texels clamped to 255 and the black ones outside the rim form flat
    // stretches.
    for (int j = centre; j + 1 < n; ++j) EXPECT_GE(row[j], row[j + 1]) << "size " << n << " column " << j;
    for (int j = centre; j > 0; --j) EXPECT_GE(row[j], row[j - 1]) << "size " << n << " column " << j;
    int brightest = 0;
    for (int v : image) brightest = std::max(brightest, v);
    EXPECT_EQ(brightest, 255);
}

// The end of Range is exclusive, so this runs sizes 9 to 15.
INSTANTIATE_TEST_SUITE_P(NineToFifteen, ClampedSizeTest, ::testing::Range(9, 16));

// --- The lobe's texture object -------------------------------------------

class taLightLobeTextureTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        lobe = taLightLobe::create();
        lobe->setName("textured");
    }
    void TearDown() override {
        // The fixture's reference goes before the base class tears down, the reverse of the order
        // in SetUp.
        lobe.reset();
        LobeTest::TearDown();
    }
    // A small RGB PNG in the test's own folder.
    std::string writeImage(const char* name, int size) {
        const std::string path = pngfiles::testFolder() + "/" + name;
        std::string error;
        // A failed write is reported with the writer's message, but the path is returned all the
        // same, so the calling test goes on and fails at its load.
        EXPECT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(size, size, 3), error)) << error;
        return path;
    }
    tbRefPtr<taLightLobe> lobe;
};

// Checks that a texture is the generated one for this size and law. The expected bytes come from
// the same generator, so this proves the right arguments and an unaltered copy; the values
// themselves are pinned by the texel tests. A failed ASSERT leaves only this function, not the
// calling test.
void expectGenerated(const tdTexture* texture, int size, int falloff) {
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), size);
    EXPECT_EQ(texture->getHeight(), size);
    int s = 0, t = 0;
    texture->getWrap(&s, &t);
    EXPECT_EQ(s, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(t, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(texture->getMinFilter(), tdTexture::FILTER_LINEAR);
    EXPECT_EQ(texture->getMagFilter(), tdTexture::FILTER_LINEAR);
    EXPECT_EQ(texture->getFormat(), tdTexture::FORMAT_RGB);
    EXPECT_EQ(texture->getType(), tdTexture::TYPE_UNSIGNED_BYTE);
    const auto* bits = static_cast<const unsigned char*>(texture->getImageLevel(0));
    ASSERT_NE(bits, nullptr);
    std::vector<unsigned char> expected(std::size_t(size) * std::size_t(size) * 3);
    taLightMap::instance()->creatLightTextureBits(size, static_cast<taLightLobe::Falloff>(falloff), expected.data());
    // Compares size * size * 3 bytes in one go, which relies on rows that follow each other
    // without padding.
    EXPECT_EQ(std::memcmp(bits, expected.data(), expected.size()), 0);
}

TEST_F(taLightLobeTextureTest, SetTextureSizeMakesTheTextureAtOnce) {
    lobe->setTextureSize(64);
    EXPECT_EQ(lobe->getTextureSize(), 64u);
    expectGenerated(lobe->getTexture(), 64, taLightLobe::FALLOFF_SQUARED);

    const tdTexture* before = lobe->getTexture();
    // Changing the law replaces the texture object instead of rewriting its image, and keeps the
    // size of 64 set before.
    lobe->setFalloff(taLightLobe::FALLOFF_CUBIC);
    EXPECT_NE(lobe->getTexture(), before);
    expectGenerated(lobe->getTexture(), 64, taLightLobe::FALLOFF_CUBIC);
}

TEST_F(taLightLobeTextureTest, FirstUpdateMakesTheDefaultTexture) {
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    EXPECT_EQ(lobe->getTexture(), nullptr);
    // Neither size nor law was set, so no setter has made a texture and the update has to do it
    // from the defaults.
    lobe->update(terrain.root);
    expectGenerated(lobe->getTexture(), 128, taLightLobe::FALLOFF_SQUARED);
    const tdTexture* first = lobe->getTexture();
    lobe->update(terrain.root);
    EXPECT_EQ(lobe->getTexture(), first);  // made once, not every frame
}

TEST_F(taLightLobeTextureTest, TextureFileReplacesTheGeneratedTextureAndSettersOnlyWarn) {
    const std::string path = writeImage("lobe.png", 16);
    // Makes a generated texture of width 32 first, so that the width of 16 below can only come
    // from the file.
    lobe->setTextureSize(32);
    ASSERT_EQ(lobe->setTextureFile(path.c_str()), TB_SUCCESS);
    EXPECT_EQ(std::string(lobe->getTextureFile()), path);
    tdTexture* fromFile = lobe->getTexture();
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getWidth(), 16);

    // Capturing starts after the load, so the class name check below covers just the messages of
    // the two setters.
    NotifyCapture capture(0);
    lobe->setTextureSize(64);
    EXPECT_EQ(
        capture.count("Setting texture size on a light lobe when a texture file has been specified has no effect", 5),
        1);
    // The setter still stores its value while a file is named; only the texture stays as it was.
    // The stored value counts again once a texture has to be generated.
    EXPECT_EQ(lobe->getTextureSize(), 64u);
    EXPECT_EQ(lobe->getTexture(), fromFile);
    EXPECT_EQ(fromFile->getWidth(), 16);

    lobe->setFalloff(taLightLobe::FALLOFF_LINEAR);
    EXPECT_EQ(capture.count("Setting falloff on a light lobe when a texture file has been specified has no effect", 5),
              1);
    EXPECT_EQ(lobe->getFalloff(), taLightLobe::FALLOFF_LINEAR);
    EXPECT_EQ(lobe->getTexture(), fromFile);
    for (const auto& m : capture.messages()) EXPECT_EQ(m.className, "taLightLobe");

    // A second file replaces texture and name.
    const std::string other = writeImage("other.png", 8);
    ASSERT_EQ(lobe->setTextureFile(other.c_str()), TB_SUCCESS);
    EXPECT_EQ(std::string(lobe->getTextureFile()), other);
    ASSERT_NE(lobe->getTexture(), nullptr);
    EXPECT_EQ(lobe->getTexture()->getWidth(), 8);
}

TEST_F(taLightLobeTextureTest, EmptyOrNullFileNameChangesNothing) {
    const std::string path = writeImage("lobe.png", 16);
    ASSERT_EQ(lobe->setTextureFile(path.c_str()), TB_SUCCESS);
    tdTexture* fromFile = lobe->getTexture();
    NotifyCapture capture(0);
    EXPECT_EQ(lobe->setTextureFile(""), TB_SUCCESS);
    EXPECT_EQ(lobe->setTextureFile(nullptr), TB_SUCCESS);
    EXPECT_EQ(std::string(lobe->getTextureFile()), path);
    EXPECT_EQ(lobe->getTexture(), fromFile);
    // An empty or null name is accepted silently: success, no message, and the file loaded before
    // stays in use.
    EXPECT_TRUE(capture.messages().empty());

    // On a generated lobe too: the generated texture stays.
    tbRefPtr<taLightLobe> generated = taLightLobe::create();
    generated->setTextureSize(16);
    tdTexture* texture = generated->getTexture();
    EXPECT_EQ(generated->setTextureFile(""), TB_SUCCESS);
    EXPECT_STREQ(generated->getTextureFile(), "");
    EXPECT_EQ(generated->getTexture(), texture);
}

TEST_F(taLightLobeTextureTest, UnreadableFileFailsKeepsTheNameAndLeavesNoTextureUntilUpdate) {
    const std::string path = writeImage("lobe.png", 16);
    ASSERT_EQ(lobe->setTextureFile(path.c_str()), TB_SUCCESS);
    const std::string missing = pngfiles::makeBroken(pngfiles::testFolder(), pngfiles::FAULT_MISSING);
    // A failed load is not a full rollback: the old name stays, but the old texture is dropped.
    EXPECT_EQ(lobe->setTextureFile(missing.c_str()), TB_FAILURE);
    EXPECT_EQ(std::string(lobe->getTextureFile()), path);
    EXPECT_EQ(lobe->getTexture(), nullptr);

    const std::string broken = pngfiles::makeBroken(pngfiles::testFolder(), pngfiles::FAULT_TRUNCATED);
    // The second failure starts from a lobe that has a name but no texture, and must still leave
    // the first name in place.
    EXPECT_EQ(lobe->setTextureFile(broken.c_str()), TB_FAILURE);
    EXPECT_EQ(std::string(lobe->getTextureFile()), path);

    // The next update generates a texture from the stored size and falloff.
    lobe->setTextureSize(32);  // warns (a file is still named) and stores 32
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    // The update goes by the missing texture, not by the name: it generates a 32 texel image
    // although getTextureFile() still gives the first path.
    lobe->update(terrain.root);
    expectGenerated(lobe->getTexture(), 32, taLightLobe::FALLOFF_SQUARED);
}

TEST_F(taLightLobeTextureTest, UnreadableFileOnAGeneratedLobeKeepsTheEmptyName) {
    lobe->setTextureSize(16);
    const std::string missing = pngfiles::makeBroken(pngfiles::testFolder(), pngfiles::FAULT_MISSING);
    EXPECT_EQ(lobe->setTextureFile(missing.c_str()), TB_FAILURE);
    EXPECT_STREQ(lobe->getTextureFile(), "");
    // The generated texture is lost on a failed load just as one read from a file is.
    EXPECT_EQ(lobe->getTexture(), nullptr);
    // Still generated: a setter makes a texture at once again.
    lobe->setTextureSize(8);
    // The name decides what a setter does. It is still empty here, so the texture is made without
    // an update, unlike in the test above, where the kept name leaves that to update().
    expectGenerated(lobe->getTexture(), 8, taLightLobe::FALLOFF_SQUARED);
}

}  // namespace
