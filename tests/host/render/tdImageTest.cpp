#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "host/render/tdImage.h"
#include "support/PNGFiles.h"

namespace {

int countFiles(const std::string& folder) {
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

}  // namespace

struct RoundTripCase {
    const char* name;
    int width, height, channels;
};

class tdImageRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// What writePNG writes, readPNG reads back byte for byte, top row first.
TEST_P(tdImageRoundTripTest, WrittenImageReadsBackUnchanged) {
    const RoundTripCase& c = GetParam();
    const std::string folder = pngfiles::testFolder();
    const std::string path = folder + "/image.png";
    const tdImage original = pngfiles::gradient(c.width, c.height, c.channels);
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), original, error)) << error;
    tdImage back;
    ASSERT_TRUE(tdu::readPNG(path.c_str(), back, error)) << error;
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_TRUE(back.pixels == original.pixels);
    // Only the image itself is left: the temporary was renamed into place.
    EXPECT_EQ(countFiles(folder), 1);
}

const RoundTripCase ROUND_TRIP_CASES[] = {
    {"Grey", 17, 9, 1},
    {"GreyAlpha", 5, 31, 2},
    {"Rgb", 64, 48, 3},
    {"Rgba", 1, 1, 4},
};
INSTANTIATE_TEST_SUITE_P(Layouts, tdImageRoundTripTest, ::testing::ValuesIn(ROUND_TRIP_CASES),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

struct BrokenFileCase {
    const char* name;
    pngfiles::Fault fault;
    const char* reason;  // part of the error text
};

class tdImageBrokenFileTest : public ::testing::TestWithParam<BrokenFileCase> {};

// A file that is missing, not a PNG or broken gives false, an empty image
// and a reason; "not a PNG" is told apart from a broken PNG.
TEST_P(tdImageBrokenFileTest, ReadFailsWithReason) {
    const BrokenFileCase& c = GetParam();
    const std::string path = pngfiles::makeBroken(pngfiles::testFolder(), c.fault);
    tdImage image = pngfiles::gradient(2, 2, 3);
    std::string error;
    EXPECT_FALSE(tdu::readPNG(path.c_str(), image, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
}

const BrokenFileCase BROKEN_FILE_CASES[] = {
    {"Missing", pngfiles::FAULT_MISSING, "cannot open"},
    {"Empty", pngfiles::FAULT_EMPTY, "not a PNG"},
    {"TextFile", pngfiles::FAULT_NOT_PNG, "not a PNG"},
    {"SignatureOnly", pngfiles::FAULT_SIGNATURE_ONLY, "broken PNG"},
    {"Truncated", pngfiles::FAULT_TRUNCATED, "broken PNG"},
    {"CorruptData", pngfiles::FAULT_CORRUPT_DATA, "broken PNG"},
};
INSTANTIATE_TEST_SUITE_P(Faults, tdImageBrokenFileTest, ::testing::ValuesIn(BROKEN_FILE_CASES),
                         [](const ::testing::TestParamInfo<BrokenFileCase>& info) { return info.param.name; });

TEST(tdImageTest, WriteFailsCleanlyIntoMissingFolder) {
    std::string error;
    const std::string path = pngfiles::testFolder() + "/no/such/folder/image.png";
    EXPECT_FALSE(tdu::writePNG(path.c_str(), pngfiles::gradient(4, 4, 3), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(tdImageTest, WriteRefusesImageWhosePixelsDoNotMatchItsSize) {
    const std::string folder = pngfiles::testFolder();
    tdImage image = pngfiles::gradient(4, 4, 3);
    image.pixels.resize(10);
    std::string error;
    EXPECT_FALSE(tdu::writePNG((folder + "/bad.png").c_str(), image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(countFiles(folder), 0);
}

// Writing over an existing image replaces it whole.
TEST(tdImageTest, WriteReplacesExistingFile) {
    const std::string path = pngfiles::testFolder() + "/image.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(8, 8, 4), error)) << error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(3, 2, 1), error)) << error;
    tdImage back;
    ASSERT_TRUE(tdu::readPNG(path.c_str(), back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.channels, 1);
}
