/*
 * Assembles an OTP image in memory, field by field, starting from zeros or from a copy of an
 * existing image. The setters turn a page and a field into an image offset through infoOffset or
 * lscOffset, write the bytes, and return the builder so that calls can be chained. None of them
 * touches a checksum: seal() computes the CRCs from the bytes as they are then, so it has to
 * follow the last write. Bad pages, offsets and lengths end in exceptions.
 */
#include "zub_cal_host/otp_image_builder.h"

#include <algorithm>
#include <boost/crc.hpp>
#include <stdexcept>
#include <string>

namespace zubcal {

namespace otp {

// Polynomial 0x8005, start value 0, no final inversion and no bit reflection; changing any of
// these template arguments changes every reference that seal() writes. With a start value of 0, a
// range of zeros has the CRC 0, so sealing an untouched page leaves its references zero.
uint16_t crc16_umts(std::span<const uint8_t> bytes) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

}  // namespace otp

namespace {

// Pages count from 0. The range in the message is literal text and has to be changed together with
// kPageCount.
void check_page(size_t page) {
    if (page >= otp::kPageCount) {
        throw std::out_of_range("OTP page " + std::to_string(page) + " does not exist (0 to 2)");
    }
}

}  // namespace

OtpImageBuilder::OtpImageBuilder() : image_(otp::kImageSize, 0) {}

// The bytes are copied, so the caller's buffer may go away afterwards. Only the length is checked
// here; the CRCs in the image stay as they came until seal() is called.
OtpImageBuilder::OtpImageBuilder(std::span<const uint8_t> image)
    : image_(image.begin(), image.end()) {
    if (image_.size() != otp::kImageSize) {
        throw std::invalid_argument("an OTP image has " + std::to_string(otp::kImageSize) +
                                    " bytes, not " + std::to_string(image_.size()));
    }
}

// Fills page 0 only; the other pages stay zero but are sealed too. The result is copied out of the
// local builder, because seal() returns a reference to it.
OtpImageBuilder OtpImageBuilder::example() {
    OtpImageBuilder b;
    b.setInfoFlag(0, otp::kValidFlag)
        .setTableRevision(0, 0x01)
        .setPartNumber(0, "4H7A0001")
        .setLensId(0, 0x28)
        .setIntegrator(0, 'S', 'U')
        .setFactoryId(0, 'C', 'N')
        .setManufactureLine(0, 3)
        .setManufactureDate(0, 24, 5, 17)
        .setSerialNumber(0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef})
        .setWbLimitBytes(0, {0x00, 0x32, 0x00, 0x1e, 0x00})
        .setGoldenRatios(0, 0x2000, 0x2800, 0x4000)
        .setUnitRatios(0, 0x2100, 0x2666, 0x4010)
        .setLscFlag(0, otp::kValidFlag);
    for (size_t c = 0; c < otp::kLscChannelCount; ++c) {
        for (size_t e = 0; e < otp::kLscEntries; ++e) {
            // Each value tells where it belongs, as a channel has fewer than 1000 entries: channel
            // 2, entry 5 holds 2005. A swapped channel or a shifted entry shows at once.
            b.setLscValue(0, c, e, static_cast<uint16_t>(1000 * c + e));
        }
    }
    return b.seal();
}

// Turns an offset within an information page into one within the image. Only the given offset is
// checked against the page length, so for a longer field the layout constants must leave room for
// the bytes after it.
size_t OtpImageBuilder::infoOffset(size_t page, size_t offset) {
    check_page(page);
    if (offset >= otp::kInfoPages.stride) {
        throw std::out_of_range("information pages have " + std::to_string(otp::kInfoPages.stride) +
                                " bytes");
    }
    return otp::kInfoPages.offset(page) + offset;
}

size_t OtpImageBuilder::lscOffset(size_t page, size_t offset) {
    check_page(page);
    if (offset >= otp::kLscPages.stride) {
        throw std::out_of_range("lens-shading pages have " + std::to_string(otp::kLscPages.stride) +
                                " bytes");
    }
    return otp::kLscPages.offset(page) + offset;
}

