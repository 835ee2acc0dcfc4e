// Building S5K4H7 OTP images field by field.
//
// The good image of the kind and every field of otp_layout.h as a setter.
// References are computed here as CRC-16/UMTS (width 16, poly 0x8005, init 0,
// no reflection, xorout 0).
//
// Typical use (a test, a fuzz seed, `zubcal compose`):
//
//     zubcal::OtpImageBuilder b = zubcal::OtpImageBuilder::example();
//     b.setInfoFlag(0, 0x00).setInfoFlag(1, zubcal::kOtpValidFlag).setLensId(1, 0x28).seal();
//     const std::vector<uint8_t> &image = b.image();
#pragma once

#include <zub_cal_host/kinds/s5k4h7_otp/otp_layout.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zubcal {

// Q2.14 codes of one module's R/G, B/G and Gr/Gb (0x4000 is 1.0).
struct OtpWbCodes {
    uint16_t rOverG = 0;
    uint16_t bOverG = 0;
    uint16_t grOverGb = 0;
};

// The four white-balance limits in thousandths. Stored in five bytes, so the
// low byte of each must equal the high byte of the next.
struct OtpWbLimits {
    uint16_t rOverGMin = 0;
    uint16_t rOverGMax = 0;
    uint16_t bOverGMin = 0;
    uint16_t bOverGMax = 0;
};

// A 6027-byte image, all zero until set (every CRC over zero bytes is 0, so
// an all-zero image passes every CRC but flags no page valid). Setters take
// a page index 0-2 and write the field's bytes and nothing else (no CRC
// reference), return *this for chaining and throw std::out_of_range for a
// page, channel or entry that does not exist and std::invalid_argument for a
// value the field cannot hold. seal() writes the references last.
class OtpImageBuilder {
  public:
    OtpImageBuilder();
    // Starts from an existing image; throws std::invalid_argument unless it
    // has kOtpImageBytes bytes.
    explicit OtpImageBuilder(std::span<const uint8_t> image);

    // A sealed image that every decoder accepts: information page 0 and
    // lens-shading page 0 flagged valid, pages 1 and 2 of both kinds zero.
    // Page 0 holds table revision 0x01, part number "4H7A0001", lens 0x28,
    // integrator "SU", factory "CN", line 3, date 24/5/17, serial
    // 01 23 45 67 89 ab cd ef, limit bytes 00 32 00 1e 00 (R/G 0.05 to 12.8,
    // B/G 0.03 to 7.68), golden 0x2000 0x2800 0x4000, unit 0x2100 0x2666
    // 0x4010; lens-shading channel c entry e holds 1000c + e.
    static OtpImageBuilder example();

    // Information page k.
    OtpImageBuilder &setInfoFlag(size_t page, uint8_t flag);           // byte 0
    OtpImageBuilder &setTableRevision(size_t page, uint8_t revision);  // byte 1
    // Bytes 4-11: up to eight characters, the rest filled with 0 bytes. The
    // text may hold 0 bytes of its own.
    OtpImageBuilder &setPartNumber(size_t page, std::string_view chars);
    OtpImageBuilder &setLensId(size_t page, uint8_t id);  // byte 13
    // Bytes 14-15 and 16-17: exactly two characters each.
    OtpImageBuilder &setIntegrator(size_t page, std::string_view twoChars);
    OtpImageBuilder &setFactoryId(size_t page, std::string_view twoChars);
    OtpImageBuilder &setManufactureLine(size_t page, uint8_t line);  // byte 18
    // Bytes 19-21: year within the century, month, day.
    OtpImageBuilder &setManufactureDate(size_t page, uint8_t year, uint8_t month, uint8_t day);
    OtpImageBuilder &setSerialNumber(size_t page,
                                     std::span<const uint8_t, kOtpSerialLength> serial);  // 22-29
    // Bytes 34-38 as stored.
    OtpImageBuilder &setWbLimitBytes(size_t page, std::span<const uint8_t, kOtpWbLimitBytes> bytes);
    // The same from the four limits; throws std::invalid_argument when their
    // shared bytes disagree.
    OtpImageBuilder &setWbLimits(size_t page, const OtpWbLimits &limits);
    OtpImageBuilder &setWbGolden(size_t page, const OtpWbCodes &codes);  // bytes 65-70
    OtpImageBuilder &setWbUnit(size_t page, const OtpWbCodes &codes);    // bytes 93-98

    // Lens-shading page k: channel 0-3, entry 0-220, in stored order.
    OtpImageBuilder &setLscFlag(size_t page, uint8_t flag);  // byte 0
    OtpImageBuilder &setLscEntry(size_t page, size_t channel, size_t entry, uint16_t value);
    OtpImageBuilder &setLscChannel(size_t page, size_t channel,
                                   std::span<const uint16_t, kOtpLscEntries> values);

    // Writes every CRC-16/UMTS reference: for each page k the information
    // and white-balance CRCs of information page k and the CRC of
    // lens-shading page k.
    OtpImageBuilder &seal();
    OtpImageBuilder &sealBlock(OtpCrcId id, size_t page);

    // CRC-16/UMTS of a block's current bytes, and the reference it holds.
    uint16_t blockCrc(OtpCrcId id, size_t page) const;
    uint16_t storedReference(OtpCrcId id, size_t page) const;

    // Image offset of byte `offset` of page k of `kind`.
    static uint32_t pageOffset(OtpPageKind kind, size_t page, uint32_t offset = 0);

    // Raw access, for bytes no setter names and for breaking things on purpose.
    std::span<uint8_t> bytes() { return image_; }
    std::span<const uint8_t> bytes() const { return image_; }
    const std::vector<uint8_t> &image() const { return image_; }

  private:
    void putBe16(size_t offset, uint16_t value);
    uint16_t getBe16(size_t offset) const;
    void putBytes(size_t offset, std::span<const uint8_t> bytes);
    void putChars(size_t offset, size_t width, std::string_view chars, bool exact);
    void putCodes(size_t offset, const OtpWbCodes &codes);

    std::vector<uint8_t> image_;
};

}  // namespace zubcal
