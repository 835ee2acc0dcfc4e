// Map of the DW9763/S5K3L6 calibration EEPROM: every offset the decoders
// read, written once.
//
// The image is 5351 bytes. Multi-byte values are big-endian. Each block is
// followed at once by its CRC-16 reference, two bytes high byte first, which
// covers the block's own bytes only. Offsets are counted from image byte 0.
#pragma once

#include <stdint.h>

constexpr uint32_t kDwImageSize = 5351;

// A CRC-protected block: `first` byte and `length`; its reference lies in the
// two bytes right behind it.
struct DwBlock {
    uint32_t first;
    uint32_t length;
};

constexpr uint32_t dw_block_reference(DwBlock block) { return block.first + block.length; }
constexpr uint32_t kDwCrcReferenceLength = 2;
// First byte after the block's reference.
constexpr uint32_t dw_block_end(DwBlock block) {
    return dw_block_reference(block) + kDwCrcReferenceLength;
}

constexpr DwBlock kDwMnfBlock = {0, 37};
constexpr DwBlock kDwAfBlock = {dw_block_end(kDwMnfBlock), 24};
constexpr DwBlock kDwWbBlock = {dw_block_end(kDwAfBlock), 43};
// Bytes 110-2581 lie between the white-balance and lens-shading blocks: no
// CRC covers them and no decoder reads them.
constexpr uint32_t kDwUnreadFirst = dw_block_end(kDwWbBlock);
constexpr uint32_t kDwUnreadLength = 2472;
constexpr DwBlock kDwLscBlock = {kDwUnreadFirst + kDwUnreadLength, 1768};
constexpr DwBlock kDwPdafGainBlock = {dw_block_end(kDwLscBlock), 893};
constexpr DwBlock kDwPdafDccBlock = {dw_block_end(kDwPdafGainBlock), 102};

static_assert(kDwWbBlock.first == 65 && kDwLscBlock.first == 2582, "block positions");
static_assert(kDwPdafGainBlock.first == 4352 && kDwPdafDccBlock.first == 5247, "block positions");
static_assert(dw_block_end(kDwPdafDccBlock) == kDwImageSize, "the blocks cover the whole image");

// Manufacturing information.
constexpr uint32_t kDwMnfTableRevision = kDwMnfBlock.first + 0;
// Bytes 1-2 are covered by the CRC but not decoded.
constexpr uint32_t kDwMnfPartNumber = kDwMnfBlock.first + 3;
constexpr uint32_t kDwMnfPartNumberLength = 8;
constexpr uint32_t kDwMnfActuatorId = kDwMnfBlock.first + 11;
constexpr uint32_t kDwMnfLensId = kDwMnfBlock.first + 12;
constexpr uint32_t kDwMnfIntegrator = kDwMnfBlock.first + 13;  // two characters
constexpr uint32_t kDwMnfFactoryId = kDwMnfBlock.first + 15;   // two characters
constexpr uint32_t kDwMnfLine = kDwMnfBlock.first + 17;
constexpr uint32_t kDwMnfYear = kDwMnfBlock.first + 18;  // within the century
constexpr uint32_t kDwMnfMonth = kDwMnfBlock.first + 19;
constexpr uint32_t kDwMnfDay = kDwMnfBlock.first + 20;
constexpr uint32_t kDwMnfSerial = kDwMnfBlock.first + 21;
constexpr uint32_t kDwMnfSerialLength = 16;
static_assert(kDwMnfSerial + kDwMnfSerialLength == dw_block_reference(kDwMnfBlock),
              "the serial number ends the block");

// Auto focus: two 10-bit actuator codes, bits 9-2 in one byte and bits 1-0
// in the top of the next.
constexpr uint32_t kDwAfInfPos = kDwAfBlock.first + 0;
constexpr uint32_t kDwAfMacroPos = kDwAfBlock.first + 2;

// White balance: limits are thousandths, ratios Q2.14.
constexpr uint32_t kDwWbROverGLimitMin = kDwWbBlock.first + 6;
constexpr uint32_t kDwWbROverGLimitMax = kDwWbBlock.first + 7;
constexpr uint32_t kDwWbBOverGLimitMin = kDwWbBlock.first + 8;
constexpr uint32_t kDwWbBOverGLimitMax = kDwWbBlock.first + 9;
constexpr uint32_t kDwWbGoldenROverG = kDwWbBlock.first + 18;
constexpr uint32_t kDwWbGoldenBOverG = kDwWbBlock.first + 20;
constexpr uint32_t kDwWbGoldenGrOverGb = kDwWbBlock.first + 22;
constexpr uint32_t kDwWbUnitROverG = kDwWbBlock.first + 32;
constexpr uint32_t kDwWbUnitBOverG = kDwWbBlock.first + 34;
constexpr uint32_t kDwWbUnitGrOverGb = kDwWbBlock.first + 36;

// Lens shading: four channel tables of 221 16-bit values, back to back.
constexpr uint32_t kDwLscChannelCount = 4;
constexpr uint32_t kDwLscChannelEntries = 221;
constexpr uint32_t kDwLscChannelLength = kDwLscChannelEntries * 2;
constexpr uint32_t dw_lsc_entry(uint32_t channel, uint32_t entry) {
    return kDwLscBlock.first + channel * kDwLscChannelLength + entry * 2;
}
static_assert(kDwLscChannelCount * kDwLscChannelLength == kDwLscBlock.length,
              "the channels fill the block");

// PDAF gain-map block: header, then the left map and right after it the
// right map, each width x height 16-bit entries.
constexpr uint32_t kDwPdafDccCalMode = kDwPdafGainBlock.first + 0;
constexpr uint32_t kDwPdafGainCalMode = kDwPdafGainBlock.first + 1;
constexpr uint32_t kDwPdafOrientation = kDwPdafGainBlock.first + 2;
constexpr uint32_t kDwPdafVersion = kDwPdafGainBlock.first + 3;
constexpr uint32_t kDwPdafMapWidth = kDwPdafGainBlock.first + 5;
constexpr uint32_t kDwPdafMapHeight = kDwPdafGainBlock.first + 7;
constexpr uint32_t kDwPdafGainMaps = kDwPdafGainBlock.first + 9;

// PDAF DCC block: header, then width x height 16-bit entries.
constexpr uint32_t kDwPdafDccFactor = kDwPdafDccBlock.first + 0;
constexpr uint32_t kDwPdafDccWidth = kDwPdafDccBlock.first + 2;
constexpr uint32_t kDwPdafDccHeight = kDwPdafDccBlock.first + 4;
constexpr uint32_t kDwPdafDccMap = kDwPdafDccBlock.first + 6;
