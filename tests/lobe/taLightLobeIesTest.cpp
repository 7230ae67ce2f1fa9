// A lobe whose texture follows a photometric file: which texel sees which of
// the file's directions, the image against the distribution written in the
// file, and how the IES file lives beside the lobe's other texture settings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/base/tbOptions.h"
#include "support/IesFiles.h"
#include "support/NotifyCapture.h"
#include "support/PNGFiles.h"
#include "support/TerrainFixture.h"
#include "tests/lobe/LobeTestSupport.h"

using lobetest::LobeTest;

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// --- the image against the distribution written in the file -------------------

// A symmetric street-lamp law: a batwing in the vertical angle whose light
// grows from the nadir to its peak at 60 degrees, shaped around the vertical
// axis by (1 + a cos 2C), which is the same in every quadrant.
double batwing(double gamma) {
    if (gamma <= 60.0) return 0.25 + 0.75 * std::pow(std::sin(gamma * 1.5 / kDegrees), 2.0);
    return std::pow(std::cos((gamma - 60.0) * 3.0 / kDegrees), 2.0);
}

struct AnalyticCase {
    const char* name;
    double a;  // 0: the same around the axis
    std::vector<double> horizontal;
    float spreadAngle;
    int size;
};
void PrintTo(const AnalyticCase& c, std::ostream* os) { *os << c.name; }

class IesAnalyticTexture : public LobeTest, public ::testing::WithParamInterface<AnalyticCase> {};

TEST_P(IesAnalyticTexture, MatchesTheDistributionWithinTwoLevels) {
    const AnalyticCase& c = GetParam();
    const double a = c.a;
    iesfiles::Distribution d;
    d.type = 1;
    d.vertical = iesfiles::range(0, 90, 1);
    d.horizontal = c.horizontal;
    d.candela = [a](double h, double v) { return 4000.0 * batwing(v) * (1.0 + a * std::cos(2.0 * h / kDegrees)); };
    const std::string path = iesfiles::write("lamp.ies", d);
    const double peak = 4000.0 * (1.0 + a);  // at 60 degrees in plane 0, written in the file

    tbRefPtr<taLightLobe> lobe = taLightLobe::create();
    lobe->setSpreadAngle(c.spreadAngle);
    lobe->setTextureSize(unsigned(c.size));
    ASSERT_EQ(lobe->setIesFile(path.c_str()), TB_SUCCESS);
    const tdTexture* texture = lobe->getTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->getWidth(), c.size);
    const auto* bits = static_cast<const unsigned char*>(texture->getImageLevel(0));
    ASSERT_NE(bits, nullptr);

    // Each texel looks along the direction the texture matrix gives its
    // centre: s to the right, t up, across tan(spread / 2) either side.
    const double h = std::tan(c.spreadAngle / 2.0 / kDegrees);
    int worst = 0, worstRow = 0, worstColumn = 0;
    for (int i = 0; i < c.size; ++i) {
        for (int j = 0; j < c.size; ++j) {
            const unsigned char* texel = bits + 3 * (std::size_t(i) * std::size_t(c.size) + std::size_t(j));
            ASSERT_TRUE(texel[0] == texel[1] && texel[0] == texel[2]);
            int expected = 0;
            if (i > 0 && j > 0 && i + 1 < c.size && j + 1 < c.size) {  // the rim is black
                const double x = h * (2.0 * (j + 0.5) / c.size - 1.0), z = h * (2.0 * (i + 0.5) / c.size - 1.0);
                const double gamma = std::atan(std::sqrt(x * x + z * z)) * kDegrees;
                const double plane = std::atan2(z, x) * kDegrees;
                const double candela = 4000.0 * batwing(gamma) * (1.0 + a * std::cos(2.0 * plane / kDegrees));
                expected = int(std::lround(255.0 * candela / peak));
            }
            const int error = std::abs(int(texel[0]) - expected);
            if (error > worst) {
                worst = error;
                worstRow = i;
                worstColumn = j;
            }
        }
    }
    EXPECT_LE(worst, 2) << "at texel (" << worstRow << ", " << worstColumn << ")";
}