// An offset past the end throws std::out_of_range from at().
OtpImageBuilder &OtpImageBuilder::setByte(size_t offset, uint8_t value) {
    image_.at(offset) = value;
    return *this;
}

// High byte first: 0x2666 is stored as 26 66. The check looks at the second byte, so a value that
// would start on the last byte of the image is refused before anything is written.
OtpImageBuilder &OtpImageBuilder::setBe16(size_t offset, uint16_t value) {
    if (offset + 1 >= image_.size()) {
        throw std::out_of_range("a 16-bit value at " + std::to_string(offset) +
                                " runs past the image");
    }
    image_[offset] = static_cast<uint8_t>(value >> 8);
    image_[offset + 1] = static_cast<uint8_t>(value);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setInfoFlag(size_t page, uint8_t flag) {
    return setByte(infoOffset(page, otp::kFlag), flag);
}

OtpImageBuilder &OtpImageBuilder::setTableRevision(size_t page, uint8_t revision) {
    return setByte(infoOffset(page, otp::kTableRevision), revision);
}

// A shorter text is filled up with zero bytes, which also clears the tail of a longer part number
// set before: three characters leave five zeros. A longer text is refused rather than cut.
OtpImageBuilder &OtpImageBuilder::setPartNumber(size_t page, std::string_view characters) {
    if (characters.size() > otp::kPartNumberLength) {
        throw std::invalid_argument("a part number has at most eight characters");
    }
    const size_t at = infoOffset(page, otp::kPartNumber);
    for (size_t i = 0; i < otp::kPartNumberLength; ++i) {
        image_[at + i] = i < characters.size() ? static_cast<uint8_t>(characters[i]) : 0;
    }
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setLensId(size_t page, uint8_t id) {
    return setByte(infoOffset(page, otp::kLensId), id);
}

OtpImageBuilder &OtpImageBuilder::setIntegrator(size_t page, char first, char second) {
    const size_t at = infoOffset(page, otp::kIntegrator);
    image_[at] = static_cast<uint8_t>(first);
    image_[at + 1] = static_cast<uint8_t>(second);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setFactoryId(size_t page, char first, char second) {
    const size_t at = infoOffset(page, otp::kFactoryId);
    image_[at] = static_cast<uint8_t>(first);
    image_[at + 1] = static_cast<uint8_t>(second);
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setManufactureLine(size_t page, uint8_t line) {
    return setByte(infoOffset(page, otp::kManufactureLine), line);
}

// The three bytes are stored as given, year first, with no conversion; the caller supplies values
// that fit the format, such as 24, 5, 17.
OtpImageBuilder &OtpImageBuilder::setManufactureDate(size_t page, uint8_t year, uint8_t month,
                                                     uint8_t day) {
    const size_t at = infoOffset(page, otp::kManufactureDate);
    image_[at] = year;
    image_[at + 1] = month;
    image_[at + 2] = day;
    return *this;
}

OtpImageBuilder &OtpImageBuilder::setSerialNumber(size_t page,
                                                  const std::array<uint8_t, 8> &serial) {
    const size_t at = infoOffset(page, otp::kSerialNumber);
    std::copy(serial.begin(), serial.end(), image_.begin() + static_cast<ptrdiff_t>(at));
    return *this;
}

// Writes the raw bytes without the overlap check that setWbLimits makes, so byte patterns can be
// set directly.
OtpImageBuilder &OtpImageBuilder::setWbLimitBytes(size_t page,
                                                  const std::array<uint8_t, 5> &bytes) {
    const size_t at = infoOffset(page, otp::kWbLimitBytes);
    std::copy(bytes.begin(), bytes.end(), image_.begin() + static_cast<ptrdiff_t>(at));
    return *this;
}

// Packs four 16-bit limits into five bytes: limit i takes bytes i and i + 1, sharing one byte with
// each neighbour. The bytes 00 32 00 1e 00 therefore read as 0x0032, 0x3200, 0x001e and 0x1e00.
// Limits that disagree on a shared byte can't be stored and are refused before any write.
OtpImageBuilder &OtpImageBuilder::setWbLimits(size_t page, uint16_t rOverGMin, uint16_t rOverGMax,
                                              uint16_t bOverGMin, uint16_t bOverGMax) {
    const std::array<uint16_t, 4> limits{rOverGMin, rOverGMax, bOverGMin, bOverGMax};
    for (size_t i = 0; i + 1 < limits.size(); ++i) {
        if ((limits[i] & 0xFF) != (limits[i + 1] >> 8)) {
            throw std::invalid_argument(
                "overlapping white-balance limits: the low byte of each must be the high byte "
                "of the next");
        }
    }
    // rOverGMax needs no byte of its own: its high byte is the low byte of rOverGMin, and its low
    // byte is the high byte of bOverGMin.
    return setWbLimitBytes(page,
                           {static_cast<uint8_t>(rOverGMin >> 8), static_cast<uint8_t>(rOverGMin),
                            static_cast<uint8_t>(bOverGMin >> 8), static_cast<uint8_t>(bOverGMin),
                            static_cast<uint8_t>(bOverGMax)});
}

// Three big-endian values back to back, at 0, 2 and 4 bytes from the start of the field.
OtpImageBuilder &OtpImageBuilder::setGoldenRatios(size_t page, uint16_t rOverG, uint16_t bOverG,
                                                  uint16_t grOverGb) {
    const size_t at = infoOffset(page, otp::kGoldenRatios);
    return setBe16(at, rOverG).setBe16(at + 2, bOverG).setBe16(at + 4, grOverGb);
}

OtpImageBuilder &OtpImageBuilder::setUnitRatios(size_t page, uint16_t rOverG, uint16_t bOverG,
                                                uint16_t grOverGb) {
    const size_t at = infoOffset(page, otp::kUnitRatios);
    return setBe16(at, rOverG).setBe16(at + 2, bOverG).setBe16(at + 4, grOverGb);
}

OtpImageBuilder &OtpImageBuilder::setLscFlag(size_t page, uint8_t flag) {
    return setByte(lscOffset(page, otp::kFlag), flag);
}

OtpImageBuilder &OtpImageBuilder::setLscValue(size_t page, size_t channel, size_t entry,
                                              uint16_t value) {
    // Both indexes are checked here because lscOffset sees only their sum: an entry past the end
    // of one channel could still lie inside the page and overwrite the next channel.
    if (channel >= otp::kLscChannelCount || entry >= otp::kLscEntries) {
        throw std::out_of_range("lens-shading channel " + std::to_string(channel) + " entry " +
                                std::to_string(entry) + " does not exist");
    }
    return setBe16(
        lscOffset(page, otp::kLscChannels + otp::kLscChannelLength * channel + 2 * entry), value);
}

// The length is checked before the first write, and a wrong page or channel throws on the first
// value, so a refused call leaves the image unchanged.
OtpImageBuilder &OtpImageBuilder::setLscChannel(size_t page, size_t channel,
                                                std::span<const uint16_t> values) {
    if (values.size() != otp::kLscEntries) {
        throw std::invalid_argument("a lens-shading channel has 221 values, not " +
                                    std::to_string(values.size()));
    }
    for (size_t e = 0; e < values.size(); ++e) {
        setLscValue(page, channel, e, values[e]);
    }
    return *this;
}

// Recomputes the three CRCs of every page, whether it was written to or not. A setter called
// afterwards can leave a reference that no longer matches, until seal() runs again.
OtpImageBuilder &OtpImageBuilder::seal() {
    auto sealRange = [this](size_t pageStart, const otp::CrcRange &range) {
        // The range and its reference both count from the start of the page. The span looks into
        // image_ itself; the CRC is complete before setBe16 stores it, and that write never
        // resizes the vector.
        const auto covered =
            std::span<const uint8_t>(image_).subspan(pageStart + range.first, range.length);
        setBe16(pageStart + range.reference(), otp::crc16_umts(covered));
    };
    for (size_t k = 0; k < otp::kPageCount; ++k) {
        sealRange(otp::kInfoPages.offset(k), otp::kInfoCrc);
        sealRange(otp::kInfoPages.offset(k), otp::kWbCrc);
        sealRange(otp::kLscPages.offset(k), otp::kLscCrc);
    }
    return *this;
}

}  // namespace zubcal
