/*
 * Holds one OTP image as a byte vector of fixed size and lets callers fill, read and seal it by
 * page and field. Each setter turns its page number and page-relative offset into an image offset
 * through pageOffset, which throws for a page or offset that does not exist, and returns the
 * builder so that calls can be chained. Sixteen-bit values are stored high byte first. No setter
 * recomputes a CRC, so seal or sealBlock has to follow the last change to the bytes a CRC covers;
 * storedReference and blockCrc give the two values to compare.
 */
#include "zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "zub_cal_host/core/crc16.h"
#include "zub_cal_host/kinds/s5k4h7_otp/otp_ops.h"

namespace zubcal {

OtpImageBuilder::OtpImageBuilder() : image_(kOtpImageBytes, 0) {}

// Works on a copy, so the caller's bytes are never changed. The size check here is what lets later
// code use layout offsets without asking for the image's length.
OtpImageBuilder::OtpImageBuilder(std::span<const uint8_t> image)
    : image_(image.begin(), image.end()) {
    if (image_.size() != kOtpImageBytes) {
        throw std::invalid_argument("an OTP image has " + std::to_string(kOtpImageBytes) +
                                    " bytes, not " + std::to_string(image_.size()));
    }
}

// Fills only page 0 of each kind. The other pages stay zero apart from what seal writes into them.
OtpImageBuilder OtpImageBuilder::example() {
    static constexpr uint8_t kSerial[kOtpSerialLength] = {0x01, 0x23, 0x45, 0x67,
                                                          0x89, 0xab, 0xcd, 0xef};
    // Read as overlapping pairs, these five bytes are the limits 0x0032, 0x3200, 0x001E and
    // 0x1E00, the form setWbLimits explains.
    static constexpr uint8_t kLimits[kOtpWbLimitBytes] = {0x00, 0x32, 0x00, 0x1e, 0x00};
    OtpImageBuilder b;
    b.setInfoFlag(0, kOtpValidFlag)
        .setTableRevision(0, 0x01)
        .setPartNumber(0, "4H7A0001")
        .setLensId(0, 0x28)
        .setIntegrator(0, "SU")
        .setFactoryId(0, "CN")
        .setManufactureLine(0, 3)
        .setManufactureDate(0, 24, 5, 17)
        .setSerialNumber(0, kSerial)
        .setWbLimitBytes(0, kLimits)
        .setWbGolden(0, {0x2000, 0x2800, 0x4000})
        .setWbUnit(0, {0x2100, 0x2666, 0x4010})
        .setLscFlag(0, kOtpValidFlag);
    for (size_t c = 0; c < kOtpLscChannels; ++c) {
        for (size_t e = 0; e < kOtpLscEntries; ++e) {
            // The value tells where it belongs: channel 1, entry 2 holds 1002, so swapped channels
            // or shifted entries show up.
            b.setLscEntry(0, c, e, static_cast<uint16_t>(1000 * c + e));
        }
    }
    return b.seal();
}

// Takes an offset within the page and returns one within the image. Only that one byte is held to
// the page; whether a wider field also ends within it depends on the layout constants.
uint32_t OtpImageBuilder::pageOffset(OtpPageKind kind, size_t page, uint32_t offset) {
    const OtpPageTable &table = otp_page_table(kind);
    if (page >= kOtpPageCount) {
        throw std::out_of_range("OTP " + std::string(table.name) + " page " + std::to_string(page) +
                                " does not exist (0 to 2)");
    }
    if (offset >= table.stride) {
        throw std::out_of_range("OTP " + std::string(table.name) + " pages have " +
                                std::to_string(table.stride) + " bytes");
    }
    return table.offset(page) + offset;
}

void OtpImageBuilder::putBe16(size_t offset, uint16_t value) {
    // Checking the second byte before writing the first means that a put past the end leaves the
    // image unchanged.
    image_.at(offset + 1);  // throws past the image
    image_[offset] = static_cast<uint8_t>(value >> 8);
    image_[offset + 1] = static_cast<uint8_t>(value);
}

uint16_t OtpImageBuilder::getBe16(size_t offset) const {
    return static_cast<uint16_t>(image_.at(offset) << 8 | image_.at(offset + 1));
}

void OtpImageBuilder::putBytes(size_t offset, std::span<const uint8_t> bytes) {
    // Checks the last byte first, so that nothing is written unless all of it fits. The span must
    // not be empty, or this would look at the byte before the offset; the setters here pass arrays
    // of fixed, nonzero length.
    image_.at(offset + bytes.size() - 1);
    std::copy(bytes.begin(), bytes.end(), image_.begin() + static_cast<ptrdiff_t>(offset));
}

// With exact set, the text must fill the field; otherwise it may be shorter. In a field two wide,
// "S" is refused when exact and stored as 0x53, 0x00 when not.
void OtpImageBuilder::putChars(size_t offset, size_t width, std::string_view chars, bool exact) {
    if (exact ? chars.size() != width : chars.size() > width) {
        throw std::invalid_argument("\"" + std::string(chars) + "\" does not fit a field of " +
                                    std::to_string(width) + " characters");
    }
    // Runs over the whole field, not just the text, so the zeros also clear what a longer earlier
    // value left behind.
    for (size_t i = 0; i < width; ++i) {
        image_.at(offset + i) = i < chars.size() ? static_cast<uint8_t>(chars[i]) : 0;
    }
}

// The three codes take six bytes in a row, in the order written here.
void OtpImageBuilder::putCodes(size_t offset, const OtpWbCodes &codes) {
    putBe16(offset, codes.rOverG);
    putBe16(offset + 2, codes.bOverG);
    putBe16(offset + 4, codes.grOverGb);
}

OtpImageBuilder &OtpImageBuilder::setInfoFlag(size_t page, uint8_t flag) {
    image_[pageOffset(OtpPageKind::Info, page, kOtpFlagOffset)] = flag;
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setTableRevision(size_t page, uint8_t revision) {
    image_[pageOffset(OtpPageKind::Info, page, kOtpTableRevisionOffset)] = revision;
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setPartNumber(size_t page, std::string_view chars) {
    putChars(pageOffset(OtpPageKind::Info, page, kOtpPartNumberOffset), kOtpPartNumberLength, chars,
             false);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setLensId(size_t page, uint8_t id) {
    image_[pageOffset(OtpPageKind::Info, page, kOtpLensIdOffset)] = id;
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setIntegrator(size_t page, std::string_view twoChars) {
    putChars(pageOffset(OtpPageKind::Info, page, kOtpIntegratorOffset), 2, twoChars, true);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setFactoryId(size_t page, std::string_view twoChars) {
    putChars(pageOffset(OtpPageKind::Info, page, kOtpFactoryIdOffset), 2, twoChars, true);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setManufactureLine(size_t page, uint8_t line) {
    image_[pageOffset(OtpPageKind::Info, page, kOtpManufactureLineOffset)] = line;
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setManufactureDate(size_t page, uint8_t year, uint8_t month,
                                                     uint8_t day) {
    const uint8_t date[] = {year, month, day};
    putBytes(pageOffset(OtpPageKind::Info, page, kOtpManufactureDateOffset), date);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setSerialNumber(
    size_t page, std::span<const uint8_t, kOtpSerialLength> serial) {
    putBytes(pageOffset(OtpPageKind::Info, page, kOtpSerialOffset), serial);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setWbLimitBytes(
    size_t page, std::span<const uint8_t, kOtpWbLimitBytes> bytes) {
    putBytes(pageOffset(OtpPageKind::Info, page, kOtpWbLimitsOffset), bytes);
    return *this;
}

// Packs four sixteen-bit limits into five bytes by letting each limit's low byte serve as the high
// byte of the next. For example 0x0032, 0x3200, 0x001E, 0x1E00 becomes 00 32 00 1E 00. Limits that
// cannot share bytes this way are refused with an exception before the image is touched.
OtpImageBuilder &OtpImageBuilder::setWbLimits(size_t page, const OtpWbLimits &limits) {
    const uint16_t windows[] = {limits.rOverGMin, limits.rOverGMax, limits.bOverGMin,
                                limits.bOverGMax};
    for (size_t i = 0; i + 1 < std::size(windows); ++i) {
        // Compares the three neighbouring pairs. 0x0032 may be followed by 0x3200, as both have
        // 0x32 in the shared place, but not by 0x3300.
        if ((windows[i] & 0xFF) != windows[i + 1] >> 8) {
            throw std::invalid_argument(
                "white-balance limits overlap: the low byte of each must be the high byte of "
                "the next");
        }
    }
    // rOverGMax needs no byte of its own: its high byte is the low byte of rOverGMin and its low
    // byte the high byte of bOverGMin. Only the last limit adds a byte.
    const uint8_t bytes[kOtpWbLimitBytes] = {
        static_cast<uint8_t>(limits.rOverGMin >> 8), static_cast<uint8_t>(limits.rOverGMin),
        static_cast<uint8_t>(limits.bOverGMin >> 8), static_cast<uint8_t>(limits.bOverGMin),
        static_cast<uint8_t>(limits.bOverGMax)};
    return setWbLimitBytes(page, bytes);
}

OtpImageBuilder &OtpImageBuilder::setWbGolden(size_t page, const OtpWbCodes &codes) {
    putCodes(pageOffset(OtpPageKind::Info, page, kOtpWbGoldenOffset), codes);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setWbUnit(size_t page, const OtpWbCodes &codes) {
    putCodes(pageOffset(OtpPageKind::Info, page, kOtpWbUnitOffset), codes);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setLscFlag(size_t page, uint8_t flag) {
    image_[pageOffset(OtpPageKind::Lsc, page, kOtpFlagOffset)] = flag;
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setLscEntry(size_t page, size_t channel, size_t entry,
                                              uint16_t value) {
    // pageOffset alone would not catch a bad index: an entry one past the end of a channel would
    // land on the first entry of the next one.
    if (channel >= kOtpLscChannels || entry >= kOtpLscEntries) {
        throw std::out_of_range("lens-shading channel " + std::to_string(channel) + " entry " +
                                std::to_string(entry) + " does not exist");
    }
    // The tables lie one channel after another with two bytes an entry, so channel 1, entry 0 sits
    // 2 * kOtpLscEntries bytes after the start of the tables.
    const auto within =
        static_cast<uint32_t>(kOtpLscTablesOffset + 2 * (kOtpLscEntries * channel + entry));
    putBe16(pageOffset(OtpPageKind::Lsc, page, within), value);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setLscChannel(size_t page, size_t channel,
                                                std::span<const uint16_t, kOtpLscEntries> values) {
    // A channel or page that does not exist throws on the first entry, before anything is written.
    for (size_t e = 0; e < values.size(); ++e) {
        setLscEntry(page, channel, e, values[e]);
    }
    return *this;
}

// Computes the CRC from the bytes as they are now and stores nothing, so it can be held against
// storedReference to see whether a block is still sealed.
uint16_t OtpImageBuilder::blockCrc(OtpCrcId id, size_t page) const {
    const OtpCrcInfo &crc = otp_crc_info(id);
    const uint32_t first = pageOffset(crc.page, page, crc.first);
    return crc16_umts(std::span(image_).subspan(first, crc.length));
}

uint16_t OtpImageBuilder::storedReference(OtpCrcId id, size_t page) const {
    const OtpCrcInfo &crc = otp_crc_info(id);
    return getBe16(pageOffset(crc.page, page, crc.reference));
}

OtpImageBuilder &OtpImageBuilder::sealBlock(OtpCrcId id, size_t page) {
    const OtpCrcInfo &crc = otp_crc_info(id);
    putBe16(pageOffset(crc.page, page, crc.reference), blockCrc(id, page));
    return *this;
}

// Seals every page, whether or not its flag marks it valid. CRC-16/UMTS starts from zero and has
// no final XOR, so a block of zeros gets the reference 0x0000 and an untouched page stays all
// zero.
OtpImageBuilder &OtpImageBuilder::seal() {
    for (size_t page = 0; page < kOtpPageCount; ++page) {
        // Blocks are sealed in the order of kOtpCrcs. Should a block ever cover another block's
        // reference, it would have to come after that one.
        for (const OtpCrcInfo &crc : kOtpCrcs) {
            sealBlock(crc.id, page);
        }
    }
    return *this;
}

}  // namespace zubcal

namespace zubcal::kinds::s5k4h7_otp {

std::vector<uint8_t> good_image() { return OtpImageBuilder::example().image(); }

}  // namespace zubcal::kinds::s5k4h7_otp
