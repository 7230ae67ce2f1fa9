#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "host/config/tcArgRange.h"

namespace {

// A range, the words reports and the reference give it, and values on
// either side of its ends.
struct RangeCase {
    const char* name;
    tcArgRange range;
    const char* words;
    std::vector<double> inside;
    std::vector<double> outside;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const RangeCase kRangeCases[] = {
    {"Between", tcArgRange::between(1, 8192), "1 to 8192", {1, 8192, 640}, {0, 0.5, 8192.5, 8193, kNaN}},
    {"AtLeast", tcArgRange::atLeast(0), "0 or more", {0, 1e300}, {-1e-9, kNaN}},
    {"Above", tcArgRange::above(0), "above 0", {1e-9, 5}, {0, -1}},
    {"Below", tcArgRange::below(180), "below 180", {-1e9, 179.9}, {180, 181}},
    {"Inside", tcArgRange::inside(0, 180), "above 0 and below 180", {0.1, 179.9}, {0, 180}},
    {"NegativeEnds", tcArgRange::between(-90, 90), "-90 to 90", {-90, 90}, {-90.5, 90.5}},
    // Large and fractional ends read as they are written in a table.
    {"Exponent", tcArgRange::between(-1e7, 1e7, "m"), "-1e7 to 1e7 m", {-1e7, 1e7}, {-1.5e7, 1.0000001e7}},
    {"Fraction", tcArgRange::between(0.25, 0.5), "0.25 to 0.5", {0.25, 0.5}, {0.2, 0.6}},
    {"Unit", tcArgRange::above(0, "seconds"), "above 0 seconds", {12}, {0}},
    {"Bits", tcArgRange::bits(32), "at most 32 bits", {0, 4294967295.0}, {4294967296.0, -1}},
    {"None", tcArgRange(), "", {-1e300, 0, 1e300}, {kNaN}},
};

class tcArgRangeCases : public ::testing::TestWithParam<RangeCase> {};

TEST_P(tcArgRangeCases, SaysItsRangeAndHoldsWhatItSays) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(c.range.describe(), c.words);
    EXPECT_EQ(c.range.isSet(), *c.words != '\0');
    for (double value : c.inside) EXPECT_TRUE(c.range.contains(value)) << value;
    for (double value : c.outside) EXPECT_FALSE(c.range.contains(value)) << value;
}

INSTANTIATE_TEST_SUITE_P(Ranges, tcArgRangeCases, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ends a schema writes must read back as the same numbers.
TEST(tcArgRangeTest, NumbersAreWrittenShortAndReadBackTheSame) {
    const double values[] = {0, -1, 8192, 65535, 9999999, 1e7, 0.1, 1.0 / 3.0, -2.5e-8, 4294967295.0};
    for (double value : values) {
        const std::string text = tcArgRange::formatNumber(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(text.find('+'), std::string::npos) << text;
    }
    EXPECT_EQ(tcArgRange::formatNumber(8192), "8192");
    EXPECT_EQ(tcArgRange::formatNumber(1e7), "1e7");
    EXPECT_EQ(tcArgRange::formatNumber(0.1), "0.1");
}

}  // namespace
