// Building S5K4H7 OTP images field by field.
//
// The host's own statement of the 6027-byte image layout, kept apart from the
// plug-in's map on purpose: a test that builds its image with this class and
// decodes it with the plug-in checks two independent readings of the layout
// against each other.
//
// Layout in short (multi-byte values big-endian): three redundant information
// pages of 238 bytes from image byte 0, then three redundant lens-shading
// pages of 1771 bytes from image byte 714 (kOtpPageTables). The plug-in uses
// the first page of each kind whose page CRC holds and whose byte 0 is
// kOtpValidFlag, chosen once per load. Three CRCs protect a page (kOtpCrcs),
// each computed as CRC-16/UMTS (width 16, poly 0x8005, init 0, no reflection,
// xorout 0) and stored right behind the bytes it covers, high byte first.
// The five white-balance limit bytes 34-38 of an information page lie under
// no CRC.
//
// Typical use (a test, a fuzz seed, `zubcal compose`):
//
//     zubcal::OtpImageBuilder b = zubcal::OtpImageBuilder::example();
//     b.setInfoFlag(0, 0x00).setInfoFlag(1, zubcal::kOtpValidFlag).setLensId(1, 0x28).seal();
//     const std::vector<uint8_t> &image = b.image();
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zubcal {

inline constexpr uint32_t kOtpImageBytes = 6027;
static_assert(kOtpImageBytes == plugin_info(PluginKind::S5k4h7Otp).imageSize);
inline constexpr size_t kOtpPageCount = 3;
// Page byte 0 of both kinds; any other value leaves the page unused.
inline constexpr size_t kOtpFlagOffset = 0;
inline constexpr uint8_t kOtpValidFlag = 0x40;

enum class OtpPageKind { Info, Lsc };

// Where the pages of one kind lie.
struct OtpPageTable {
    OtpPageKind kind;
    std::string_view name;  // "info", "lsc"
    uint32_t first;         // image offset of page 0
    uint32_t stride;        // page length; page k starts at first + stride * k
    constexpr uint32_t offset(size_t page) const {
        return first + stride * static_cast<uint32_t>(page);
    }
};

inline constexpr std::array<OtpPageTable, 2> kOtpPageTables{{
    {OtpPageKind::Info, "info", 0, 238},
    {OtpPageKind::Lsc, "lsc", 714, 1771},
}};

inline constexpr const OtpPageTable &otp_page_table(OtpPageKind kind) {
    return kOtpPageTables[static_cast<size_t>(kind)];
}

// The CRCs of a page, offsets counted from the page's byte 0.
enum class OtpCrcId {
    Info,  // information page bytes 0-30: decides the page choice
    Wb,    // information page bytes 56-112: tested on the chosen page only
    Lsc,   // lens-shading page bytes 0-1768: decides the page choice
};

struct OtpCrcInfo {
    OtpCrcId id;
    std::string_view name;  // "info", "wb", "lsc"
    OtpPageKind page;       // the kind of page it lies in
    uint32_t first;         // first covered page byte
    uint32_t length;        // bytes covered
    uint32_t reference;     // page byte of the reference's high byte, first + length
};

inline constexpr std::array<OtpCrcInfo, 3> kOtpCrcs{{
    {OtpCrcId::Info, "info", OtpPageKind::Info, 0, 31, 31},
    {OtpCrcId::Wb, "wb", OtpPageKind::Info, 56, 57, 113},
    {OtpCrcId::Lsc, "lsc", OtpPageKind::Lsc, 0, 1769, 1769},
}};

inline constexpr const OtpCrcInfo &otp_crc_info(OtpCrcId id) {
    return kOtpCrcs[static_cast<size_t>(id)];
}

// Information-page fields, as page offsets.
inline constexpr uint32_t kOtpTableRevisionOffset = 1;
inline constexpr uint32_t kOtpPartNumberOffset = 4;
inline constexpr uint32_t kOtpLensIdOffset = 13;
inline constexpr uint32_t kOtpIntegratorOffset = 14;
inline constexpr uint32_t kOtpFactoryIdOffset = 16;
inline constexpr uint32_t kOtpManufactureLineOffset = 18;
inline constexpr uint32_t kOtpManufactureDateOffset = 19;  // year in the century, month, day
inline constexpr uint32_t kOtpSerialOffset = 22;
// Five bytes read as four overlapping 16-bit limits in thousandths: R/G min
// at 34-35, R/G max at 35-36, B/G min at 36-37, B/G max at 37-38.
inline constexpr uint32_t kOtpWbLimitsOffset = 34;
// Q2.14 R/G, B/G and Gr/Gb, two bytes each.
inline constexpr uint32_t kOtpWbGoldenOffset = 65;
inline constexpr uint32_t kOtpWbUnitOffset = 93;
// Lens-shading page: four channels of 221 values from page byte 1.
inline constexpr uint32_t kOtpLscTablesOffset = 1;

// Sizes the layout fixes.
inline constexpr size_t kOtpPartNumberLength = 8;
inline constexpr size_t kOtpSerialLength = 8;
inline constexpr size_t kOtpWbLimitBytes = 5;
inline constexpr size_t kOtpLscChannels = 4;
inline constexpr size_t kOtpLscEntries = 221;

static_assert(otp_page_table(OtpPageKind::Info).offset(kOtpPageCount) ==
              otp_page_table(OtpPageKind::Lsc).first);
static_assert(otp_page_table(OtpPageKind::Lsc).offset(kOtpPageCount) == kOtpImageBytes);
static_assert(kOtpLscTablesOffset + kOtpLscChannels * kOtpLscEntries * 2 ==
              otp_crc_info(OtpCrcId::Lsc).reference);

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
