#include "zub_cal_host/dw_image_builder.h"

#include <boost/crc.hpp>
#include <stdexcept>
#include <string>

namespace zubcal {
namespace {

// Field positions, image offsets.
constexpr size_t kTableRevision = 0;
constexpr size_t kPartNumber = 3;
constexpr size_t kActuatorId = 11;
constexpr size_t kLensId = 12;
constexpr size_t kIntegrator = 13;
constexpr size_t kFactoryId = 15;
constexpr size_t kLine = 17;
constexpr size_t kDate = 18;
constexpr size_t kSerial = 21;
constexpr size_t kAfInfinity = 39;
constexpr size_t kAfMacro = 41;
constexpr size_t kWbLimits = 71;
constexpr size_t kWbGolden = 83;
constexpr size_t kWbUnit = 97;
constexpr size_t kLscFirst = 2582;
constexpr size_t kPdafModes = 4352;
constexpr size_t kPdafVersion = 4355;
constexpr size_t kGainMapWidth = 4357;
constexpr size_t kGainMapHeight = 4359;
constexpr size_t kGainMaps = 4361;
constexpr size_t kDccFactor = 5247;
constexpr size_t kDccWidth = 5249;
constexpr size_t kDccHeight = 5251;
constexpr size_t kDccMap = 5253;

static_assert(kSerial + kDwSerialLength == 37, "the serial number ends the manufacturing block");
static_assert(kLscFirst + kDwLscChannels * kDwLscEntries * 2 == 4350, "four channels fill LSC");
static_assert(kDwBlocks.back().reference + 2 == kDwImageBytes, "the blocks fill the image");

// CRC-16/UMTS: width 16, poly 0x8005, init 0, no reflection, xorout 0. The
// plug-ins also accept CRC-16/ARC; images built here always carry UMTS.
uint16_t crc16_umts(std::span<const uint8_t> bytes) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

void check_index(size_t index, size_t count, const char *what) {
    if (index >= count) {
        throw std::out_of_range(std::string(what) + " " + std::to_string(index) +
                                " is out of range (" + std::to_string(count) + ")");
    }
}

}  // namespace

DwImageBuilder::DwImageBuilder() : image_(kDwImageBytes, 0) {}

DwImageBuilder::DwImageBuilder(std::span<const uint8_t> image)
    : image_(image.begin(), image.end()) {
    if (image_.size() != kDwImageBytes) {
        throw std::invalid_argument("an EEPROM image has " + std::to_string(kDwImageBytes) +
                                    " bytes, not " + std::to_string(image_.size()));
    }
}

void DwImageBuilder::putBe16(size_t offset, uint16_t value) {
    image_.at(offset) = static_cast<uint8_t>(value >> 8);
    image_.at(offset + 1) = static_cast<uint8_t>(value);
}

uint16_t DwImageBuilder::getBe16(size_t offset) const {
    return static_cast<uint16_t>((image_.at(offset) << 8) | image_.at(offset + 1));
}

void DwImageBuilder::putChars(size_t offset, size_t width, std::string_view chars, bool exact) {
    if (chars.size() > width || (exact && chars.size() != width)) {
        throw std::invalid_argument("\"" + std::string(chars) + "\" does not fill " +
                                    std::to_string(width) + " characters");
    }
    for (size_t i = 0; i < width; ++i) {
        image_[offset + i] = i < chars.size() ? static_cast<uint8_t>(chars[i]) : 0;
    }
}

void DwImageBuilder::putAfPosition(size_t offset, uint16_t position) {
    if (position > kDwAfPositionMax) {
        throw std::out_of_range("an auto-focus position has 10 bits: " + std::to_string(position));
    }
    image_[offset] = static_cast<uint8_t>(position >> 2);
    image_[offset + 1] =
        static_cast<uint8_t>(((position & 0x3) << 6) | (image_[offset + 1] & 0x3F));
}

DwImageBuilder &DwImageBuilder::setTableRevision(uint8_t revision) {
    image_[kTableRevision] = revision;
    return *this;
}

DwImageBuilder &DwImageBuilder::setPartNumber(std::string_view chars) {
    putChars(kPartNumber, kDwPartNumberLength, chars, false);
    return *this;
}

DwImageBuilder &DwImageBuilder::setActuatorId(uint8_t id) {
    image_[kActuatorId] = id;
    return *this;
}

DwImageBuilder &DwImageBuilder::setLensId(uint8_t id) {
    image_[kLensId] = id;
    return *this;
}

DwImageBuilder &DwImageBuilder::setIntegrator(std::string_view twoChars) {
    putChars(kIntegrator, 2, twoChars, true);
    return *this;
}

DwImageBuilder &DwImageBuilder::setFactoryId(std::string_view twoChars) {
    putChars(kFactoryId, 2, twoChars, true);
    return *this;
}

DwImageBuilder &DwImageBuilder::setManufactureLine(uint8_t line) {
    image_[kLine] = line;
    return *this;
}

DwImageBuilder &DwImageBuilder::setManufactureDate(uint8_t year, uint8_t month, uint8_t day) {
    image_[kDate] = year;
    image_[kDate + 1] = month;
    image_[kDate + 2] = day;
    return *this;
}

DwImageBuilder &DwImageBuilder::setSerialNumber(std::span<const uint8_t, kDwSerialLength> serial) {
    std::copy(serial.begin(), serial.end(), image_.begin() + kSerial);
    return *this;
}

DwImageBuilder &DwImageBuilder::setAfInfinity(uint16_t position) {
    putAfPosition(kAfInfinity, position);
    return *this;
}

DwImageBuilder &DwImageBuilder::setAfMacro(uint16_t position) {
    putAfPosition(kAfMacro, position);
    return *this;
}

DwImageBuilder &DwImageBuilder::setWbLimits(const DwWbLimitBytes &limits) {
    image_[kWbLimits] = limits.rOverGMin;
    image_[kWbLimits + 1] = limits.rOverGMax;
    image_[kWbLimits + 2] = limits.bOverGMin;
    image_[kWbLimits + 3] = limits.bOverGMax;
    return *this;
}

DwImageBuilder &DwImageBuilder::setWbGolden(const DwWbCodes &codes) {
    putBe16(kWbGolden, codes.rOverG);
    putBe16(kWbGolden + 2, codes.bOverG);
    putBe16(kWbGolden + 4, codes.grOverGb);
    return *this;
}

DwImageBuilder &DwImageBuilder::setWbUnit(const DwWbCodes &codes) {
    putBe16(kWbUnit, codes.rOverG);
    putBe16(kWbUnit + 2, codes.bOverG);
    putBe16(kWbUnit + 4, codes.grOverGb);
    return *this;
}

DwImageBuilder &DwImageBuilder::setLscEntry(size_t channel, size_t entry, uint16_t value) {
    check_index(channel, kDwLscChannels, "lens-shading channel");
    check_index(entry, kDwLscEntries, "lens-shading entry");
    putBe16(kLscFirst + (channel * kDwLscEntries + entry) * 2, value);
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
    image_[kPdafModes] = dccCalMode;
    image_[kPdafModes + 1] = gainCalMode;
    image_[kPdafModes + 2] = orientation;
    return *this;
}

DwImageBuilder &DwImageBuilder::setPdafVersion(uint16_t version) {
    putBe16(kPdafVersion, version);
    return *this;
}

DwImageBuilder &DwImageBuilder::setGainMapSize(uint16_t width, uint16_t height) {
    putBe16(kGainMapWidth, width);
    putBe16(kGainMapHeight, height);
    return *this;
}

DwImageBuilder &DwImageBuilder::setGainMapEntry(DwGainMap map, size_t index, uint16_t value) {
    const size_t entries = size_t{gainMapWidth()} * gainMapHeight();
    check_index(index, entries, "gain-map entry");
    const size_t offset = kGainMaps + ((map == DwGainMap::Right ? entries : 0) + index) * 2;
    check_index(offset + 1, kDwImageBytes, "gain-map byte");
    putBe16(offset, value);
    return *this;
}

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
    putBe16(kDccFactor, factor);
    return *this;
}

