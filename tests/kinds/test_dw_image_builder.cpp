// The image builder itself: where seal() puts the references, and the values
// its setters refuse. Its field offsets are checked by every decoder test.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>

#include <stdexcept>

namespace zubcal {
namespace {

TEST(DwImageBuilder, SealWritesEachReferenceHighByteFirst) {
    DwImageBuilder b;
    // Leading zero bytes leave a CRC with initial value 0 unchanged, so the
    // nine digits at the end of a block give the catalogue check value.
    const std::string_view digits = "123456789";
    for (const auto &block : kDwBlocks) {
        std::copy(digits.begin(), digits.end(),
                  b.bytes().begin() + block.first + block.length - digits.size());
    }
    b.seal();
    for (const auto &block : kDwBlocks) {
        SCOPED_TRACE(block.name);
        EXPECT_EQ(block.reference, block.first + block.length);
        EXPECT_EQ(b.bytes()[block.reference], 0xFE);
        EXPECT_EQ(b.bytes()[block.reference + 1], 0xE8);
        EXPECT_EQ(b.storedReference(block.id), 0xFEE8);
        EXPECT_EQ(b.blockCrc(block.id), 0xFEE8);
    }
    EXPECT_EQ(kDwBlocks.back().reference + 2, kDwImageBytes);
}

TEST(DwImageBuilder, AutoFocusKeepsTheLowSixBits) {
    DwImageBuilder b;
    b.bytes()[40] = 0x3F;
    b.bytes()[42] = 0x15;
    b.setAfInfinity(102).setAfMacro(403);
    EXPECT_EQ(b.bytes()[39], 0x19);
    EXPECT_EQ(b.bytes()[40], 0xBF);
    EXPECT_EQ(b.bytes()[41], 0x64);
    EXPECT_EQ(b.bytes()[42], 0xD5);
}

TEST(DwImageBuilder, RefusesWhatTheLayoutCannotHold) {
    DwImageBuilder b;
    EXPECT_THROW(b.setAfInfinity(1024), std::out_of_range);
    EXPECT_THROW(b.setPartNumber("123456789"), std::invalid_argument);
    EXPECT_THROW(b.setIntegrator("S"), std::invalid_argument);
    EXPECT_THROW(b.setFactoryId("ABC"), std::invalid_argument);
    EXPECT_THROW(b.setLscEntry(4, 0, 1), std::out_of_range);
    EXPECT_THROW(b.setLscEntry(0, 221, 1), std::out_of_range);
    b.setGainMapSize(2, 2);
    EXPECT_THROW(b.setGainMapEntry(DwGainMap::Left, 4, 1), std::out_of_range);
    const std::vector<uint16_t> three(3);
    EXPECT_THROW(b.setGainMaps(three, three), std::invalid_argument);
    b.setGainMapSize(25, 19);                                    // fits the record, not the image
    EXPECT_NO_THROW(b.setGainMapEntry(DwGainMap::Right, 0, 1));  // byte 5311
    EXPECT_THROW(b.setGainMapEntry(DwGainMap::Right, 20, 1), std::out_of_range);
    b.setDccMapSize(7, 8);
    EXPECT_NO_THROW(b.setDccMapEntry(48, 1));
    EXPECT_THROW(b.setDccMapEntry(49, 1), std::out_of_range);
    const std::vector<uint8_t> shortImage(5350);
    EXPECT_THROW(DwImageBuilder{shortImage}, std::invalid_argument);
}

}  // namespace
}  // namespace zubcal
