// The host's OTP image builder, checked against absolute image offsets
// written out here, so that a slip in its page table cannot hide behind the
// tests that use it.
#include <gtest/gtest.h>
#include <zub_cal_host/core/crc16.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <array>
#include <span>
#include <stdexcept>
#include <vector>

namespace zubcal {
namespace {

// High byte first: 0x12, 0x34 gives 0x1234. The caller must keep at + 1 inside the image.
uint16_t stored_be16(const std::vector<uint8_t> &image, size_t at) {
    return static_cast<uint16_t>(image[at] << 8 | image[at + 1]);
}

uint16_t umts_over(const std::vector<uint8_t> &image, size_t first, size_t length) {
    return zubcal::crc16_umts(std::span(image).subspan(first, length));
}

// An information page is 238 bytes, a lens-shading page 1771: 1769 covered bytes (a flag and 4 *
// 221 two-byte entries) and the reference.
struct SealCase {
    size_t first, length;  // covered image bytes; the reference follows
};

// Information CRCs at 238k, white-balance CRCs at 238k + 56, lens-shading
// CRCs at 714 + 1771k.
const SealCase kSealed[] = {
    {0, 31},   {238, 31},   {476, 31},    {56, 57},     {294, 57},
    {532, 57}, {714, 1769}, {2485, 1769}, {4256, 1769},
};

TEST(OtpImageBuilder, SealWritesEveryReference) {
    OtpImageBuilder b;
    // The pattern also fills the places of the references, so seal() has to overwrite them. It
    // repeats after 256 bytes, which divides neither page size, so pages differ and a CRC taken
    // over the wrong one shows.
    for (size_t i = 0; i < kOtpImageBytes; ++i) b.bytes()[i] = static_cast<uint8_t>(i * 7 + 3);
    b.seal();
    const std::vector<uint8_t> &image = b.image();
    for (const SealCase &c : kSealed) {
        SCOPED_TRACE("block at " + std::to_string(c.first));
        EXPECT_EQ(stored_be16(image, c.first + c.length), umts_over(image, c.first, c.length));
    }
    EXPECT_EQ(image.size(), 6027u);
}

// Page 2 is the last of each sort, so a wrong page size shifts these offsets. It starts at 2 * 238
// = 476 for information and 714 + 2 * 1771 = 4256 for lens shading.
TEST(OtpImageBuilder, FieldsLandAtTheirImageOffsets) {
    const std::array<uint8_t, 8> serial = {1, 2, 3, 4, 5, 6, 7, 8};
    OtpImageBuilder b;
    b.setInfoFlag(2, 0x40)
        .setTableRevision(2, 0x11)
        .setPartNumber(2, "AB")
        .setLensId(2, 0x28)
        .setIntegrator(2, "HO")
        .setSerialNumber(2, serial)
        .setWbGolden(2, {0x1234, 0x5678, 0x9abc})
        .setWbUnit(2, {0x0102, 0x0304, 0x0506})
        .setLscFlag(2, 0x40)
        .setLscEntry(2, 3, 220, 0xBEEF);
    const std::vector<uint8_t> &image = b.image();
    EXPECT_EQ(image[476], 0x40);
    EXPECT_EQ(image[477], 0x11);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 480, image.begin() + 488),
              (std::vector<uint8_t>{'A', 'B', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(image[489], 0x28);
    EXPECT_EQ(image[490], 'H');
    EXPECT_EQ(image[498], 1);
    EXPECT_EQ(image[505], 8);
    EXPECT_EQ(stored_be16(image, 476 + 65), 0x1234);
    EXPECT_EQ(stored_be16(image, 476 + 69), 0x9abc);
    EXPECT_EQ(stored_be16(image, 476 + 93), 0x0102);
    EXPECT_EQ(image[4256], 0x40);
    // Channel 3, entry 220 is the last one: 4256 + 1 for the flag + 2 * (3 * 221 + 220) = 6023,
    // just before the closing reference.
    EXPECT_EQ(stored_be16(image, 6023), 0xBEEF);
}

TEST(OtpImageBuilder, OverlappingLimitsMustAgree) {
    OtpImageBuilder b;
    b.setWbLimits(1, {0x0032, 0x3200, 0x001E, 0x1E00});
    EXPECT_EQ(std::vector<uint8_t>(b.image().begin() + 272, b.image().begin() + 277),
              (std::vector<uint8_t>{0x00, 0x32, 0x00, 0x1E, 0x00}));
    // The shared byte 273 would have to be 0x32 as the low byte of the minimum and 0x00 as the
    // high byte of the maximum.
    EXPECT_THROW(b.setWbLimits(1, {0x0032, 0x0032, 0x001E, 0x1E00}), std::invalid_argument);
}

// Each index is the first one past its range: 3 pages, 4 channels, 221 entries. Bad indexes throw
// out_of_range, bad lengths invalid_argument; 6026 bytes is one short of an image.
TEST(OtpImageBuilder, RefusesWhatDoesNotExist) {
    OtpImageBuilder b;
    EXPECT_THROW(b.setInfoFlag(3, 0x40), std::out_of_range);
    EXPECT_THROW(b.setLscEntry(0, 4, 0, 1), std::out_of_range);
    EXPECT_THROW(b.setLscEntry(0, 0, 221, 1), std::out_of_range);
    EXPECT_THROW(b.setPartNumber(0, "123456789"), std::invalid_argument);
    EXPECT_THROW(b.setIntegrator(0, "S"), std::invalid_argument);
    const std::vector<uint8_t> shortImage(6026);
    EXPECT_THROW(OtpImageBuilder{shortImage}, std::invalid_argument);
}

}  // namespace
}  // namespace zubcal
