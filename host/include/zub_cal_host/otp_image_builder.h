// Building S5K4H7 OTP images field by field.
//
// The host tooling's own statement of the 6027-byte OTP image, written apart
// from the plug-in so that a test built on it checks the plug-in instead of
// repeating it. The image holds three redundant information pages, then
// three redundant lens-shading pages; the plug-in uses the first page of
// each kind whose CRC holds and whose flag is kValidFlag. Multi-byte values
// are big-endian, and every CRC reference is the two bytes right behind the
// bytes it covers, high byte first, computed as CRC-16/UMTS (width 16, poly
// 0x8005, init 0, no reflection, xorout 0).
//
// Typical use (a test, a fuzz seed, `zubcal compose`):
//
//     zubcal::OtpImageBuilder b;
//     b.setInfoFlag(0, zubcal::otp::kValidFlag)
//         .setGoldenRatios(0, 0x2000, 0x2800, 0x4000)
//         .setUnitRatios(0, 0x2100, 0x2666, 0x4010)
//         .setLscFlag(0, zubcal::otp::kValidFlag)
//         .seal();
//     std::vector<uint8_t> image = b.bytes();
//
// Setters take a page index k (0 to 2) and throw std::out_of_range for any
// other index, and std::invalid_argument for a value that does not fit its
// field. Nothing is sealed implicitly: after changing a byte under a CRC call
// seal() again, or leave the CRC stale on purpose to build a broken page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zubcal {

namespace otp {

inline constexpr size_t kImageSize = 6027;
inline constexpr size_t kPageCount = 3;
// Page byte 0 of both kinds; any other value leaves the page unused.
inline constexpr size_t kFlag = 0;
inline constexpr uint8_t kValidFlag = 0x40;

// Where the pages of one kind lie in the image.
struct PageTable {
    size_t first;   // image offset of page 0
    size_t stride;  // page length; page k starts at first + stride * k
    constexpr size_t offset(size_t page) const { return first + stride * page; }
};

inline constexpr PageTable kInfoPages{0, 238};
inline constexpr PageTable kLscPages{714, 1771};

// Bytes of a page covered by one CRC, as page offsets, and the page offset
// of the two-byte reference right behind them.
struct CrcRange {
    size_t first;
    size_t length;
    constexpr size_t reference() const { return first + length; }
};

// The information page's CRC, tested by the page search.
inline constexpr CrcRange kInfoCrc{0, 31};
// The white-balance block's own CRC, tested on the chosen page only.
inline constexpr CrcRange kWbCrc{56, 57};
// The lens-shading page's CRC, tested by the page search.
inline constexpr CrcRange kLscCrc{0, 1769};

// Information page fields, as page offsets.
inline constexpr size_t kTableRevision = 1;
inline constexpr size_t kPartNumber = 4;  // eight characters
inline constexpr size_t kPartNumberLength = 8;
inline constexpr size_t kLensId = 13;
inline constexpr size_t kIntegrator = 14;  // two characters
inline constexpr size_t kFactoryId = 16;   // two characters
inline constexpr size_t kManufactureLine = 18;
inline constexpr size_t kManufactureDate = 19;  // year in the century, month, day
inline constexpr size_t kSerialNumber = 22;
inline constexpr size_t kSerialNumberLength = 8;
// Five bytes read as four overlapping big-endian 16-bit limits in
// thousandths: R/G min at 34-35, R/G max at 35-36, B/G min at 36-37, B/G max
// at 37-38. No CRC covers them.
inline constexpr size_t kWbLimitBytes = 34;
inline constexpr size_t kWbLimitByteCount = 5;
// Q2.14 ratios R/G, B/G, Gr/Gb, two bytes each, inside the white-balance CRC.
inline constexpr size_t kGoldenRatios = 65;
inline constexpr size_t kUnitRatios = 93;

// Lens-shading page: four channels of 221 big-endian 16-bit values.
inline constexpr size_t kLscChannels = 1;
inline constexpr size_t kLscChannelCount = 4;
inline constexpr size_t kLscEntries = 221;
inline constexpr size_t kLscChannelLength = 2 * kLscEntries;

static_assert(kInfoPages.offset(kPageCount) == kLscPages.first);
static_assert(kLscPages.offset(kPageCount) == kImageSize);
static_assert(kLscCrc.reference() + 2 == kLscPages.stride);
static_assert(kLscChannels + kLscChannelCount * kLscChannelLength == kLscCrc.reference());

// CRC-16/UMTS of `bytes`; check value over "123456789" 0xFEE8.
uint16_t crc16_umts(std::span<const uint8_t> bytes);

}  // namespace otp