DwImageBuilder &DwImageBuilder::setDccMapSize(uint16_t width, uint16_t height) {
    putBe16(kDccWidth, width);
    putBe16(kDccHeight, height);
    return *this;
}

DwImageBuilder &DwImageBuilder::setDccMapEntry(size_t index, uint16_t value) {
    check_index(index, size_t{dccMapWidth()} * dccMapHeight(), "DCC entry");
    check_index(kDccMap + index * 2 + 1, kDwImageBytes, "DCC byte");
    putBe16(kDccMap + index * 2, value);
    return *this;
}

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

DwImageBuilder &DwImageBuilder::sealBlock(DwBlockId id) {
    putBe16(dw_block_info(id).reference, blockCrc(id));
    return *this;
}

uint16_t DwImageBuilder::blockCrc(DwBlockId id) const {
    const DwBlockInfo &block = dw_block_info(id);
    return crc16_umts(std::span(image_).subspan(block.first, block.length));
}

uint16_t DwImageBuilder::storedReference(DwBlockId id) const {
    return getBe16(dw_block_info(id).reference);
}

uint16_t DwImageBuilder::gainMapWidth() const { return getBe16(kGainMapWidth); }
uint16_t DwImageBuilder::gainMapHeight() const { return getBe16(kGainMapHeight); }
uint16_t DwImageBuilder::dccMapWidth() const { return getBe16(kDccWidth); }
uint16_t DwImageBuilder::dccMapHeight() const { return getBe16(kDccHeight); }

}  // namespace zubcal
