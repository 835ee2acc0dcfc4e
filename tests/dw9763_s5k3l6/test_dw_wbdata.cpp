// White balance: limits, quotients and the zero-golden refusal.
#include <gtest/gtest.h>

#include <cstdio>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using WhiteBalance = DwPlugin;

// 0x4000 stands for 1.0: 0x2100 is 8448, and 8448 / 16384 = 0.515625. A float holds every 16-bit
// code divided by 16384 exactly.
float q2_14(uint16_t code) { return static_cast<float>(code / 16384.0); }
// A count of 50 gives 0.05. Most of these values are rounded in a float, so the test narrows to
// float before printing.
float thousandths(uint8_t count) { return static_cast<float>(count / 1000.0); }

std::string format(const char *fmt, float a, float b, float c) {
    char text[160];
    // The floats are widened to double for %f, and snprintf cuts the text at the buffer size
    // instead of running past it.
    std::snprintf(text, sizeof text, fmt, double{a}, double{b}, double{c});
    return text;
}

// The three value lines every decode past the CRC logs.
std::vector<Line> value_lines(const DwWbLimitBytes &l, const DwWbCodes &golden,
                              const DwWbCodes &unit) {
    char limits[160];
    std::snprintf(limits, sizeof limits,
                  "eeprom Golden Limits R/G min: %f, max: %f, B/G min: %f, max: %f",
                  double{thousandths(l.rOverGMin)}, double{thousandths(l.rOverGMax)},
                  double{thousandths(l.bOverGMin)}, double{thousandths(l.bOverGMax)});
    // Unit comes before golden, and the limits come last. These lines appear before any refusal,
    // so refused cases expect them as well.
    return {info(kWb, format("eeprom Unit   R/G %f, B/G %f, Gr/Gb %f", q2_14(unit.rOverG),
                             q2_14(unit.bOverG), q2_14(unit.grOverGb))),
            info(kWb, format("eeprom Golden R/G %f, B/G %f, Gr/Gb %f", q2_14(golden.rOverG),
                             q2_14(golden.bOverG), q2_14(golden.grOverGb))),
            info(kWb, limits)};
}

// In thousandths, lower and upper distance for R/G, then for B/G. With the golden values 0.5 and
// 0.625 the unit may lie in 0.45 to 0.55 for R/G and in 0.595 to 0.655 for B/G.
constexpr DwWbLimitBytes kLimits = {50, 50, 30, 30};
constexpr DwWbCodes kGolden = {0x2000, 0x2800, 0x4000};
constexpr DwWbCodes kUnit = {0x2100, 0x2666, 0x4010};

const char *const kOffLimits = "WB Calibration values are off limits";
const char *const kZeroGolden =
    "goldenROverG or goldenBOverG or goldenGrOverGb are 0, risky of NaN.";

struct WbCase {
    const char *name;
    DwWbLimitBytes limits;
    DwWbCodes golden, unit;
    const char *refusal;  // nullptr: accepted
};