class OtpImageBuilder {
  public:
    // An all-zero image: every CRC of zero bytes is 0, so each page's CRC
    // holds, but no page is flagged valid.
    OtpImageBuilder();
    // Starts from an existing image; throws std::invalid_argument unless it
    // has otp::kImageSize bytes.
    explicit OtpImageBuilder(std::span<const uint8_t> image);

    // A complete image that every decoder accepts: information page 0 and
    // lens-shading page 0 valid and sealed, pages 1 and 2 of both kinds left
    // zero (flag 0). Values: table revision 0x01, part number "4H7A0001",
    // lens 0x28, integrator "SU", factory "CN", line 3, date 24/5/17, serial
    // 01 23 45 67 89 ab cd ef, limit bytes 00 32 00 1e 00, golden ratios
    // 0x2000 0x2800 0x4000, unit ratios 0x2100 0x2666 0x4010, and channel c
    // entry e holding 1000c + e.
    static OtpImageBuilder example();

    // ---- Information page k.
    OtpImageBuilder &setInfoFlag(size_t page, uint8_t flag);
    OtpImageBuilder &setTableRevision(size_t page, uint8_t revision);
    // Up to eight characters; a shorter text is padded with NUL bytes.
    OtpImageBuilder &setPartNumber(size_t page, std::string_view characters);
    OtpImageBuilder &setLensId(size_t page, uint8_t id);
    OtpImageBuilder &setIntegrator(size_t page, char first, char second);
    OtpImageBuilder &setFactoryId(size_t page, char first, char second);
    OtpImageBuilder &setManufactureLine(size_t page, uint8_t line);
    OtpImageBuilder &setManufactureDate(size_t page, uint8_t year, uint8_t month, uint8_t day);
    OtpImageBuilder &setSerialNumber(size_t page, const std::array<uint8_t, 8> &serial);
    // The five limit bytes 34-38 as stored.
    OtpImageBuilder &setWbLimitBytes(size_t page, const std::array<uint8_t, 5> &bytes);
    // The four limits in thousandths. Their windows overlap, so the low byte
    // of each must equal the high byte of the next; throws
    // std::invalid_argument otherwise.
    OtpImageBuilder &setWbLimits(size_t page, uint16_t rOverGMin, uint16_t rOverGMax,
                                 uint16_t bOverGMin, uint16_t bOverGMax);
    // Q2.14 codes (0x4000 is 1.0).
    OtpImageBuilder &setGoldenRatios(size_t page, uint16_t rOverG, uint16_t bOverG,
                                     uint16_t grOverGb);
    OtpImageBuilder &setUnitRatios(size_t page, uint16_t rOverG, uint16_t bOverG,
                                   uint16_t grOverGb);

    // ---- Lens-shading page k.
    OtpImageBuilder &setLscFlag(size_t page, uint8_t flag);
    OtpImageBuilder &setLscValue(size_t page, size_t channel, size_t entry, uint16_t value);
    // Exactly otp::kLscEntries values, entry 0 first.
    OtpImageBuilder &setLscChannel(size_t page, size_t channel, std::span<const uint16_t> values);

    // ---- Raw bytes.
    // Throws std::out_of_range past the image.
    OtpImageBuilder &setByte(size_t offset, uint8_t value);
    OtpImageBuilder &setBe16(size_t offset, uint16_t value);
    const std::vector<uint8_t> &bytes() const { return image_; }

    // Writes every CRC reference from the bytes now in the image: the
    // information CRC and the white-balance CRC of all three information
    // pages, and the CRC of all three lens-shading pages.
    OtpImageBuilder &seal();

    // Image offset of page k's byte `offset`.
    static size_t infoOffset(size_t page, size_t offset = 0);
    static size_t lscOffset(size_t page, size_t offset = 0);

  private:
    std::vector<uint8_t> image_;
};

}  // namespace zubcal
