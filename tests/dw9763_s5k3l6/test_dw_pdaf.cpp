// PDAF: header lines, the size bounds, and maps taken wherever the layout
// puts them, inside the image only.
#include <gtest/gtest.h>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using Pdaf = DwPlugin;

// High byte first, as the image stores its words. There is no bounds check: at + 1 must lie inside
// the image.
uint16_t be16(const std::vector<uint8_t> &image, size_t at) {
    return static_cast<uint16_t>((image[at] << 8) | image[at + 1]);
}

// The good image's PDAF blocks with other map sizes. Entries are written
// wherever they fall inside the image; a map that runs past its block
// overwrites the bytes behind it, and the DCC header is set again after the
// gain maps so that it holds the sizes asked for. Sealed last, so a map
// entry that lands on a reference holds the CRC.
std::vector<uint8_t> pdaf_image(uint16_t width, uint16_t height, uint16_t dccWidth,
                                uint16_t dccHeight) {
    DwImageBuilder b = good_builder();
    b.setGainMapSize(width, height);
    // Widened before multiplying, since a product of two 16-bit sizes can exceed the range of int.
    const size_t n = size_t{width} * height;
    // The second condition does not depend on j, so both maps are written whole or not at all.
    // They fit up to n = 247: 13x19 ends before byte 4361 + 988 = 5349, while 25x10 would need
    // 5361.
    for (size_t j = 0; j < n && 4361 + 4 * n <= 5351; ++j) {
        b.setGainMapEntry(DwGainMap::Left, j, static_cast<uint16_t>(0x4000 + j));
        b.setGainMapEntry(DwGainMap::Right, j, static_cast<uint16_t>(0x5000 + j));
    }
    // A 25x9 map ends before byte 4361 + 900 = 5261 and so has overwritten the DCC header at 5247
    // to 5252.
    b.setDccFactor(0x0203).setDccMapSize(dccWidth, dccHeight);
    const size_t m = size_t{dccWidth} * dccHeight;
    // Again all or nothing, with room for 49 entries: 7x7 ends exactly at 5351, 5x10 would need
    // 5353.
    for (size_t j = 0; j < m && 5253 + 2 * m <= 5351; ++j) {
        b.setDccMapEntry(j, static_cast<uint16_t>(0x6000 + j));
    }
    // For a 7x7 DCC map the last entry lies on bytes 5349 and 5350, the block's own reference, so
    // sealing replaces the value written above.
    return b.seal().image();
}

// The record the layout gives for `image`, read with the image's own offsets.
PDAFData expected_record(const std::vector<uint8_t> &image, bool accepted) {
    PDAFData r{};
    // The header fields are reported even for a refused image; only the maps and dataValid stay
    // zero.
    r.version = be16(image, 4355);
    r.mapWidth = be16(image, 4357);
    r.mapHeight = be16(image, 4359);
    r.dccFactor = be16(image, 5247);
    r.dccWidth = be16(image, 5249);
    r.dccHeight = be16(image, 5251);
    if (accepted) {
        // The right map follows the left one directly, so its place depends on n: for 17x13, n =
        // 221 and it starts at 4361 + 442 = 4803.
        const size_t n = size_t{r.mapWidth} * r.mapHeight;
        for (size_t j = 0; j < n; ++j) {
            r.leftGainMap[j] = be16(image, 4361 + 2 * j);
            r.rightGainMap[j] = be16(image, 4361 + 2 * n + 2 * j);
        }
        for (size_t j = 0; j < size_t{r.dccWidth} * r.dccHeight; ++j) {
            r.dccMap[j] = be16(image, 5253 + 2 * j);
        }
        r.dataValid = 1;
    }
    return r;
}

std::string dims(int a, int b) { return std::to_string(a) + "x" + std::to_string(b); }

struct PdafCase {
    const char *name;
    uint16_t width, height, dccWidth, dccHeight;
    bool accepted;
};

