// The DW9763/S5K3L6 EEPROM image as the host reads it: every block and
// field of the 5351-byte image as a named image offset, pinned against each
// other and against the kinds table.
//
// The host's own statement of the layout, kept apart from the plug-in's map
// on purpose: a test that builds its image with the builder and decodes it
// with the plug-in checks two independent readings of the layout against
// each other. The checking code reads this header, never the builder.
//
// Layout in short (offsets from image byte 0, multi-byte values big-endian):
// six CRC-protected blocks (kDwBlocks), each followed at once by its CRC-16
// reference, high byte first. Bytes 110-2581 belong to no block.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zubcal {

inline constexpr uint32_t kDwImageBytes = 5351;
static_assert(kDwImageBytes == plugin_info(PluginKind::Dw9763S5k3l6).imageSize);

// The six CRC-protected blocks, in image order.
enum class DwBlockId { Mnf, Af, Wb, Lsc, PdafGain, PdafDcc };

struct DwBlockInfo {
    DwBlockId id;
    std::string_view name;  // "mnf", "af", "wb", "lsc", "pdaf_gain", "pdaf_dcc"
    uint32_t first;         // first byte of the block
    uint32_t length;        // bytes the CRC covers
    uint32_t reference;     // high byte of the 2-byte reference, first + length
};

inline constexpr std::array<DwBlockInfo, 6> kDwBlocks{{
    {DwBlockId::Mnf, "mnf", 0, 37, 37},
    {DwBlockId::Af, "af", 39, 24, 63},
    {DwBlockId::Wb, "wb", 65, 43, 108},
    {DwBlockId::Lsc, "lsc", 2582, 1768, 4350},
    {DwBlockId::PdafGain, "pdaf_gain", 4352, 893, 5245},
    {DwBlockId::PdafDcc, "pdaf_dcc", 5247, 102, 5349},
}};

// The stretch between the white-balance and lens-shading blocks that no CRC
// covers and no decoder reads.
inline constexpr uint32_t kDwUnreadFirst = 110;
inline constexpr uint32_t kDwUnreadLength = 2472;

inline constexpr const DwBlockInfo &dw_block_info(DwBlockId id) {
    return kDwBlocks[static_cast<size_t>(id)];
}

// Field positions, as image offsets.
inline constexpr uint32_t kDwTableRevisionOffset = 0;
inline constexpr uint32_t kDwPartNumberOffset = 3;
inline constexpr uint32_t kDwActuatorIdOffset = 11;
inline constexpr uint32_t kDwLensIdOffset = 12;
inline constexpr uint32_t kDwIntegratorOffset = 13;
inline constexpr uint32_t kDwFactoryIdOffset = 15;
inline constexpr uint32_t kDwManufactureLineOffset = 17;
inline constexpr uint32_t kDwManufactureDateOffset = 18;  // year in the century, month, day
inline constexpr uint32_t kDwSerialOffset = 21;
inline constexpr uint32_t kDwAfInfinityOffset = 39;  // and the top two bits of byte 40
inline constexpr uint32_t kDwAfMacroOffset = 41;     // and the top two bits of byte 42
// R/G min, R/G max, B/G min, B/G max: one byte each, in thousandths.
inline constexpr uint32_t kDwWbLimitsOffset = 71;
// Q2.14 R/G, B/G and Gr/Gb, two bytes each.
inline constexpr uint32_t kDwWbGoldenOffset = 83;
inline constexpr uint32_t kDwWbUnitOffset = 97;
inline constexpr uint32_t kDwLscTablesOffset = 2582;  // four channels of 221 values
inline constexpr uint32_t kDwPdafModesOffset = 4352;  // DCC mode, gain mode, orientation
inline constexpr uint32_t kDwPdafVersionOffset = 4355;
inline constexpr uint32_t kDwGainMapSizeOffset = 4357;  // width, height
inline constexpr uint32_t kDwGainMapsOffset = 4361;     // left map, then right map
inline constexpr uint32_t kDwDccFactorOffset = 5247;
inline constexpr uint32_t kDwDccMapSizeOffset = 5249;  // width, height
inline constexpr uint32_t kDwDccMapOffset = 5253;

// Sizes the layout fixes.
inline constexpr size_t kDwPartNumberLength = 8;
inline constexpr size_t kDwSerialLength = 16;
inline constexpr size_t kDwLscChannels = 4;
inline constexpr size_t kDwLscEntries = 221;
inline constexpr uint16_t kDwAfPositionMax = 1023;  // 10-bit actuator codes

static_assert(kDwSerialOffset + kDwSerialLength == dw_block_info(DwBlockId::Mnf).reference);
static_assert(kDwLscTablesOffset + kDwLscChannels * kDwLscEntries * 2 ==
              dw_block_info(DwBlockId::Lsc).reference);
static_assert(kDwBlocks.back().reference + 2 == kDwImageBytes);

}  // namespace zubcal