const AnalyticCase kAnalytic[] = {
    {"RotationalOnePlane", 0.0, {0}, 100.0f, 128},
    {"QuadrantPlanes0To90", 0.4, iesfiles::range(0, 90, 2.5), 100.0f, 128},
    {"BilateralPlanes0To180", 0.4, iesfiles::range(0, 180, 2.5), 100.0f, 128},
    {"FullPlanes0To360", 0.4, iesfiles::range(0, 360, 2.5), 100.0f, 128},
    {"FullWithoutPlane360", 0.4, iesfiles::range(0, 357.5, 2.5), 100.0f, 128},
    {"NarrowCone", 0.4, iesfiles::range(0, 90, 2.5), 30.0f, 64},
    {"WideCone", 0.4, iesfiles::range(0, 90, 2.5), 150.0f, 256},
};
INSTANTIATE_TEST_SUITE_P(Cases, IesAnalyticTexture, ::testing::ValuesIn(kAnalytic),
                         [](const ::testing::TestParamInfo<AnalyticCase>& info) { return info.param.name; });

TEST(IesTextureBits, SizeZeroWritesNothingAndAnEndlessConeIsBlack) {
    iesfiles::Distribution d;
    d.vertical = {0, 90};
    d.horizontal = {0};
    d.candela = [](double, double) { return 100.0; };
    const std::string text = iesfiles::text(d);
    std::string error;
    tbRefPtr<tdPhotometricData> data = tdPhotometricData::parse(text.data(), text.size(), "lamp.ies", error);
    ASSERT_TRUE(data) << error;

    unsigned char sentinel[12];
    std::memset(sentinel, 0xAB, sizeof(sentinel));
    taLightLobe::createIesTextureBits(*data, 0, 40.0f, sentinel);
    for (unsigned char b : sentinel) EXPECT_EQ(b, 0xAB);

    std::vector<unsigned char> bits(8 * 8 * 3, 0xAB);
    taLightLobe::createIesTextureBits(*data, 8, 40.0f, bits.data());
    EXPECT_EQ(bits[3 * (4 * 8 + 4)], 255);  // even light everywhere in the cone
    taLightLobe::createIesTextureBits(*data, 8, std::nanf(""), bits.data());
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0), long(bits.size()));
}

// --- the lobe's IES file ------------------------------------------------------------

class taLightLobeIesTest : public LobeTest {
protected:
    void SetUp() override {
        LobeTest::SetUp();
        lobe = taLightLobe::create();
        lobe->setName("lamp");
    }
    void TearDown() override {
        lobe.reset();
        LobeTest::TearDown();
    }
    // A narrow type-B spot, brighter right of the axis than left.
    static std::string writeSpot(const char* name) {
        iesfiles::Distribution d;
        d.type = 2;
        d.vertical = iesfiles::range(-90, 90, 5);
        d.horizontal = iesfiles::range(-90, 90, 5);
        d.candela = [](double h, double v) { return (h > 0 ? 900.0 : 300.0) * std::exp(-(h * h + v * v) / 200.0); };
        return iesfiles::write(name, d);
    }
    // The image a lobe should hold for a file, size and spread angle.
    static std::vector<unsigned char> expectedBits(const std::string& path, int size, float spread) {
        std::string error;
        tbRefPtr<tdPhotometricData> data = tdPhotometricData::read(path.c_str(), error);
        EXPECT_TRUE(data) << error;
        std::vector<unsigned char> bits(std::size_t(size) * std::size_t(size) * 3);
        if (data) taLightLobe::createIesTextureBits(*data, size, spread, bits.data());
        return bits;
    }
    static bool holds(const tdTexture* texture, const std::vector<unsigned char>& bits) {
        if (!texture || !texture->getImageLevel(0)) return false;
        if (std::size_t(texture->getWidth()) * std::size_t(texture->getHeight()) * 3 != bits.size()) return false;
        return std::memcmp(texture->getImageLevel(0), bits.data(), bits.size()) == 0;
    }
    tbRefPtr<taLightLobe> lobe;
};

