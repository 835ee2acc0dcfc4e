// Building DW9763/S5K3L6 EEPROM images field by field.
//
// The good image of the kind and every field of dw_layout.h as a setter.
// References are computed here as CRC-16/UMTS (width 16, poly 0x8005, init 0,
// no reflection, xorout 0).
//
// Typical use (a test, a fuzz seed, `zubcal compose`):
//
//     zubcal::DwImageBuilder b = zubcal::DwImageBuilder::example();
//     b.setAfInfinity(403).setAfMacro(102).seal();
//     const std::vector<uint8_t> &image = b.image();
#pragma once

#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_layout.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zubcal {

// Q2.14 codes of one module's R/G, B/G and Gr/Gb (0x4000 is 1.0).
struct DwWbCodes {
    uint16_t rOverG = 0;
    uint16_t bOverG = 0;
    uint16_t grOverGb = 0;
};

// How far unit R/G and B/G may lie below (min) and above (max) golden, in
// thousandths.
struct DwWbLimitBytes {
    uint8_t rOverGMin = 0;
    uint8_t rOverGMax = 0;
    uint8_t bOverGMin = 0;
    uint8_t bOverGMax = 0;
};

enum class DwGainMap { Left, Right };

// A 5351-byte image, all zero until set. Every setter writes the field's
// bytes and nothing else (no CRC reference), returns *this for chaining and
// throws std::invalid_argument or std::out_of_range on a value the field
// cannot hold. seal() writes the references last.
class DwImageBuilder {
  public:
    DwImageBuilder();
    // Starts from an existing image; throws std::invalid_argument unless it
    // has kDwImageBytes bytes.
    explicit DwImageBuilder(std::span<const uint8_t> image);

    // A sealed image that every decoder accepts, with a distinct value in
    // every field: table revision 0x11, part number "3L6A0001", actuator
    // 0x30, lens 0x42, integrator "SU", factory "CN", line 7, date 24/6/15,
    // serial a0 a1 .. af; auto focus infinity 102, macro 403; white-balance
    // limit bytes 50 50 30 30, golden 0x2000 0x2800 0x4000, unit 0x2100
    // 0x2666 0x4010; lens-shading channel c entry e holds 1000c + e; PDAF
    // modes 1 2 3, version 0x0102, 17x13 gain maps (left 0x1000 + j, right
    // 0x2000 + j) filling their block, DCC factor 0x0203 and an 8x6 map of
    // 0x3000 + j filling its block.
    static DwImageBuilder example();

    // Manufacturing block (bytes 0-36).
    DwImageBuilder &setTableRevision(uint8_t revision);  // byte 0
    // Bytes 3-10: up to eight characters, the rest filled with 0 bytes. The
    // text may hold 0 bytes of its own.
    DwImageBuilder &setPartNumber(std::string_view chars);
    DwImageBuilder &setActuatorId(uint8_t id);  // byte 11
    DwImageBuilder &setLensId(uint8_t id);      // byte 12
    // Bytes 13-14 and 15-16: exactly two characters each.
    DwImageBuilder &setIntegrator(std::string_view twoChars);
    DwImageBuilder &setFactoryId(std::string_view twoChars);
    DwImageBuilder &setManufactureLine(uint8_t line);  // byte 17
    // Bytes 18-20: year within the century, month, day.
    DwImageBuilder &setManufactureDate(uint8_t year, uint8_t month, uint8_t day);
    DwImageBuilder &setSerialNumber(std::span<const uint8_t, kDwSerialLength> serial);  // 21-36

    // Auto-focus block: 10-bit positions; bits 9-2 in bytes 39 / 41, bits
    // 1-0 in the top of bytes 40 / 42, whose low six bits are kept.
    DwImageBuilder &setAfInfinity(uint16_t position);
    DwImageBuilder &setAfMacro(uint16_t position);

    // White-balance block.
    DwImageBuilder &setWbLimits(const DwWbLimitBytes &limits);  // bytes 71-74
    DwImageBuilder &setWbGolden(const DwWbCodes &codes);        // bytes 83-88
    DwImageBuilder &setWbUnit(const DwWbCodes &codes);          // bytes 97-102

    // Lens-shading block: channel 0-3, entry 0-220, in stored order.
    DwImageBuilder &setLscEntry(size_t channel, size_t entry, uint16_t value);
    DwImageBuilder &setLscChannel(size_t channel, std::span<const uint16_t, kDwLscEntries> values);

    // PDAF gain-map block header: bytes 4352-4354, 4355-4356, 4357-4360.
    DwImageBuilder &setPdafModes(uint8_t dccCalMode, uint8_t gainCalMode, uint8_t orientation);
    DwImageBuilder &setPdafVersion(uint16_t version);
    DwImageBuilder &setGainMapSize(uint16_t width, uint16_t height);
    // Gain-map entries from byte 4361: the left map, then the right map at
    // once behind it, so where an entry lies depends on the size set above.
    // Entries may run past the block (into its reference and the DCC block)
    // but not past the image.
    DwImageBuilder &setGainMapEntry(DwGainMap map, size_t index, uint16_t value);
    // Both maps whole; each must hold width x height entries.
    DwImageBuilder &setGainMaps(std::span<const uint16_t> left, std::span<const uint16_t> right);

    // PDAF DCC block header: bytes 5247-5248 and 5249-5252.
    DwImageBuilder &setDccFactor(uint16_t factor);
    DwImageBuilder &setDccMapSize(uint16_t width, uint16_t height);
    // DCC entries from byte 5253; a 49th entry is the block's reference.
    DwImageBuilder &setDccMapEntry(size_t index, uint16_t value);
    DwImageBuilder &setDccMap(std::span<const uint16_t> entries);

    // Writes every block's CRC-16/UMTS into its reference, in image order.
    DwImageBuilder &seal();
    DwImageBuilder &sealBlock(DwBlockId id);

    // CRC-16/UMTS of a block's current bytes, and the reference it holds.
    uint16_t blockCrc(DwBlockId id) const;
    uint16_t storedReference(DwBlockId id) const;

    // The gain-map size and DCC size currently in the headers.
    uint16_t gainMapWidth() const;
    uint16_t gainMapHeight() const;
    uint16_t dccMapWidth() const;
    uint16_t dccMapHeight() const;

    // The auto-focus positions and white-balance fields currently held.
    uint16_t afInfinity() const;
    uint16_t afMacro() const;
    DwWbLimitBytes wbLimits() const;
    DwWbCodes wbGolden() const;
    DwWbCodes wbUnit() const;

    // Raw access, for bytes no setter names and for breaking things on purpose.
    std::span<uint8_t> bytes() { return image_; }
    std::span<const uint8_t> bytes() const { return image_; }
    const std::vector<uint8_t> &image() const { return image_; }

  private:
    void putBe16(size_t offset, uint16_t value);
    uint16_t getBe16(size_t offset) const;
    void putChars(size_t offset, size_t width, std::string_view chars, bool exact);
    void putAfPosition(size_t offset, uint16_t position);

    std::vector<uint8_t> image_;
};

}  // namespace zubcal
