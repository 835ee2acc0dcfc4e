// The CRCs the images are sealed and checked with, and the hexadecimal forms
// every output writes them in.
#include <gtest/gtest.h>
#include <zub_cal_host/core/big_endian.h>
#include <zub_cal_host/core/crc16.h>
#include <zub_cal_host/core/hex_text.h>

#include <string>
#include <string_view>
#include <vector>

namespace zubcal {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Crc16, CatalogueCheckValuesAndLeadingZeros) {
    std::vector<uint8_t> block = bytes_of("123456789");
    EXPECT_EQ(crc16_umts(block), 0xFEE8);
    EXPECT_EQ(crc16_arc(block), 0xBB3D);
    // Both start from 0: zero bytes ahead of a block leave them as they are,
    // which is what lets a test put the digits at the end of a real block.
    block.insert(block.begin(), 40, 0);
    EXPECT_EQ(crc16_umts(block), 0xFEE8);
    EXPECT_EQ(crc16_arc(block), 0xBB3D);
    EXPECT_EQ(crc16_umts({}), 0);
}

TEST(HexText, NumbersAndBytesAsTheOutputsWriteThem) {
    struct Case {
        uint32_t value;
        int digits;
        std::string_view text;
    };
    for (const Case &c : {Case{0x0d73, 4, "0x0d73"}, Case{0xFEE8, 4, "0xfee8"},
                          Case{0x1, 2, "0x01"}, Case{0x1FEE8, 4, "0x1fee8"}}) {
        EXPECT_EQ(hex_number(c.value, c.digits), c.text) << c.text;
    }
    const std::vector<uint8_t> bytes{0x01, 0xAB, 0x00, 0xFF};
    EXPECT_EQ(hex_digits(bytes), "01ab00ff");
    EXPECT_EQ(hex_digits({}), "");
    EXPECT_EQ(be16(bytes, 1), 0xAB00);
}

}  // namespace
}  // namespace zubcal
