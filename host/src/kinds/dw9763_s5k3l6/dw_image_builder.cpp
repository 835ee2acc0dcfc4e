/*
 * Builds a DW9763/S5K3L6 EEPROM image as a byte vector and decodes fields back out of it. Setters
 * write straight into image_, 16-bit values with the high byte first, and return the builder for
 * chaining; getters decode the current bytes, including those changed through bytes(). A map's
 * size has to be set before its entries, because the entry setters read width and height from the
 * image to check indices and find positions. Field setters leave the block references alone, so
 * seal or sealBlock comes after the last change to a block. The example image follows this order.
 */
#include "zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "zub_cal_host/core/crc16.h"
#include "zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h"

namespace zubcal {
namespace {

// Accepts 0 to count - 1, so a count of 0 refuses every index. For a 17x13 map, 220 is the last
// valid index and 221 throws.
void check_index(size_t index, size_t count, const char *what) {
    if (index >= count) {
        throw std::out_of_range(std::string(what) + " " + std::to_string(index) +
                                " is out of range (" + std::to_string(count) + ")");
    }
}

}  // namespace

DwImageBuilder::DwImageBuilder() : image_(kDwImageBytes, 0) {}

// Copies the bytes, so later edits do not reach the caller's image. Any length other than
// kDwImageBytes is refused, because many methods index image_ at fixed offsets with the unchecked
// operator[].
DwImageBuilder::DwImageBuilder(std::span<const uint8_t> image)
    : image_(image.begin(), image.end()) {
    if (image_.size() != kDwImageBytes) {
        throw std::invalid_argument("an EEPROM image has " + std::to_string(kDwImageBytes) +
                                    " bytes, not " + std::to_string(image_.size()));
    }
}

// Fills the fields with known values that mostly vary with position, so a misplaced table entry
// can be recognised by its value.
DwImageBuilder DwImageBuilder::example() {
    DwImageBuilder b;
    std::array<uint8_t, kDwSerialLength> serial{};
    for (size_t i = 0; i < serial.size(); ++i) {
        serial[i] = static_cast<uint8_t>(0xA0 + i);
    }
    b.setTableRevision(0x11)
        .setPartNumber("3L6A0001")
        .setActuatorId(0x30)
        .setLensId(0x42)
        .setIntegrator("SU")
        .setFactoryId("CN")
        .setManufactureLine(7)
        .setManufactureDate(24, 6, 15)
        .setSerialNumber(serial);
    b.setAfInfinity(102).setAfMacro(403);
    b.setWbLimits({50, 50, 30, 30})
        .setWbGolden({0x2000, 0x2800, 0x4000})
        .setWbUnit({0x2100, 0x2666, 0x4010});
    for (size_t c = 0; c < kDwLscChannels; ++c) {
        for (size_t e = 0; e < kDwLscEntries; ++e) {
            // Channel 2, entry 5 holds 2005, for example, which tells both indices apart as long
            // as a channel has no more than 1000 entries.
            b.setLscEntry(c, e, static_cast<uint16_t>(1000 * c + e));
        }
    }
    constexpr uint16_t kWidth = 17, kHeight = 13, kDccWidth = 8, kDccHeight = 6;
    // The gain-map size has to be in place before the loop: with the zero size of a fresh image,
    // setGainMapEntry would refuse index 0.
    b.setPdafModes(1, 2, 3).setPdafVersion(0x0102).setGainMapSize(kWidth, kHeight);
    for (size_t j = 0; j < size_t{kWidth} * kHeight; ++j) {
        // The index runs to 220, so the left map holds 0x1000 to 0x10DC and the right one 0x2000
        // to 0x20DC; the two ranges never meet.
        b.setGainMapEntry(DwGainMap::Left, j, static_cast<uint16_t>(0x1000 + j));
        b.setGainMapEntry(DwGainMap::Right, j, static_cast<uint16_t>(0x2000 + j));
    }
    b.setDccFactor(0x0203).setDccMapSize(kDccWidth, kDccHeight);
    for (size_t j = 0; j < size_t{kDccWidth} * kDccHeight; ++j) {
        b.setDccMapEntry(j, static_cast<uint16_t>(0x3000 + j));
    }
    // Sealing comes last so the CRCs cover all the values above. seal returns a reference, so the
    // returned builder is a copy of b.
    return b.seal();
}

// Stores the high byte first, 0x1234 as 0x12, 0x34. at() throws std::out_of_range when an offset
// lies outside the image.
void DwImageBuilder::putBe16(size_t offset, uint16_t value) {
    image_.at(offset) = static_cast<uint8_t>(value >> 8);
    image_.at(offset + 1) = static_cast<uint8_t>(value);
}

uint16_t DwImageBuilder::getBe16(size_t offset) const {
    return static_cast<uint16_t>((image_.at(offset) << 8) | image_.at(offset + 1));
}

// Checks the length before writing, so a refused string changes nothing. With exact set, the
// string must fill the width; otherwise a shorter one is allowed and padded.
void DwImageBuilder::putChars(size_t offset, size_t width, std::string_view chars, bool exact) {
    if (chars.size() > width || (exact && chars.size() != width)) {
        throw std::invalid_argument("\"" + std::string(chars) + "\" does not fill " +
                                    std::to_string(width) + " characters");
    }
    for (size_t i = 0; i < width; ++i) {
        // The zeros after a short string also clear what a longer earlier value left there.
        image_[offset + i] = i < chars.size() ? static_cast<uint8_t>(chars[i]) : 0;
    }
}

// Spreads a 10-bit position over two bytes: the upper eight bits fill the first, the lower two
// become the top bits of the second. 102 is stored as 0x19 and 0x80, 403 as 0x64 and 0xC0, given
// that the second byte's other bits are zero.
void DwImageBuilder::putAfPosition(size_t offset, uint16_t position) {
    if (position > kDwAfPositionMax) {
        throw std::out_of_range("an auto-focus position has 10 bits: " + std::to_string(position));
    }
    image_[offset] = static_cast<uint8_t>(position >> 2);
    // The low six bits of the second byte are not part of the position and are kept as they were.
    image_[offset + 1] =
        static_cast<uint8_t>(((position & 0x3) << 6) | (image_[offset + 1] & 0x3F));
}

DwImageBuilder &DwImageBuilder::setTableRevision(uint8_t revision) {
    image_[kDwTableRevisionOffset] = revision;
    return *this;
}

DwImageBuilder &DwImageBuilder::setPartNumber(std::string_view chars) {
    putChars(kDwPartNumberOffset, kDwPartNumberLength, chars, false);
    return *this;
}

DwImageBuilder &DwImageBuilder::setActuatorId(uint8_t id) {
    image_[kDwActuatorIdOffset] = id;
    return *this;
}

DwImageBuilder &DwImageBuilder::setLensId(uint8_t id) {
    image_[kDwLensIdOffset] = id;
    return *this;
}

DwImageBuilder &DwImageBuilder::setIntegrator(std::string_view twoChars) {
    putChars(kDwIntegratorOffset, 2, twoChars, true);
    return *this;
}

DwImageBuilder &DwImageBuilder::setFactoryId(std::string_view twoChars) {
    putChars(kDwFactoryIdOffset, 2, twoChars, true);
    return *this;
}

DwImageBuilder &DwImageBuilder::setManufactureLine(uint8_t line) {
    image_[kDwManufactureLineOffset] = line;
    return *this;
}

DwImageBuilder &DwImageBuilder::setManufactureDate(uint8_t year, uint8_t month, uint8_t day) {
    image_[kDwManufactureDateOffset] = year;
    image_[kDwManufactureDateOffset + 1] = month;
    image_[kDwManufactureDateOffset + 2] = day;
    return *this;
}

// The span's extent fixes the length at kDwSerialLength, so the copy needs no check of its own.
DwImageBuilder &DwImageBuilder::setSerialNumber(std::span<const uint8_t, kDwSerialLength> serial) {
    std::copy(serial.begin(), serial.end(), image_.begin() + kDwSerialOffset);
    return *this;
}

DwImageBuilder &DwImageBuilder::setAfInfinity(uint16_t position) {
    putAfPosition(kDwAfInfinityOffset, position);
    return *this;
}

DwImageBuilder &DwImageBuilder::setAfMacro(uint16_t position) {
    putAfPosition(kDwAfMacroOffset, position);
    return *this;
}

// The byte order, R/G minimum and maximum and then B/G minimum and maximum, has to stay the same
// as in wbLimits.
DwImageBuilder &DwImageBuilder::setWbLimits(const DwWbLimitBytes &limits) {
    image_[kDwWbLimitsOffset] = limits.rOverGMin;
    image_[kDwWbLimitsOffset + 1] = limits.rOverGMax;
    image_[kDwWbLimitsOffset + 2] = limits.bOverGMin;
    image_[kDwWbLimitsOffset + 3] = limits.bOverGMax;
    return *this;
}

// The three codes sit two bytes apart in the order wbGolden reads them; setWbUnit and wbUnit share
// that order at their own offset.
DwImageBuilder &DwImageBuilder::setWbGolden(const DwWbCodes &codes) {
    putBe16(kDwWbGoldenOffset, codes.rOverG);
    putBe16(kDwWbGoldenOffset + 2, codes.bOverG);
    putBe16(kDwWbGoldenOffset + 4, codes.grOverGb);
    return *this;
}

DwImageBuilder &DwImageBuilder::setWbUnit(const DwWbCodes &codes) {
    putBe16(kDwWbUnitOffset, codes.rOverG);
    putBe16(kDwWbUnitOffset + 2, codes.bOverG);
    putBe16(kDwWbUnitOffset + 4, codes.grOverGb);
    return *this;
}

// Channels lie one after another, each with kDwLscEntries two-byte values. The entry is checked
// separately from the channel because an entry that is too large would otherwise land in the next
// channel's table.
DwImageBuilder &DwImageBuilder::setLscEntry(size_t channel, size_t entry, uint16_t value) {
    check_index(channel, kDwLscChannels, "lens-shading channel");
    check_index(entry, kDwLscEntries, "lens-shading entry");
    putBe16(kDwLscTablesOffset + (channel * kDwLscEntries + entry) * 2, value);
    return *this;
}

DwImageBuilder &DwImageBuilder::setLscChannel(size_t channel,
                                              std::span<const uint16_t, kDwLscEntries> values) {
    for (size_t e = 0; e < kDwLscEntries; ++e) {
        setLscEntry(channel, e, values[e]);
    }
    return *this;
}

DwImageBuilder &DwImageBuilder::setPdafModes(uint8_t dccCalMode, uint8_t gainCalMode,
                                             uint8_t orientation) {
    image_[kDwPdafModesOffset] = dccCalMode;
    image_[kDwPdafModesOffset + 1] = gainCalMode;
    image_[kDwPdafModesOffset + 2] = orientation;
    return *this;
}

DwImageBuilder &DwImageBuilder::setPdafVersion(uint16_t version) {
    putBe16(kDwPdafVersionOffset, version);
    return *this;
}

DwImageBuilder &DwImageBuilder::setGainMapSize(uint16_t width, uint16_t height) {
    putBe16(kDwGainMapSizeOffset, width);
    putBe16(kDwGainMapSizeOffset + 2, height);
    return *this;
}

// The right map's place depends on the stored size: in a 17x13 map, right entry 5 lies (221 + 5) *
// 2 = 452 bytes after kDwGainMapsOffset. Changing the size after writing entries leaves the old
// bytes in place but moves where the right map is looked for.
DwImageBuilder &DwImageBuilder::setGainMapEntry(DwGainMap map, size_t index, uint16_t value) {
    const size_t entries = size_t{gainMapWidth()} * gainMapHeight();
    check_index(index, entries, "gain-map entry");
    const size_t offset = kDwGainMapsOffset + ((map == DwGainMap::Right ? entries : 0) + index) * 2;
    // The index check relies on the size stored in the image, which may describe maps larger than
    // the image, so the entry's last byte is checked against the real length too.
    check_index(offset + 1, kDwImageBytes, "gain-map byte");
    putBe16(offset, value);
    return *this;
}

// Both maps must have exactly width x height entries, tested before anything is written. Whether
// they fit the image is tested entry by entry in setGainMapEntry, so dw_pdaf checks the end
// beforehand to refuse an oversized pair as a whole.
DwImageBuilder &DwImageBuilder::setGainMaps(std::span<const uint16_t> left,
                                            std::span<const uint16_t> right) {
    const size_t entries = size_t{gainMapWidth()} * gainMapHeight();
    if (left.size() != entries || right.size() != entries) {
        throw std::invalid_argument("gain maps of " + std::to_string(left.size()) + " and " +
                                    std::to_string(right.size()) + " entries for a " +
                                    std::to_string(gainMapWidth()) + "x" +
                                    std::to_string(gainMapHeight()) + " map");
    }
    for (size_t j = 0; j < entries; ++j) {
        setGainMapEntry(DwGainMap::Left, j, left[j]);
        setGainMapEntry(DwGainMap::Right, j, right[j]);
    }
    return *this;
}

DwImageBuilder &DwImageBuilder::setDccFactor(uint16_t factor) {
    putBe16(kDwDccFactorOffset, factor);
    return *this;
}

DwImageBuilder &DwImageBuilder::setDccMapSize(uint16_t width, uint16_t height) {
    putBe16(kDwDccMapSizeOffset, width);
    putBe16(kDwDccMapSizeOffset + 2, height);
    return *this;
}

// Needs setDccMapSize first. The index has to lie within the stored size, and the entry's second
// byte within the image, as that size alone does not guarantee room.
DwImageBuilder &DwImageBuilder::setDccMapEntry(size_t index, uint16_t value) {
    check_index(index, size_t{dccMapWidth()} * dccMapHeight(), "DCC entry");
    check_index(kDwDccMapOffset + index * 2 + 1, kDwImageBytes, "DCC byte");
    putBe16(kDwDccMapOffset + index * 2, value);
    return *this;
}

// The count must match the stored size exactly; for a size with a zero in it, only an empty span
// is accepted and nothing is written.
DwImageBuilder &DwImageBuilder::setDccMap(std::span<const uint16_t> entries) {
    const size_t count = size_t{dccMapWidth()} * dccMapHeight();
    if (entries.size() != count) {
        throw std::invalid_argument("a DCC map of " + std::to_string(entries.size()) +
                                    " entries for " + std::to_string(count));
    }
    for (size_t j = 0; j < count; ++j) {
        setDccMapEntry(j, entries[j]);
    }
    return *this;
}

DwImageBuilder &DwImageBuilder::seal() {
    for (const auto &block : kDwBlocks) {
        sealBlock(block.id);
    }
    return *this;
}

// Computes the CRC from the bytes as they are now, so a later change to the block needs another
// call.
DwImageBuilder &DwImageBuilder::sealBlock(DwBlockId id) {
    putBe16(dw_block_info(id).reference, blockCrc(id));
    return *this;
}

// Covers block.length bytes from block.first and does not consult the stored reference; comparing
// the result with storedReference tells whether the block still matches.
uint16_t DwImageBuilder::blockCrc(DwBlockId id) const {
    const DwBlockInfo &block = dw_block_info(id);
    return crc16_umts(std::span(image_).subspan(block.first, block.length));
}

uint16_t DwImageBuilder::storedReference(DwBlockId id) const {
    return getBe16(dw_block_info(id).reference);
}

uint16_t DwImageBuilder::gainMapWidth() const { return getBe16(kDwGainMapSizeOffset); }
uint16_t DwImageBuilder::gainMapHeight() const { return getBe16(kDwGainMapSizeOffset + 2); }
uint16_t DwImageBuilder::dccMapWidth() const { return getBe16(kDwDccMapSizeOffset); }
uint16_t DwImageBuilder::dccMapHeight() const { return getBe16(kDwDccMapSizeOffset + 2); }

// Reverses putAfPosition: 0x19 and 0x80 give 100 | 2 = 102. The shift by 6 drops the bits that do
// not belong to the position.
uint16_t DwImageBuilder::afInfinity() const {
    return static_cast<uint16_t>((image_[kDwAfInfinityOffset] << 2) |
                                 (image_[kDwAfInfinityOffset + 1] >> 6));
}

uint16_t DwImageBuilder::afMacro() const {
    return static_cast<uint16_t>((image_[kDwAfMacroOffset] << 2) |
                                 (image_[kDwAfMacroOffset + 1] >> 6));
}

DwWbLimitBytes DwImageBuilder::wbLimits() const {
    return {image_[kDwWbLimitsOffset], image_[kDwWbLimitsOffset + 1], image_[kDwWbLimitsOffset + 2],
            image_[kDwWbLimitsOffset + 3]};
}

DwWbCodes DwImageBuilder::wbGolden() const {
    return {getBe16(kDwWbGoldenOffset), getBe16(kDwWbGoldenOffset + 2),
            getBe16(kDwWbGoldenOffset + 4)};
}

DwWbCodes DwImageBuilder::wbUnit() const {
    return {getBe16(kDwWbUnitOffset), getBe16(kDwWbUnitOffset + 2), getBe16(kDwWbUnitOffset + 4)};
}

}  // namespace zubcal

namespace zubcal::kinds::dw9763_s5k3l6 {

std::vector<uint8_t> good_image() { return DwImageBuilder::example().image(); }

}  // namespace zubcal::kinds::dw9763_s5k3l6