TEST_F(WhiteBalance, LimitsQuotientsAndRefusals) {
    // The codes sit close to the bounds: 0x1CCC is 0.44995, just under 0.45, and 0x2334 is
    // 0.55005, just over 0.55. The limits are tested before the zero check: with golden R/G 0, a
    // unit of 0x0300 (0.046875) is within 0.05 and reaches the zero refusal, while 0x2100 is off
    // limits first.
    const std::vector<WbCase> cases = {
        {"worked example", kLimits, kGolden, kUnit, nullptr},
        {"unit R/G 0x1CCC below 0.45", kLimits, kGolden, {0x1CCC, 0x2666, 0x4010}, kOffLimits},
        {"unit R/G above golden + max", kLimits, kGolden, {0x2334, 0x2666, 0x4010}, kOffLimits},
        {"unit B/G below golden - min", kLimits, kGolden, {0x2100, 0x2600, 0x4010}, kOffLimits},
        {"unit B/G above golden + max", kLimits, kGolden, {0x2100, 0x2A00, 0x4010}, kOffLimits},
        {"lower bound 0.375 is inclusive",
         {125, 50, 30, 30},
         kGolden,
         {0x1800, 0x2666, 0x4010},
         nullptr},
        {"just below the lower bound",
         {125, 50, 30, 30},
         kGolden,
         {0x17FF, 0x2666, 0x4010},
         kOffLimits},
        {"zero limits, unit equal to golden",
         {0, 0, 0, 0},
         kGolden,
         {0x2000, 0x2800, 0x1234},
         nullptr},
        {"zero limits, B/G one code above",
         {0, 0, 0, 0},
         kGolden,
         {0x2000, 0x2801, 0x4000},
         kOffLimits},
        {"Gr/Gb far from golden is not limited",
         kLimits,
         kGolden,
         {0x2100, 0x2666, 0xFFFF},
         nullptr},
        {"golden Gr/Gb 0", kLimits, {0x2000, 0x2800, 0}, kUnit, kZeroGolden},
        {"golden R/G 0, unit R/G within max",
         kLimits,
         {0, 0x2800, 0x4000},
         {0x0300, 0x2666, 0x4010},
         kZeroGolden},
        {"golden R/G 0, unit R/G above max", kLimits, {0, 0x2800, 0x4000}, kUnit, kOffLimits},
        {"golden B/G 0, unit B/G 0",
         kLimits,
         {0x2000, 0, 0x4000},
         {0x2100, 0, 0x4010},
         kZeroGolden},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DwImageBuilder b = good_builder();
        // The three groups are set before sealing, so every case passes the CRC and is decided by
        // its values.
        b.setWbLimits(c.limits).setWbGolden(c.golden).setWbUnit(c.unit).seal();
        WBData record;
        const auto lines = decode(apis.format_wbdata, b.image(), record);

        std::vector<Line> expectedLines = {crc_line(b.image(), DwBlockId::Wb)};
        for (const auto &l : value_lines(c.limits, c.golden, c.unit)) expectedLines.push_back(l);
        // Stays all zero for a refused case, which checks that no quotient or preset code is left
        // in the record.
        WBData expected{};
        if (c.refusal == nullptr) {
            expected.dataValid = 1;
            expected.presetCode = 3;
            // Divides float by float, because the record is compared exactly and a quotient taken
            // in double could round differently.
            expected.rOverG = q2_14(c.unit.rOverG) / q2_14(c.golden.rOverG);
            expected.bOverG = q2_14(c.unit.bOverG) / q2_14(c.golden.bOverG);
            expected.grOverGb = q2_14(c.unit.grOverGb) / q2_14(c.golden.grOverGb);
            expectedLines.push_back(
                info(kWb, format("eeprom AWB R/G %f, B/G %f, Gr/Gb %f", expected.rOverG,
                                 expected.bOverG, expected.grOverGb)));
        } else {
            expectedLines.push_back(error(kWb, c.refusal));
        }
        EXPECT_EQ(simplify(lines), expectedLines);
        EXPECT_TRUE(same_record(record, expected));
        // A zero golden value gives the same status as a value off limits; only the error line
        // tells them apart.
        EXPECT_EQ(status().wbStatus, c.refusal == nullptr ? OK : LIMIT_FAILURE);
    }
}

TEST_F(WhiteBalance, WorkedExampleAsPrinted) {
    WBData record;
    const auto lines = decode(apis.format_wbdata, good_image(), record);
    // Keeps the decoder's own lines and drops the CRC line, so the indices below start at the unit
    // values.
    const auto own = lines_from(lines, kWb);
    // Stops the test here if a line is absent, since the checks below index into the list.
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(own[0].message, "eeprom Unit   R/G 0.515625, B/G 0.599976, Gr/Gb 1.000977");
    EXPECT_EQ(own[1].message, "eeprom Golden R/G 0.500000, B/G 0.625000, Gr/Gb 1.000000");
    EXPECT_EQ(own[2].message,
              "eeprom Golden Limits R/G min: 0.050000, max: 0.050000, B/G min: 0.030000, "
              "max: 0.030000");
    EXPECT_EQ(own[3].message, "eeprom AWB R/G 1.031250, B/G 0.959961, Gr/Gb 1.000977");
    // The quotients are exact in a float, so plain equality works: 8448 / 8192 = 1.03125, 9830 /
    // 10240 = 983 / 1024, and 16400 / 16384 = 1025 / 1024.
    EXPECT_EQ(record.rOverG, 1.03125f);
    EXPECT_EQ(record.bOverG, 0.9599609375f);
    EXPECT_EQ(record.grOverGb, 1.0009765625f);
}

}  // namespace
}  // namespace zubcal::test::dw