TEST_F(taLightLobeIesTest, TheTextureFollowsTheFileTheSizeAndTheSpreadAngle) {
    const std::string spot = writeSpot("spot.ies");
    lobe->setSpreadAngle(40.0f);
    NotifyCapture capture(0);
    ASSERT_EQ(lobe->setIesFile(spot.c_str()), TB_SUCCESS);
    EXPECT_EQ(std::string(lobe->getIesFile()), spot);
    EXPECT_STREQ(lobe->getTextureFile(), "");
    ASSERT_NE(lobe->getPhotometricData(), nullptr);
    EXPECT_EQ(lobe->getPhotometricData()->getPhotometricType(), tdPhotometricData::PHOTOMETRIC_TYPE_B);
    EXPECT_TRUE(holds(lobe->getTexture(), expectedBits(spot, 128, 40.0f)));
    const tdTexture* texture = lobe->getTexture();
    int s = 0, t = 0;
    texture->getWrap(&s, &t);
    EXPECT_EQ(s, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(t, tdTexture::WRAP_CLAMP_TO_EDGE);
    EXPECT_EQ(texture->getFormat(), tdTexture::FORMAT_RGB);

    // The texture size makes the texture again at once, without a warning.
    lobe->setTextureSize(64);
    EXPECT_TRUE(holds(lobe->getTexture(), expectedBits(spot, 64, 40.0f)));

    // A new spread angle is only stored; the next update makes the texture
    // for it, and later updates keep it.
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    lobe->update(terrain.root);
    const tdTexture* before = lobe->getTexture();
    lobe->setSpreadAngle(20.0f);
    EXPECT_EQ(lobe->getTexture(), before);
    lobe->update(terrain.root);
    EXPECT_TRUE(holds(lobe->getTexture(), expectedBits(spot, 64, 20.0f)));
    const tdTexture* remade = lobe->getTexture();
    lobe->update(terrain.root);
    EXPECT_EQ(lobe->getTexture(), remade);
    EXPECT_EQ(capture.countLevel(5), 0);

    // The falloff has no part in it: stored, with a warning.
    lobe->setFalloff(taLightLobe::FALLOFF_LINEAR);
    EXPECT_EQ(capture.count("Setting falloff on a light lobe when an IES file has been specified has no effect", 5), 1);
    EXPECT_EQ(lobe->getFalloff(), taLightLobe::FALLOFF_LINEAR);
    EXPECT_EQ(lobe->getTexture(), remade);
}

TEST_F(taLightLobeIesTest, ASpreadAngleThatIsNotANumberIsNotMadeAgainEveryFrame) {
    const std::string spot = writeSpot("spot.ies");
    ASSERT_EQ(lobe->setIesFile(spot.c_str()), TB_SUCCESS);
    lobe->setSpreadAngle(std::nanf(""));
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    lobe->update(terrain.root);
    const tdTexture* first = lobe->getTexture();
    lobe->update(terrain.root);
    EXPECT_EQ(lobe->getTexture(), first);
}

struct BadFileCase {
    const char* name;
    std::string text;   // written as the file; empty: no file at all
    const char* where;  // what the message says after the file's name
};
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class taLightLobeIesBadFile : public taLightLobeIesTest, public ::testing::WithParamInterface<BadFileCase> {};

// One message, naming the file and line; the lobe keeps its texture and file.
TEST_P(taLightLobeIesBadFile, IsReportedOnceAndChangesNothing) {
    const BadFileCase& c = GetParam();
    const std::string good = writeSpot("good.ies");
    ASSERT_EQ(lobe->setIesFile(good.c_str()), TB_SUCCESS);
    const tdTexture* texture = lobe->getTexture();
    const std::string bad =
        c.text.empty() ? pngfiles::testFolder() + "/missing.ies" : iesfiles::writeText("bad.ies", c.text);

    NotifyCapture capture(0);
    EXPECT_EQ(lobe->setIesFile(bad.c_str()), TB_FAILURE);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 5);
    EXPECT_EQ(messages[0].className, "taLightLobe");
    EXPECT_EQ(messages[0].text.rfind(bad + c.where, 0), 0u) << messages[0].text;
    EXPECT_EQ(lobe->getTexture(), texture);
    EXPECT_EQ(std::string(lobe->getIesFile()), good);

    // On a lobe with a generated texture the texture stays too.
    tbRefPtr<taLightLobe> generated = taLightLobe::create();
    generated->setTextureSize(32);
    const tdTexture* own = generated->getTexture();
    EXPECT_EQ(generated->setIesFile(bad.c_str()), TB_FAILURE);
    EXPECT_EQ(generated->getTexture(), own);
    EXPECT_STREQ(generated->getIesFile(), "");
}

