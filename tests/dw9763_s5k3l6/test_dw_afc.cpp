// Auto focus: the infinity and macro positions and the strict order test.
#include <gtest/gtest.h>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using AutoFocus = DwPlugin;

struct AfCase {
    const char *name;
    std::array<uint8_t, 4> bytes;  // image bytes 39-42
    CalStatusCode status;
    int infPos, macroPos;
};

TEST_F(AutoFocus, PositionsAndTheirOrder) {
    const std::vector<AfCase> cases = {
        {"worked example", {0x19, 0x80, 0x64, 0xC0}, OK, 102, 403},
        {"pairs swapped", {0x64, 0xC0, 0x19, 0x80}, LIMIT_FAILURE, 403, 102},
        {"equal positions", {0x19, 0x80, 0x19, 0xBF}, LIMIT_FAILURE, 102, 102},
        {"low six bits ignored", {0x19, 0xBF, 0x64, 0xFF}, OK, 102, 403},
        {"full travel", {0x00, 0x00, 0xFF, 0xC0}, OK, 0, 1023},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DwImageBuilder b = good_builder();
        std::copy(c.bytes.begin(), c.bytes.end(), b.bytes().begin() + 39);
        b.seal();

        AFData record;
        const auto lines = decode(apis.format_afc, b.image(), record);
        std::vector<Line> expectedLines = {
            crc_line(b.image(), DwBlockId::Af),
            info(kAfc, "af values: InfPos:" + std::to_string(c.infPos) +
                           ", MacroPos:" + std::to_string(c.macroPos))};
        // A refused case leaves this at zero, so the decoder must clear the 0xA5 fill and must not
        // leave the rejected positions in the record.
        AFData expected{};
        if (c.status == OK) {
            expected.dataValid = 1;
            expected.macroPos = static_cast<uint16_t>(c.macroPos);
            expected.infPos = static_cast<uint16_t>(c.infPos);
            expected.presetValue1 = 0.35f;
            expected.presetValue2 = -0.3f;
        } else {
            expectedLines.push_back(
                error(kAfc, "Invalid values: macroPos:" + std::to_string(c.macroPos) +
                                ", InfPos:" + std::to_string(c.infPos)));
        }
        EXPECT_EQ(simplify(lines), expectedLines);
        EXPECT_TRUE(same_record(record, expected));
        // One plug-in serves all the cases, so an OK after a LIMIT_FAILURE also shows that the
        // status word is rewritten by each decode.
        EXPECT_EQ(status().afStatus, c.status);
    }
}

TEST_F(AutoFocus, RecordBytesOfTheWorkedExample) {
    AFData record;
    decode(apis.format_afc, good_image(), record);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
    // dataValid 1, macro 403 (0x0193) at byte 4, infinity 102 (0x0066) at 6,
    // 0.35f (0x3EB33333) at 132 and -0.3f (0xBE99999A) at 136, little endian.
    const std::vector<std::pair<size_t, std::vector<uint8_t>>> fields = {
        {0, {1, 0, 0, 0}},
        {4, {0x93, 0x01, 0x66, 0x00}},
        {132, {0x33, 0x33, 0xB3, 0x3E, 0x9A, 0x99, 0x99, 0xBE}},
    };
    // Bytes outside the listed fields are expected to be zero, for example 8 to 131. Fixed offsets
    // also catch a change in the layout of AFData, which comparing two structs would miss.
    std::vector<uint8_t> expected(sizeof record, 0);
    for (const auto &[at, value] : fields) {
        std::copy(value.begin(), value.end(), expected.begin() + at);
    }
    EXPECT_TRUE(same_bytes(bytes, expected.data(), sizeof record));
}

}  // namespace
}  // namespace zubcal::test::dw
