// White balance from the chosen information page: the overlapping limit
// windows, the zero-golden guard, the page's own white-balance CRC, and a
// record of which only dataValid is cleared.
#include <array>

#include "otp_harness.h"

namespace otp_test {
namespace {

constexpr char kWb[] = "s5k4h7_otp_format_wbdata";

// Codes are fixed-point with 0x4000 as 1.0: 0x2100 is 8448, and 8448 / 16384 gives 0.515625. The
// largest code, 0xFFFF, prints as 3.999939, so 32 characters are ample.
std::string ratio_text(uint16_t code) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", code / 16384.0);
    return text;
}

// The prefix is compared exactly as logged, so the caller pads "Unit" with two spaces to the width
// of "Golden".
std::string ratios_line(const char *prefix, std::array<uint16_t, 3> codes) {
    return line('I', kWb,
                std::string(prefix) + " R/G " + ratio_text(codes[0]) + ", B/G " +
                    ratio_text(codes[1]) + ", Gr/Gb " + ratio_text(codes[2]));
}

// The factors are unit over golden: 0x2100 / 0x2000 is 1.03125. They are compared byte for byte,
// so a new passing case is simplest with quotients that a float holds exactly.
struct WbCase {
    const char *name;
    std::array<uint8_t, 5> limitBytes;  // page bytes 34-38
    std::array<uint16_t, 3> golden, unit;
    CalStatusCode status;
    const char *lastMessage;
    std::array<float, 3> factors;  // when OK
};

// Four big-endian 16-bit limits in thousandths start at successive bytes, so neighbours share a
// byte: 00 32, 32 00, 00 1E and 1E 00 read as 50, 12800, 30 and 7680. They are R/G min, R/G max,
// B/G min and B/G max, and changing one of the three inner bytes moves two limits.
constexpr std::array<uint8_t, 5> kOverlapping = {0x00, 0x32, 0x00, 0x1E, 0x00};
// R/G min 0, R/G max 0.05 (0x0032), B/G min 12.8 (0x3200), B/G max 0.03 (0x001E).
constexpr std::array<uint8_t, 5> kSmallRMax = {0x00, 0x00, 0x32, 0x00, 0x1E};
// R/G min 0.125 (0x007D); the rest large.
constexpr std::array<uint8_t, 5> kRMinEighth = {0x00, 0x7D, 0x00, 0x1E, 0x00};

constexpr char kOffLimits[] = "WB Calibration values are off limits";
constexpr char kZeroGolden[] =
    "goldenROverG or goldenBOverG or goldenGrOverGb are 0, risky of NaN.";

// The minimum is subtracted from the golden ratio and the maximum added to it. With kSmallRMax,
// golden R/G 0x2000 is 0.5 and the upper bound 0.55; unit 0x2334 is about 0.55005 and fails. With
// kRMinEighth the lower bound is 0.5 - 0.125 = 0.375, which is exactly 0x1800, so 0x17FF is the
// nearest code that fails. Limits are tested before the zero-golden guard, which is why the two
// cases with golden R/G zero, at units of about 0.04999 and 0.05005, end in different messages.
const WbCase kWbCases[] = {
    // 0.05, 12.8, 0.03, 7.68: R/G 0.45 to 13.3, B/G 0.595 to 8.305.
    {"OverlappingLimitsPass",
     kOverlapping,
     {0x2000, 0x2800, 0x4000},
     {0x2100, 0x2666, 0x4010},
     OK,
     "Factor R/G 1.031250, B/G 0.959961, Gr/Gb 1.000977",
     {1.03125f, 0.9599609375f, 1.0009765625f}},
    {"UnitRGWellAboveGoldenPasses",
     kOverlapping,
     {0x2000, 0x2800, 0x4000},
     {0x3000, 0x2666, 0x4010},
     OK,
     "Factor R/G 1.500000, B/G 0.959961, Gr/Gb 1.000977",
     {1.5f, 0.9599609375f, 1.0009765625f}},
    {"UnitRGBelowMin",
     kOverlapping,
     {0x2000, 0x2800, 0x4000},
     {0x1CCC, 0x2666, 0x4010},
     LIMIT_FAILURE,
     kOffLimits,
     {}},
    {"UnitBGBelowMin",
     kOverlapping,
     {0x2000, 0x2800, 0x4000},
     {0x2100, 0x2000, 0x4010},
     LIMIT_FAILURE,
     kOffLimits,
     {}},
    {"UnitRGAboveSmallMax",
     kSmallRMax,
     {0x2000, 0x2800, 0x4000},
     {0x2334, 0x2800, 0x4000},
     LIMIT_FAILURE,
     kOffLimits,
     {}},
    {"UnitBGAboveSmallMax",
     kSmallRMax,
     {0x2000, 0x2800, 0x4000},
     {0x2000, 0x2A00, 0x4000},
     LIMIT_FAILURE,
     kOffLimits,
     {}},
    {"LowerBoundIsInclusive",
     kRMinEighth,
     {0x2000, 0x2800, 0x4000},
     {0x1800, 0x2800, 0x4000},
     OK,
     "Factor R/G 0.750000, B/G 1.000000, Gr/Gb 1.000000",
     {0.75f, 1.0f, 1.0f}},
    {"JustBelowLowerBound",
     kRMinEighth,
     {0x2000, 0x2800, 0x4000},
     {0x17FF, 0x2800, 0x4000},
     LIMIT_FAILURE,
     kOffLimits,
     {}},
    {"UnitGrGbIsNotLimited",
     kSmallRMax,
     {0x2000, 0x2800, 0x4000},
     {0x2000, 0x2800, 0xFFFF},
     OK,
     "Factor R/G 1.000000, B/G 1.000000, Gr/Gb 3.999939",
     {1.0f, 1.0f, 0xFFFF / 16384.0f}},
    {"GoldenGrGbZero",
     kOverlapping,
     {0x2000, 0x2800, 0x0000},
     {0x2100, 0x2666, 0x4010},
     LIMIT_FAILURE,
     kZeroGolden,
     {}},
    // Golden R/G 0 passes the limits while unit R/G <= R/G max (0.05)...
    {"GoldenRGZeroWithinLimits",
     kSmallRMax,
     {0x0000, 0x2800, 0x4000},
     {0x0333, 0x2800, 0x4000},
     LIMIT_FAILURE,
     kZeroGolden,
     {}},
    // ...and fails them first when it is larger.
    {"GoldenRGZeroOffLimits",
     kSmallRMax,
     {0x0000, 0x2800, 0x4000},
     {0x0334, 0x2800, 0x4000},
     LIMIT_FAILURE,
     kOffLimits,
     {}},
};

class OtpWbData : public ::testing::TestWithParam<WbCase> {};

TEST_P(OtpWbData, DecodesTestsAndFills) {
    const WbCase &c = GetParam();
    OtpImageBuilder b = OtpImageBuilder::example();
    b.setWbGolden(0, {c.golden[0], c.golden[1], c.golden[2]})
        .setWbUnit(0, {c.unit[0], c.unit[1], c.unit[2]})
        .seal()
        // After sealing: no CRC covers the limits.
        .setWbLimitBytes(0, c.limitBytes);
    OtpPlugin p;
    const WBData before = filled<WBData>(0xAA);
    WBData out = before;
    const auto lines = p.wb(b.image(), &out);

    // The list is exact: both ratio lines are logged before the verdict, even when a limit or the
    // zero-golden guard then refuses the values.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         info_search_line(b.image(), 0), wb_crc_line(b.image(), 0),
                         ratios_line("Unit  ", c.unit), ratios_line("Golden", c.golden),
                         line(c.status == OK ? 'I' : 'E', kWb, c.lastMessage)}));
    EXPECT_EQ(p.status().wbStatus, c.status);
    // Starting from the old record and changing just the named fields lets the byte comparison
    // catch a write anywhere else. After a refusal the old factors and presetCode are still there.
    WBData expected = before;
    if (c.status == OK) {
        expected.dataValid = 1;
        expected.presetCode = 3;
        expected.rOverG = c.factors[0];
        expected.bOverG = c.factors[1];
        expected.grOverGb = c.factors[2];
    } else {
        expected.dataValid = 0;
    }
    EXPECT_EQ(bytes_of(out), bytes_of(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, OtpWbData, ::testing::ValuesIn(kWbCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The chosen page's white-balance CRC fails while page 1 would pass: no
// other page is tried.
TEST(OtpWbDataFailures, BadWhiteBalanceCrcOnTheChosenPage) {
    OtpImageBuilder b = OtpImageBuilder::example();
    // Page 1 is flagged and complete, with values that pass in the case table, so a fallback to it
    // would succeed and be noticed.
    b.setInfoFlag(1, kOtpValidFlag)
        .setWbLimitBytes(1, kOverlapping)
        .setWbGolden(1, {0x2000, 0x2800, 0x4000})
        .setWbUnit(1, {0x2100, 0x2666, 0x4010})
        .seal();
    // Flipped after sealing, so the stored CRC no longer fits. The page search still accepts page
    // 0; the failure comes from the later white-balance test, before a ratio is logged.
    b.bytes()[60] ^= 0x01;  // inside page 0's white-balance range, not its page CRC
    OtpPlugin p;
    WBData out = filled<WBData>(0xAA);
    EXPECT_EQ(p.wb(b.image(), &out),
              (std::vector<std::string>{info_search_line(b.image(), 0), wb_crc_line(b.image(), 0),
                                        line('E', kWb, "Invalid CRC")}));
    EXPECT_EQ(p.status().wbStatus, CRC_FAILURE);
    WBData expected = filled<WBData>(0xAA);
    expected.dataValid = 0;
    EXPECT_EQ(bytes_of(out), bytes_of(expected));
}

// dataValid is cleared on every path, after a success too; nothing else is.
TEST(OtpWbDataFailures, WrongSizeAndNoPageClearOnlyDataValid) {
    const std::vector<uint8_t> good = OtpImageBuilder::example().image();
    const std::vector<uint8_t> shortImage(good.begin(), good.end() - 1);
    OtpPlugin p;
    WBData out = filled<WBData>(0xAA);
    p.wb(good, &out);
    ASSERT_EQ(out.dataValid, 1);
    // Copied from the record after the success, so the factors decoded there must survive the
    // refused call. A reader has to go by dataValid, not by the factors.
    WBData expected = out;
    expected.dataValid = 0;
    EXPECT_EQ(p.wb(shortImage, &out), std::vector<std::string>{size_line(6026)});
    EXPECT_EQ(bytes_of(out), bytes_of(expected));
    EXPECT_EQ(p.status().wbStatus, UNKNOWN_FAILURE);

    OtpImageBuilder none = OtpImageBuilder::example();
    none.setInfoFlag(0, 0).seal();
    // The plug-in p has already settled on page 0 and would not search again, so the verdict on
    // this image needs a new load.
    OtpPlugin fresh;
    out = filled<WBData>(0xAA);
    out.dataValid = 1;
    const auto lines = fresh.wb(none.image(), &out);
    EXPECT_EQ(lines.back(), line('E', kWb, "All otp pages are invalid"));
    expected = filled<WBData>(0xAA);
    expected.dataValid = 0;
    EXPECT_EQ(bytes_of(out), bytes_of(expected));
    EXPECT_EQ(fresh.status().wbStatus, CRC_FAILURE);
}

}  // namespace
}  // namespace otp_test
