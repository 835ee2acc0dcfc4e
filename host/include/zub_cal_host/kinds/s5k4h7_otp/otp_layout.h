// The S5K4H7 OTP image as the host reads it: every page, CRC and field of
// the 6027-byte image as a named offset, pinned against each other and
// against the kinds table.
//
// The host's own statement of the layout, kept apart from the plug-in's map
// on purpose: a test that builds its image with the builder and decodes it
// with the plug-in checks two independent readings of the layout against
// each other. The checking code reads this header, never the builder.
//
// Layout in short (multi-byte values big-endian): three redundant information
// pages of 238 bytes from image byte 0, then three redundant lens-shading
// pages of 1771 bytes from image byte 714 (kOtpPageTables). The plug-in uses
// the first page of each kind whose page CRC holds and whose byte 0 is
// kOtpValidFlag, chosen once per load. Three CRCs protect a page (kOtpCrcs),
// each stored right behind the bytes it covers, high byte first. The five
// white-balance limit bytes 34-38 of an information page lie under no CRC.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Image offset of byte `offset` of page k of `kind`.
constexpr uint32_t otp_page_offset(OtpPageKind kind, size_t page, uint32_t offset = 0) {
    return otp_page_table(kind).offset(page) + offset;
}

}  // namespace zubcal
