// Lens shading: four tables handed over in reversed entry order.
#include <gtest/gtest.h>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using LensShading = DwPlugin;

TEST_F(LensShading, ChannelsComeOutReversed) {
    // The good image holds 1000c + e in channel c, entry e.
    const std::vector<uint8_t> image = good_image();
    LSCData record;
    const auto lines = decode(apis.format_lsc, image, record);
    EXPECT_EQ(simplify(lines), std::vector<Line>{crc_line(image, DwBlockId::Lsc)});
    EXPECT_EQ(status().lsStatus, OK);

    LSCData expected{};
    expected.dataValid = 1;
    expected.presetCode = 3;
    expected.tableSize = 221;
    // Output index i takes entry 220 - i: in table 2, index 0 holds 2220 and index 220 holds 2000.
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 221; ++i) {
            expected.gainTables[k][i] = static_cast<float>(1000 * k + 220 - i);
        }
    }
    EXPECT_TRUE(same_record(record, expected));
}

TEST_F(LensShading, ValuesAreUnsignedAndTakenFromTheRightBytes) {
    DwImageBuilder b = good_builder();
    const auto put = [&](size_t at, uint8_t hi, uint8_t lo) {
        b.bytes()[at] = hi;
        b.bytes()[at + 1] = lo;
    };
    // A table takes 442 bytes. Table 0 starts at 2582, so its last entry lies at 2582 + 2 * 220 =
    // 3022 and comes out first; table 3 starts at 2582 + 3 * 442 = 3908.
    put(3022, 0x12, 0x34);  // table 0, entry 0
    put(2582, 0xFF, 0xFF);  // table 0, entry 220
    put(4348, 0x00, 0x00);  // table 3, entry 0
    put(3908, 0x80, 0x01);  // table 3, entry 220
    b.seal();
    LSCData record;
    decode(apis.format_lsc, b.image(), record);
    EXPECT_EQ(record.gainTables[0][0], 4660.0f);
    // Read as signed, this entry would come out as -1 and the 0x8001 one as a negative number.
    EXPECT_EQ(record.gainTables[0][220], 65535.0f);
    EXPECT_EQ(record.gainTables[3][0], 0.0f);
    EXPECT_EQ(record.gainTables[3][220], 32769.0f);
    // An entry left alone keeps its value, 1000 + 220.
    EXPECT_EQ(record.gainTables[1][0], 1220.0f);
}

TEST_F(LensShading, GoodThenBrokenLeavesAZeroRecord) {
    DwImageBuilder b = good_builder();
    LSCData record;
    decode(apis.format_lsc, b.image(), record);
    ASSERT_EQ(record.dataValid, 1);
    // Byte 3000 lies in table 0, and the old reference stays.
    b.bytes()[3000] ^= 0x01;
    GuardedImage broken(b.image());
    LogSilencer quiet;
    // Uses the record the first decode filled, so old gains would show if the clear were skipped.
    apis.format_lsc(broken.data(), broken.size(), &record);
    EXPECT_TRUE(all_zero(record));
    EXPECT_EQ(status().lsStatus, CRC_FAILURE);
}

}  // namespace
}  // namespace zubcal::test::dw
