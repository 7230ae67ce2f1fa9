// The IESNA LM-63 reader: what it reads from a sound file, how it
// interpolates with the file's symmetry, and how it refuses what is not a
// photometric file, what it does not support and what is broken, naming the
// line of each fault.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <string>

#include "host/render/tdPhotometricData.h"
#include "support/IesFiles.h"
#include "support/PNGFiles.h"

namespace {

using Data = tdPhotometricData;

// Parses text; the object is held for the test.
tbRefPtr<Data> parse(const std::string& text, std::string* error = nullptr, Data::ReadResult* result = nullptr) {
    std::string why;
    tbRefPtr<Data> data = Data::parse(text.data(), text.size(), "lamp.ies", why, result);
    if (error) *error = why;
    return data;
}

// A small 1995 file with every field different from its default, written
// with CR LF line ends, keyword lines and a [MORE] line.
const char* const k1995 =
    "IESNA:LM-63-1995\r\n"
    "[TEST] T-17\r\n"
    "[MANUFAC] Tests\r\n"
    "[LUMINAIRE] A lamp\r\n"
    "[MORE] with a second line\r\n"
    "a line of text without a keyword\r\n"
    "TILT=NONE\r\n"
    "2 1250.5 1.5 3 2 1 1 0.5 0.25 0.125\r\n"
    "0.95 0.9 118\r\n"
    "0 45 90\r\n"
    "0 180\r\n"
    "100 80 10\r\n"
    "120 60 0\r\n";

TEST(tdPhotometricData, ReadsEveryFieldOfA1995File) {
    std::string error;
    Data::ReadResult result = Data::READ_BROKEN;
    tbRefPtr<Data> data = parse(k1995, &error, &result);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(result, Data::READ_OK);
    EXPECT_EQ(error, "");
    EXPECT_EQ(data->getFormat(), "IESNA:LM-63-1995");
    EXPECT_STREQ(data->getKeyword("TEST"), "T-17");
    EXPECT_STREQ(data->getKeyword("LUMINAIRE"), "A lamp\nwith a second line");
    EXPECT_EQ(data->getKeyword("MORE"), nullptr);
    EXPECT_EQ(data->getKeyword("LAMP"), nullptr);
    EXPECT_EQ(data->getNumLamps(), 2);
    EXPECT_DOUBLE_EQ(data->getLumensPerLamp(), 1250.5);
    EXPECT_DOUBLE_EQ(data->getCandelaMultiplier(), 1.5);
    EXPECT_EQ(data->getNumVerticalAngles(), 3);
    EXPECT_EQ(data->getNumHorizontalAngles(), 2);
    EXPECT_EQ(data->getPhotometricType(), Data::PHOTOMETRIC_TYPE_C);
    EXPECT_EQ(data->getUnits(), Data::UNITS_FEET);
    EXPECT_DOUBLE_EQ(data->getWidth(), 0.5);
    EXPECT_DOUBLE_EQ(data->getLength(), 0.25);
    EXPECT_DOUBLE_EQ(data->getHeight(), 0.125);
    EXPECT_DOUBLE_EQ(data->getBallastFactor(), 0.95);
    EXPECT_DOUBLE_EQ(data->getBallastLampFactor(), 0.9);
    EXPECT_DOUBLE_EQ(data->getInputWatts(), 118.0);
    EXPECT_EQ(data->getVerticalAngles(), (std::vector<double>{0, 45, 90}));
    EXPECT_EQ(data->getHorizontalAngles(), (std::vector<double>{0, 180}));
    EXPECT_EQ(data->getSymmetry(), Data::SYMMETRY_BILATERAL_0_180);
    EXPECT_DOUBLE_EQ(data->getCandelaValue(0, 1), 80.0);
    EXPECT_DOUBLE_EQ(data->getCandelaValue(1, 0), 120.0);
    EXPECT_DOUBLE_EQ(data->getCandelaValue(2, 0), 0.0);  // no such plane
    // The multiplier is applied to what the distribution gives.
    EXPECT_DOUBLE_EQ(data->getPeakCandela(), 180.0);
    EXPECT_DOUBLE_EQ(data->getCandela(180, 0), 180.0);
}

// The same numbers in the 2002 form, laid out as writers do: commas and tabs
// between numbers, a lone CR as line end, a byte-order mark, lines broken
// anywhere, trailing blank lines.
TEST(tdPhotometricData, Reads2002FilesWhateverTheirLayout) {
    const std::string text =
        "\xEF\xBB\xBFIESNA:LM-63-2002  \r"
        "[TEST] T-18\r"
        "[TESTLAB] lab\r"
        "TILT=NONE\r"
        "1,-1,1,\t3,2,2,2,0,0,0\r"
        "1 1 55 -90 0\r90 -90 90 5 6 7\r"
        "8\t9 10\r\r\n\n";
    std::string error;
    tbRefPtr<Data> data = parse(text, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->getFormat(), "IESNA:LM-63-2002");
    EXPECT_STREQ(data->getKeyword("TESTLAB"), "lab");
    EXPECT_DOUBLE_EQ(data->getLumensPerLamp(), -1.0);
    EXPECT_EQ(data->getPhotometricType(), Data::PHOTOMETRIC_TYPE_B);
    EXPECT_EQ(data->getUnits(), Data::UNITS_METERS);
    EXPECT_EQ(data->getSymmetry(), Data::SYMMETRY_NONE);
    EXPECT_DOUBLE_EQ(data->getInputWatts(), 55.0);
    EXPECT_DOUBLE_EQ(data->getCandelaValue(1, 2), 10.0);
    EXPECT_DOUBLE_EQ(data->getPeakCandela(), 10.0);
}

// --- interpolation and symmetry -------------------------------------------

struct CandelaCase {
    const char* name;
    int type;
    std::vector<double> vertical;
    std::vector<double> horizontal;
    double multiplier;
    Data::Symmetry symmetry;
    double horizontalAngle, verticalAngle;
    double expected;
};
void PrintTo(const CandelaCase& c, std::ostream* os) { *os << c.name; }

class tdPhotometricCandela : public ::testing::TestWithParam<CandelaCase> {};

// Every file of the table holds candela = 1000 + 10 h + v at its angles, so
// that any point inside the angles interpolates to the same formula, and a
// folded direction shows by the plane it lands on.
TEST_P(tdPhotometricCandela, InterpolatesWithTheFilesSymmetry) {
    const CandelaCase& c = GetParam();
    iesfiles::Distribution d;
    d.type = c.type;
    d.vertical = c.vertical;
    d.horizontal = c.horizontal;
    d.multiplier = c.multiplier;
    d.candela = [](double h, double v) { return 1000.0 + 10.0 * h + v; };
    std::string error;
    tbRefPtr<Data> data = parse(iesfiles::text(d), &error);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(data->getSymmetry(), c.symmetry);
    EXPECT_NEAR(data->getCandela(c.horizontalAngle, c.verticalAngle), c.expected, 1e-9);
}

const std::vector<double> kGamma = {0, 30, 60, 90};
const CandelaCase kCandelaCases[] = {
    {"CAtAnAngleOfTheFile", 1, kGamma, {0, 90}, 1, Data::SYMMETRY_QUADRANT, 90, 30, 1930},
    {"CBetweenAngles", 1, kGamma, {0, 45, 90}, 1, Data::SYMMETRY_QUADRANT, 22.5, 45, 1270},
    {"CMultiplierApplied", 1, kGamma, {0, 90}, 2, Data::SYMMETRY_QUADRANT, 0, 30, 2060},
    {"CRotationalIsTheSameEverywhere", 1, kGamma, {0}, 1, Data::SYMMETRY_ROTATIONAL, 237, 15, 1015},
    {"CQuadrantSecond", 1, kGamma, {0, 45, 90}, 1, Data::SYMMETRY_QUADRANT, 180 - 30, 0, 1300},
    {"CQuadrantThird", 1, kGamma, {0, 45, 90}, 1, Data::SYMMETRY_QUADRANT, 180 + 30, 0, 1300},
    {"CQuadrantFourth", 1, kGamma, {0, 45, 90}, 1, Data::SYMMETRY_QUADRANT, 360 - 30, 0, 1300},
    {"CQuadrantNegative", 1, kGamma, {0, 45, 90}, 1, Data::SYMMETRY_QUADRANT, -30, 0, 1300},
    {"CBilateralMirrorsAbout0To180", 1, kGamma, {0, 90, 180}, 1, Data::SYMMETRY_BILATERAL_0_180, 300, 0, 1600},
    {"CBilateralKeepsItsOwnHalf", 1, kGamma, {0, 90, 180}, 1, Data::SYMMETRY_BILATERAL_0_180, 120, 0, 2200},
    {"CBilateral90To270Below90", 1, kGamma, {90, 180, 270}, 1, Data::SYMMETRY_BILATERAL_90_270, 30, 0, 2500},
    {"CBilateral90To270Above270", 1, kGamma, {90, 180, 270}, 1, Data::SYMMETRY_BILATERAL_90_270, 330, 0, 3100},
    {"CFullInside", 1, kGamma, {0, 90, 180, 270, 360}, 1, Data::SYMMETRY_NONE, 315, 0, 4150},
    // From the last plane (270) on to 360, which is plane 0 again: halfway
    // between 3700 and 1000.
    {"CFullWrapsPastItsLastPlane", 1, kGamma, {0, 90, 180, 270}, 1, Data::SYMMETRY_NONE, 315, 0, 2350},
    {"CAboveTheLastVerticalIsDark", 1, {0, 30, 60, 90}, {0}, 1, Data::SYMMETRY_ROTATIONAL, 0, 100, 0},
    {"CBelowTheFirstVerticalIsDark", 1, {90, 135, 180}, {0}, 1, Data::SYMMETRY_ROTATIONAL, 0, 45, 0},
    {"COneVerticalAngleIsEverywhere", 1, {0}, {0}, 1, Data::SYMMETRY_ROTATIONAL, 0, 70, 1000},
    {"BWithoutSymmetry", 2, {-90, 0, 90}, {-90, 0, 90}, 1, Data::SYMMETRY_NONE, -45, 45, 595},
    {"BLateralMirrorsTheLeft", 2, {-90, 0, 90}, {0, 45, 90}, 1, Data::SYMMETRY_LATERAL, -45, -30, 1420},
    {"BVerticalFromZeroMirrorsBelow", 2, {0, 45, 90}, {-90, 0, 90}, 1, Data::SYMMETRY_NONE, 0, -30, 1030},
    {"BOutsideItsAnglesIsDark", 2, {-20, 0, 20}, {-40, 0, 40}, 1, Data::SYMMETRY_NONE, 50, 0, 0},
    {"BAboveItsVerticalAnglesIsDark", 2, {-20, 0, 20}, {-40, 0, 40}, 1, Data::SYMMETRY_NONE, 0, 25, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, tdPhotometricCandela, ::testing::ValuesIn(kCandelaCases),
                         [](const ::testing::TestParamInfo<CandelaCase>& info) { return info.param.name; });

// --- directions in the lamp's frame --------------------------------------------

struct DirectionCase {
    const char* name;
    int type;
    double x, y, z;  // x right, y along the photometric axis, z up
    double horizontal, vertical;
};
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class tdPhotometricDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(tdPhotometricDirection, MapsToTheFilesAngles) {
    const DirectionCase& c = GetParam();
    iesfiles::Distribution d;
    d.type = c.type;
    d.vertical = c.type == 1 ? std::vector<double>{0, 90} : std::vector<double>{-90, 90};
    d.horizontal = c.type == 1 ? std::vector<double>{0, 360} : std::vector<double>{-90, 90};
    d.candela = [](double h, double v) { return 1000.0 + 10.0 * h + v; };
    std::string error;
    tbRefPtr<Data> data = parse(iesfiles::text(d), &error);
    ASSERT_TRUE(data) << error;
    double horizontal = -1, vertical = -1;
    data->getAnglesOfDirection(c.x, c.y, c.z, &horizontal, &vertical);
    EXPECT_NEAR(horizontal, c.horizontal, 1e-9);
    EXPECT_NEAR(vertical, c.vertical, 1e-9);
    EXPECT_NEAR(data->getCandelaInDirection(c.x, c.y, c.z), data->getCandela(c.horizontal, c.vertical), 1e-9);
}

constexpr double kDegrees = 180.0 / 3.14159265358979323846;
const double k30 = std::tan(30.0 / kDegrees);
const DirectionCase kDirections[] = {
    // Type C: the axis is the nadir; plane 0 lies along x, plane 90 along z.
    {"CAxisIsTheNadir", 1, 0, 1, 0, 0, 0},
    {"CRightIsPlane0", 1, k30, 1, 0, 0, 30},
    {"CUpIsPlane90", 1, 0, 1, k30, 90, 30},
    {"CLeftIsPlane180", 1, -k30, 1, 0, 180, 30},
    {"CDownIsPlane270", 1, 0, 5, -5, 270, 45},
    {"CLengthDoesNotMatter", 1, 0, 10, 10 * k30, 90, 30},
    {"CBehindTheLampIsTheZenith", 1, 0, -1, 0, 0, 180},
    // Type B: the lamp's axis; horizontal to the right, vertical up, the
    // vertical angle the tilt of the plane through the x axis.
    {"BAxis", 2, 0, 1, 0, 0, 0},
    {"BRightIsPositive", 2, k30, 1, 0, 30, 0},
    {"BLeftIsNegative", 2, -k30, 1, 0, -30, 0},
    {"BUpIsPositive", 2, 0, 1, k30, 0, 30},
    {"BDownIsNegative", 2, 0, 1, -k30, 0, -30},
    {"BUpAndRight", 2, 1, 1, 1, std::atan(1 / std::sqrt(2.0)) * kDegrees, 45},
};
INSTANTIATE_TEST_SUITE_P(Cases, tdPhotometricDirection, ::testing::ValuesIn(kDirections),
                         [](const ::testing::TestParamInfo<DirectionCase>& info) { return info.param.name; });

// --- what is refused ---------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string text;
    Data::ReadResult result;
    int line;             // the line the message names
    const char* message;  // a part of the message after "lamp.ies:LINE: "
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A sound 2002 file whose lines 4 to 9 (numbers, angles, values) are given.
std::string lines2002(const std::string& numbers) { return "IESNA:LM-63-2002\n[TEST] t\nTILT=NONE\n" + numbers; }
// Line 4 and 5 for a type-C file of 3 vertical and 2 horizontal angles.
const std::string kC32 = "1 -1 1 3 2 1 2 0 0 0\n1 1 10\n";

class tdPhotometricRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(tdPhotometricRefusal, IsRefusedWithItsLine) {
    const RefusalCase& c = GetParam();
    std::string error;
    Data::ReadResult result = Data::READ_OK;
    tbRefPtr<Data> data = parse(c.text, &error, &result);
    EXPECT_FALSE(data);
    EXPECT_EQ(result, c.result) << error;
    const std::string where = "lamp.ies:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.compare(0, where.size(), where), 0) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

const RefusalCase kRefusals[] = {
    // Not LM-63 at all.
    {"Empty", "", Data::READ_NOT_PHOTOMETRIC, 1, "not a photometric file"},
    {"Text", "hello\nworld\n", Data::READ_NOT_PHOTOMETRIC, 1, "not a photometric file"},
    {"PngBytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), Data::READ_NOT_PHOTOMETRIC, 1,
     "not a photometric file"},
    {"TiltWithoutHeader", "TILT=NONE\n1 -1 1 1 1 1 2 0 0 0\n", Data::READ_NOT_PHOTOMETRIC, 1, "not a photometric file"},
    // LM-63, but not what this reader takes.
    {"Form1991", "IESNA91\n[TEST] t\nTILT=NONE\n", Data::READ_UNSUPPORTED, 1, "'IESNA91' is not supported"},
    {"Form2019", "IES:LM-63-2019\n", Data::READ_UNSUPPORTED, 1, "is not supported"},
    {"TiltInclude", "IESNA:LM-63-2002\n[TEST] t\nTILT=INCLUDE\n1\n", Data::READ_UNSUPPORTED, 3,
     "TILT=INCLUDE is not supported (only TILT=NONE)"},
    {"TiltFile", "IESNA:LM-63-1995\nTILT=lamp.tlt\n", Data::READ_UNSUPPORTED, 2, "TILT=lamp.tlt is not supported"},
    {"TypeA", lines2002("1 -1 1 3 2 3 2 0 0 0\n"), Data::READ_UNSUPPORTED, 4, "type A (3) is not supported"},
    // LM-63 with a fault.
    {"NoTilt", "IESNA:LM-63-2002\n[TEST] t\n", Data::READ_BROKEN, 2, "ends before its TILT= line"},
    {"KeywordNotClosed", "IESNA:LM-63-2002\n[TEST t\nTILT=NONE\n", Data::READ_BROKEN, 2, "no closing ']'"},
    {"TypeFour", lines2002("1 -1 1 3 2 4 2 0 0 0\n"), Data::READ_BROKEN, 4, "photometric type is 4"},
    {"NoLamps", lines2002("0 -1 1 3 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "the number of lamps is 0"},
    {"LumensZero", lines2002("1 0 1 3 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "lumens per lamp are 0"},
    {"MultiplierZero", lines2002("1 -1 0 3 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "candela multiplier is 0"},
    {"NoVerticalAngles", lines2002("1 -1 1 0 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4,
     "the number of vertical angles is 0, not a whole number from 1 to 4096"},
    {"TooManyHorizontalAngles", lines2002("1 -1 1 3 4097 1 2 0 0 0\n"), Data::READ_BROKEN, 4,
     "the number of horizontal angles is 4097"},
    {"FractionalCount", lines2002("1 -1 1 2.5 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "not a whole number"},
    // 4096 x 4096 values would be 128 MB of numbers: refused on the counts.
    {"TooManyValues", lines2002("1 -1 1 4096 4096 1 2 0 0 0\n"), Data::READ_BROKEN, 4,
     "4096 x 4096 candela values are more than the 1048576 allowed"},
    {"UnitsThree", lines2002("1 -1 1 3 2 1 3 0 0 0\n"), Data::READ_BROKEN, 4, "the units type is 3"},
    {"NotANumber", lines2002("1 -1 1 3 2 1 2 0 wide 0\n"), Data::READ_BROKEN, 4, "'wide' is not a number (the length)"},
    {"NaN", lines2002("1 -1 nan 3 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "'nan' is not a number"},
    {"Infinity", lines2002("1 -1 1 3 2 1 2 0 0 inf\n"), Data::READ_BROKEN, 4, "'inf' is not a number"},
    {"TooLarge", lines2002("1 -1 1e999 3 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "'1e999' is not a number"},
    {"HexNumber", lines2002("1 -1 0x10 3 2 1 2 0 0 0\n"), Data::READ_BROKEN, 4, "'0x10' is not a number"},
    {"NegativeWatts", lines2002("1 -1 1 3 2 1 2 0 0 0\n1 1 -5\n"), Data::READ_BROKEN, 5, "input watts are -5"},
    {"EndsInTheNumbers", lines2002("1 -1 1 3 2 1 2\n"), Data::READ_BROKEN, 4, "ends before the width"},
    {"VerticalDescending", lines2002(kC32 + "0 60 45\n0 180\n"), Data::READ_BROKEN, 6,
     "the vertical angle 45 does not follow 60 in ascending order"},
    {"VerticalRepeated", lines2002(kC32 + "0 45 45\n0 180\n"), Data::READ_BROKEN, 6, "does not follow 45"},
    {"CVerticalPastTheZenith", lines2002(kC32 + "0 90 181\n0 180\n"), Data::READ_BROKEN, 6,
     "the vertical angle 181 is outside 0 to 180"},
    {"CVerticalNegative", lines2002(kC32 + "-5 45 90\n0 180\n"), Data::READ_BROKEN, 6, "outside 0 to 180"},
    {"CHorizontalPast360", lines2002(kC32 + "0 45 90\n0 400\n"), Data::READ_BROKEN, 7,
     "the horizontal angle 400 is outside 0 to 360"},
    {"CHorizontalEndsAt45", lines2002(kC32 + "0 45 90\n0 45\n"), Data::READ_BROKEN, 7,
     "run from 0 to 45; they must run from 0 to 0, 90, 180"},
    {"CHorizontalBeginsAt10", lines2002(kC32 + "0 45 90\n10 180\n"), Data::READ_BROKEN, 7, "run from 10 to 180"},
    {"COneHorizontalAngleNotZero", lines2002("1 -1 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n90\n"), Data::READ_BROKEN, 7,
     "the one horizontal angle of type C is 90, not 0"},
    {"BVerticalPast90", lines2002("1 -1 1 3 2 2 2 0 0 0\n1 1 10\n-90 0 95\n-90 90\n"), Data::READ_BROKEN, 6,
     "the vertical angle 95 is outside -90 to 90"},
    {"BHorizontalBeginsAbove0", lines2002("1 -1 1 3 2 2 2 0 0 0\n1 1 10\n-90 0 90\n10 90\n"), Data::READ_BROKEN, 7,
     "the horizontal angles of type B begin at 10, not at 0 or below"},
    {"NegativeCandela", lines2002(kC32 + "0 45 90\n0 180\n10 20 30\n40 -50 60\n"), Data::READ_BROKEN, 9,
     "the candela value -50 is less than 0"},
    {"CandelaNotANumber", lines2002(kC32 + "0 45 90\n0 180\n10 20 30\n40 x 60\n"), Data::READ_BROKEN, 9,
     "'x' is not a number (a candela value)"},
    {"TooFewCandelaValues", lines2002(kC32 + "0 45 90\n0 180\n10 20 30\n40 50\n"), Data::READ_BROKEN, 9,
     "the file ends before a candela value"},
    {"TooManyCandelaValues", lines2002(kC32 + "0 45 90\n0 180\n10 20 30\n40 50 60\n70\n"), Data::READ_BROKEN, 10,
     "'70' follows the last candela value"},
    {"ControlCharactersShownSafely", lines2002(kC32 + "0 45 90\n0 180\n10 20 30\n40 \x01\x7f 60\n"), Data::READ_BROKEN,
     9,
     "'?"
     "?' is not a number"},
};
INSTANTIATE_TEST_SUITE_P(Cases, tdPhotometricRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// --- files ------------------------------------------------------------------

TEST(tdPhotometricDataFile, ReadsARegularFile) {
    const std::string path = iesfiles::writeText("lamp.ies", k1995);
    std::string error;
    Data::ReadResult result = Data::READ_BROKEN;
    tbRefPtr<Data> data = Data::read(path.c_str(), error, &result);
    ASSERT_TRUE(data) << error;
    EXPECT_EQ(result, Data::READ_OK);
    EXPECT_EQ(data->getNumLamps(), 2);
}

TEST(tdPhotometricDataFile, NamesTheFileInEveryMessage) {
    const std::string path = iesfiles::writeText("broken.ies", lines2002("1 -1 1 3 2 1 9 0 0 0\n"));
    std::string error;
    EXPECT_FALSE(Data::read(path.c_str(), error));
    EXPECT_EQ(error.rfind(path + ":4: ", 0), 0u) << error;
}

struct FileCase {
    const char* name;
    // Makes the thing to read in folder and returns its path.
    std::string (*make)(const std::string& folder);
    const char* message;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class tdPhotometricDataFileRefusal : public ::testing::TestWithParam<FileCase> {};

// Only regular files of a sane size are opened; a FIFO must not hang the
// reader waiting for a writer.
TEST_P(tdPhotometricDataFileRefusal, IsRefusedAtOnce) {
    const FileCase& c = GetParam();
    const std::string path = c.make(pngfiles::testFolder());
    std::string error;
    Data::ReadResult result = Data::READ_OK;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Data::read(path.c_str(), error, &result));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result, Data::READ_CANNOT_OPEN);
    EXPECT_EQ(error, path + ": " + c.message);
}

const FileCase kFileRefusals[] = {
    {"Missing", [](const std::string& folder) { return folder + "/missing.ies"; },
     "cannot open: No such file or directory"},
    {"Folder", [](const std::string& folder) { return folder; }, "not a regular file"},
    {"Fifo",
     [](const std::string& folder) {
         const std::string path = folder + "/lamp.fifo";
         ::unlink(path.c_str());
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
     },
     "not a regular file"},
    // A sparse file: 17 MB claimed, nothing written.
    {"TooLarge",
     [](const std::string& folder) {
         const std::string path = folder + "/large.ies";
         const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
         EXPECT_GE(fd, 0);
         EXPECT_EQ(::ftruncate(fd, off_t(17) << 20), 0);
         ::close(fd);
         return path;
     },
     "larger than 16777216 bytes"},
};
INSTANTIATE_TEST_SUITE_P(Cases, tdPhotometricDataFileRefusal, ::testing::ValuesIn(kFileRefusals),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(tdPhotometricDataFile, NoNameIsRefused) {
    std::string error;
    EXPECT_FALSE(Data::read(nullptr, error));
    EXPECT_EQ(error, ": no file name");
    EXPECT_FALSE(Data::read("", error));
}

}  // namespace