const BadFileCase kBadFiles[] = {
    {"Missing", "", ": cannot open: "},
    {"NotPhotometric", "<config/>\n", ":1: not a photometric file"},
    {"TiltInclude", "IESNA:LM-63-2002\n[TEST] t\nTILT=INCLUDE\n", ":3: TILT=INCLUDE is not supported"},
    {"NegativeCandela", "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 2 1 1 2 0 0 0\n1 1 10\n0 90\n0\n100 -1\n",
     ":7: the candela value -1 is less than 0"},
};
INSTANTIATE_TEST_SUITE_P(Cases, taLightLobeIesBadFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

TEST_F(taLightLobeIesTest, NullOrEmptyNameChangesNothing) {
    const std::string spot = writeSpot("spot.ies");
    ASSERT_EQ(lobe->setIesFile(spot.c_str()), TB_SUCCESS);
    const tdTexture* texture = lobe->getTexture();
    NotifyCapture capture(0);
    EXPECT_EQ(lobe->setIesFile(""), TB_SUCCESS);
    EXPECT_EQ(lobe->setIesFile(nullptr), TB_SUCCESS);
    EXPECT_EQ(std::string(lobe->getIesFile()), spot);
    EXPECT_EQ(lobe->getTexture(), texture);
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(taLightLobeIesTest, AnImageFileAndAnIesFileReplaceEachOther) {
    const std::string spot = writeSpot("spot.ies");
    const std::string image = pngfiles::testFolder() + "/lobe.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(image.c_str(), pngfiles::gradient(16, 16, 3), error)) << error;

    ASSERT_EQ(lobe->setTextureFile(image.c_str()), TB_SUCCESS);
    ASSERT_EQ(lobe->setIesFile(spot.c_str()), TB_SUCCESS);
    EXPECT_STREQ(lobe->getTextureFile(), "");
    EXPECT_EQ(lobe->getTexture()->getWidth(), 128);
    // With the IES file in use the size is followed again.
    lobe->setTextureSize(64);
    EXPECT_EQ(lobe->getTexture()->getWidth(), 64);

    ASSERT_EQ(lobe->setTextureFile(image.c_str()), TB_SUCCESS);
    EXPECT_STREQ(lobe->getIesFile(), "");
    EXPECT_EQ(lobe->getPhotometricData(), nullptr);
    EXPECT_EQ(lobe->getTexture()->getWidth(), 16);
}

TEST_F(taLightLobeIesTest, AnImageThatCannotBeReadLeavesTheIesFileToMakeTheTextureAgain) {
    const std::string spot = writeSpot("spot.ies");
    lobe->setTextureSize(32);
    ASSERT_EQ(lobe->setIesFile(spot.c_str()), TB_SUCCESS);
    const std::string missing = pngfiles::makeBroken(pngfiles::testFolder(), pngfiles::FAULT_MISSING);
    EXPECT_EQ(lobe->setTextureFile(missing.c_str()), TB_FAILURE);
    EXPECT_EQ(lobe->getTexture(), nullptr);
    EXPECT_EQ(std::string(lobe->getIesFile()), spot);
    // The next update makes the IES texture, not a generated one.
    terraintest::FlatTerrain terrain(100.0, 2, 0.0);
    lobe->update(terrain.root);
    EXPECT_TRUE(holds(lobe->getTexture(), expectedBits(spot, 32, lobe->getSpreadAngle())));
}

TEST_F(taLightLobeIesTest, ACopyCarriesTheIesFileAndComparesEqual) {
    const std::string spot = writeSpot("spot.ies");
    lobe->setSpreadAngle(30.0f);
    lobe->setTextureSize(64);
    ASSERT_EQ(lobe->setIesFile(spot.c_str()), TB_SUCCESS);
    // The copy needs no file: it shares what its source read.
    ASSERT_EQ(::unlink(spot.c_str()), 0);

    const tgu::Options options;
    tbRefPtr<tgNode> node = lobe->makeCopy(options);
    ASSERT_TRUE(node);
    auto* copy = static_cast<taLightLobe*>(node.get());
    EXPECT_EQ(std::string(copy->getIesFile()), spot);
    EXPECT_EQ(copy->getPhotometricData(), lobe->getPhotometricData());
    EXPECT_EQ(copy->getTextureSize(), 64u);
    // The same distribution, size and spread angle: the same texture.
    ASSERT_NE(copy->getTexture(), nullptr);
    EXPECT_EQ(copy->getTexture(), lobe->getTexture());
    EXPECT_TRUE(lobe->compare(copy, options));
    EXPECT_TRUE(copy->compare(lobe.get(), options));

    // Another IES file, or none, is a difference.
    const std::string other = writeSpot("other.ies");
    ASSERT_EQ(copy->setIesFile(other.c_str()), TB_SUCCESS);
    EXPECT_FALSE(lobe->compare(copy, options));
    tbRefPtr<taLightLobe> plain = taLightLobe::create();
    plain->setName("lamp");
    plain->setSpreadAngle(30.0f);
    plain->setTextureSize(64);
    EXPECT_FALSE(lobe->compare(plain.get(), options));
}

}  // namespace
