#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/render/tdImage.h"
#include "support/ChildProcess.h"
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

// --- hostile files --------------------------------------------------------

namespace {

using Bytes = std::vector<unsigned char>;

Bytes withText(const char* type, long long claimed) {
    Bytes file = pngfiles::signature();
    pngfiles::append(file, pngfiles::header(2, 2, 8, 0));
    const std::string text = std::string("Comment") + '\0' + "a text chunk that claims far more than it holds";
    pngfiles::append(file, pngfiles::chunk(type, Bytes(text.begin(), text.end()), claimed));
    pngfiles::append(file, pngfiles::chunk("IDAT", pngfiles::zlibStored(Bytes(6, 0))));
    pngfiles::append(file, pngfiles::chunk("IEND", {}));
    return file;
}

// A header and the beginning of the data (one byte), nothing more: 69 bytes
// for any size.
Bytes headerOnly(std::uint32_t width, std::uint32_t height, int colorType) {
    Bytes file = pngfiles::signature();
    pngfiles::append(file, pngfiles::header(width, height, 8, colorType));
    pngfiles::append(file, pngfiles::chunk("IDAT", pngfiles::zlibStored(Bytes(1, 0))));
    pngfiles::append(file, pngfiles::chunk("IEND", {}));
    return file;
}

}  // namespace

struct HostileFileCase {
    const char* name;
    Bytes (*make)();
    const char* reason;  // part of the error text
};

class tdImageHostileFileTest : public ::testing::TestWithParam<HostileFileCase> {};

// A small file that claims a large chunk or a large image is refused for
// what it is, at the cost of what it holds: the read's peak memory stays
// within a few megabytes.
TEST_P(tdImageHostileFileTest, IsRefusedWithoutAllocatingWhatItClaims) {
    const HostileFileCase& c = GetParam();
    const std::string path = pngfiles::testFolder() + "/hostile.png";
    const Bytes bytes = c.make();
    pngfiles::writeBytes(path, bytes);
    const childprocess::Result read = childprocess::run([&] {
        tdImage image;
        std::string error;
        const bool ok = tdu::readPNG(path.c_str(), image, error);
        return ok ? std::string("read") : error;
    });
    ASSERT_TRUE(read.finished) << "signal " << read.signal;
    EXPECT_NE(read.text.find(c.reason), std::string::npos) << read.text;
    EXPECT_LT(read.peakGrowthKB, 16 * 1024)
        << bytes.size() << " bytes made the reader take " << read.peakGrowthKB << " KB";
}

const HostileFileCase HOSTILE_FILE_CASES[] = {
    // 141 bytes; libpng would allocate and clear the claimed length.
    {"TextChunkClaims1900MB", [] { return withText("tEXt", 1900000000); }, "broken PNG"},
    {"CompressedTextClaims1900MB", [] { return withText("zTXt", 1900000000); }, "broken PNG"},
    {"InternationalTextClaims1900MB", [] { return withText("iTXt", 1900000000); }, "broken PNG"},
    {"ColourProfileClaims1900MB", [] { return withText("iCCP", 1900000000); }, "broken PNG"},
    {"UnknownChunkClaims1900MB", [] { return withText("vpAg", 1900000000); }, "broken PNG"},
    // 69 bytes claiming 1 GiB of RGBA pixels: beyond the pixel budget.
    {"HeaderClaims16384Square", [] { return headerOnly(16384, 16384, 6); }, "image too large"},
    {"HeaderOnePixelOverTheBudget", [] { return headerOnly(8193, 8192, 0); }, "image too large"},
    // Within the budget (256 MiB of RGBA) but with one byte of data: rows
    // are allocated as they arrive, so the lie costs nothing.
    {"HeaderClaims8192SquareWithNoData", [] { return headerOnly(8192, 8192, 6); }, "broken PNG"},
    {"EdgeLongerThanAnyImage", [] { return headerOnly(16385, 1, 0); }, "broken PNG"},
};
INSTANTIATE_TEST_SUITE_P(Files, tdImageHostileFileTest, ::testing::ValuesIn(HOSTILE_FILE_CASES),
                         [](const ::testing::TestParamInfo<HostileFileCase>& info) { return info.param.name; });

struct NotAFileCase {
    const char* name;
    std::string (*make)(const std::string& folder);
};

class tdImageNotAFileTest : public ::testing::TestWithParam<NotAFileCase> {};

// Only regular files are read: a FIFO would wait for a writer for ever, a
// device may never end, a folder is no image.
TEST_P(tdImageNotAFileTest, IsRefusedAtOnce) {
    const std::string path = GetParam().make(pngfiles::testFolder());
    const childprocess::Result read = childprocess::run(
        [&] {
            tdImage image;
            std::string error;
            return tdu::readPNG(path.c_str(), image, error) ? std::string("read") : error;
        },
        10);
    ASSERT_TRUE(read.finished) << "the read did not end (signal " << read.signal << ")";
    EXPECT_EQ(read.text, "not a regular file");
}

const NotAFileCase NOT_A_FILE_CASES[] = {
    {"Fifo",
     [](const std::string& folder) {
         const std::string path = folder + "/fifo.png";
         ::unlink(path.c_str());
         EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
         return path;
     }},
    {"Folder", [](const std::string& folder) { return folder; }},
    {"Device", [](const std::string&) { return std::string("/dev/zero"); }},
};
INSTANTIATE_TEST_SUITE_P(Kinds, tdImageNotAFileTest, ::testing::ValuesIn(NOT_A_FILE_CASES),
                         [](const ::testing::TestParamInfo<NotAFileCase>& info) { return info.param.name; });

// An interlaced image is read whole (its passes need every row at once).
TEST(tdImageTest, ReadsAnInterlacedImage) {
    // 2 x 2 grey, Adam7: pass 1 holds (0, 0), pass 6 (1, 0), pass 7 the
    // second row; each reduced row starts with filter byte 0.
    Bytes file = pngfiles::signature();
    pngfiles::append(file, pngfiles::header(2, 2, 8, 0, 1));
    pngfiles::append(file, pngfiles::chunk("IDAT", pngfiles::zlibStored({0, 10, 0, 20, 0, 30, 40})));
    pngfiles::append(file, pngfiles::chunk("IEND", {}));
    const std::string path = pngfiles::testFolder() + "/interlaced.png";
    pngfiles::writeBytes(path, file);
    tdImage image;
    std::string error;
    ASSERT_TRUE(tdu::readPNG(path.c_str(), image, error)) << error;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, (Bytes{10, 20, 30, 40}));
}

// A caller's smaller budget is checked on the header too.
TEST(tdImageTest, ACallersBudgetRefusesLargerImages) {
    const std::string path = pngfiles::testFolder() + "/image.png";
    std::string error;
    ASSERT_TRUE(tdu::writePNG(path.c_str(), pngfiles::gradient(20, 10, 1), error)) << error;
    tdImage image;
    EXPECT_TRUE(tdu::readPNG(path.c_str(), image, error, 200)) << error;
    EXPECT_FALSE(tdu::readPNG(path.c_str(), image, error, 199));
    EXPECT_EQ(error, "image too large: 20 x 10 pixels, more than the 199 allowed");
    EXPECT_TRUE(image.pixels.empty());
}