TEST_F(Pdaf, MapSizesAndBounds) {
    // Each side of the gain map has its own limit, 25 and 19, so 1000x0 is refused although it has
    // no entries. The DCC map is judged by its product, so 0x1000 is accepted. The product 65536
    // would become 0 in 16 bits and must not pass that way.
    const std::vector<PdafCase> cases = {
        {"17x13 and 8x6 fill their blocks", 17, 13, 8, 6, true},
        {"4x3", 4, 3, 8, 6, true},
        {"25x9 runs into the DCC block", 25, 9, 1, 1, true},
        {"13x19 ends at byte 5348", 13, 19, 2, 2, true},
        {"7x7 DCC ends on its own reference", 17, 13, 7, 7, true},
        {"0x0 maps, 0x1000 DCC", 0, 0, 0, 1000, true},
        {"width 26", 26, 1, 8, 6, false},
        {"height 20", 1, 20, 8, 6, false},
        {"DCC 201x1", 17, 13, 201, 1, false},
        {"DCC 15x14", 17, 13, 15, 14, false},
        {"DCC 256x256 (product 65536)", 17, 13, 256, 256, false},
        {"width 1000, height 0", 1000, 0, 8, 6, false},
        // Within the record bounds but past the end of the image.
        {"25x19 gain maps", 25, 19, 1, 1, false},
        {"16x16 gain maps", 16, 16, 1, 1, false},
        {"25x10 gain maps", 25, 10, 1, 1, false},
        {"DCC 5x10", 17, 13, 5, 10, false},
        {"DCC 200x1", 17, 13, 200, 1, false},
        {"DCC 10x20", 17, 13, 10, 20, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = pdaf_image(c.width, c.height, c.dccWidth, c.dccHeight);
        for (const Guard guard : {Guard::After, Guard::Before}) {
            PDAFData record;
            const auto lines = decode(apis.format_pdaf, image, record, guard);
            // Reads the expected maps from the finished image, because overlapping maps and
            // sealing may have replaced entries written earlier.
            const PDAFData expected = expected_record(image, c.accepted);
            // Both CRC tests pass in every case, so a refusal comes from the sizes alone and
            // follows the header lines. Version 258 is 0x0102.
            std::vector<Line> expectedLines = {
                crc_line(image, DwBlockId::PdafGain), crc_line(image, DwBlockId::PdafDcc),
                info(kPdaf,
                     "[pdaf mode] DCC cal mode: 0x1; Gain cal mode: 0x2; "
                     "pdaf orientation: 0x3"),
                info(kPdaf,
                     "pdaf version: 258, map wxh=" + dims(expected.mapWidth, expected.mapHeight) +
                         ", dcc wxh=" + dims(expected.dccWidth, expected.dccHeight) +
                         " factor =" + std::to_string(expected.dccFactor))};
            if (!c.accepted) {
                expectedLines.push_back(error(kPdaf, "Invalid gain map/dcc " +
                                                         dims(c.width, c.height) + ", " +
                                                         dims(c.dccWidth, c.dccHeight)));
            }
            EXPECT_EQ(simplify(lines), expectedLines);
            EXPECT_TRUE(same_record(record, expected));
            // The expected record comes from the image, so these two lines check that the image
            // really holds the sizes of the case.
            EXPECT_EQ(expected.mapWidth, c.width);
            EXPECT_EQ(expected.dccHeight, c.dccHeight);
            EXPECT_EQ(status().pdafStatus, c.accepted ? OK : UNKNOWN_FAILURE);
        }
    }
}

TEST_F(Pdaf, GoodImageMapsComeFromTheirBytes) {
    const std::vector<uint8_t> image = good_image();
    PDAFData record;
    decode(apis.format_pdaf, image, record);
    ASSERT_EQ(record.dataValid, 1);
    EXPECT_EQ(record.version, 0x0102);
    EXPECT_EQ(record.leftGainMap[0], 0x1000);
    // Entry 220 of the left map lies at 4361 + 440 = 4801, and the right map begins at the next
    // word.
    EXPECT_EQ(record.leftGainMap[220], be16(image, 4801));
    EXPECT_EQ(record.rightGainMap[0], be16(image, 4803));
    EXPECT_EQ(record.rightGainMap[220], be16(image, 5243));
    // Compares with the value the good image is built from, so a wrong offset shared by test and
    // decoder would show.
    EXPECT_EQ(record.rightGainMap[220], 0x2000 + 220);
    EXPECT_EQ(record.dccMap[0], be16(image, 5253));
    EXPECT_EQ(record.dccMap[47], be16(image, 5347));
    EXPECT_EQ(record.dccMap[47], 0x3000 + 47);
    EXPECT_EQ(record.dccFactor, 0x0203);
}

TEST_F(Pdaf, SmallMapLeavesTheRestOfTheRecordZero) {
    const std::vector<uint8_t> image = pdaf_image(4, 3, 8, 6);
    PDAFData record;
    decode(apis.format_pdaf, image, record);
    ASSERT_EQ(record.dataValid, 1);
    // With n = 12 the left map ends with the word at 4361 + 22 = 4383 and the right map starts at
    // 4385, straight after it.
    EXPECT_EQ(record.leftGainMap[11], be16(image, 4383));
    EXPECT_EQ(record.rightGainMap[0], be16(image, 4385));
    EXPECT_EQ(record.rightGainMap[11], be16(image, 4407));
    const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
    // The record keeps room for 25 * 19 = 475 entries, or 950 bytes, per map. Twelve entries fill
    // 24 bytes, so the left map's rest is bytes 34 to 959 and the right map's 984 to 1909.
    for (size_t i = 34; i <= 959; ++i) ASSERT_EQ(bytes[i], 0) << i;
    for (size_t i = 984; i <= 1909; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace
}  // namespace zubcal::test::dw
