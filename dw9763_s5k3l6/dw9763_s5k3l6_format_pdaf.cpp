// PDAF: the left and right gain maps and the DCC map, sized by their headers.
#include "be_read.h"
#include "cal_log.h"
#include "dw9763_s5k3l6_decoders.h"
#include "dw9763_s5k3l6_input.h"
#include "plugin_status.h"

namespace {

// The room in the record: 25 x 19 gain-map entries, 200 DCC entries.
constexpr uint32_t kMaxMapWidth = 25;
constexpr uint32_t kMaxMapHeight = 19;
static_assert(kMaxMapWidth * kMaxMapHeight == PDAF_GAIN_MAP_CAPACITY, "gain-map room");

constexpr uint32_t kEntryLength = 2;

// Whether maps of these sizes fit the record and lie inside the image. The
// record bounds alone let through maps that would end past the image (more
// than 247 gain-map or 49 DCC entries), so those are refused as well.
// Products are 32-bit: no 16-bit width or height can wrap them.
bool pdaf_maps_fit(const PDAFData *record) {
    if (record->mapWidth > kMaxMapWidth || record->mapHeight > kMaxMapHeight) {
        return false;
    }
    const uint32_t gainEntries = uint32_t{record->mapWidth} * record->mapHeight;
    const uint32_t dccEntries = uint32_t{record->dccWidth} * record->dccHeight;
    if (dccEntries > PDAF_DCC_MAP_CAPACITY) {
        return false;
    }
    // Both gain maps, then the DCC map; each may run past its own block.
    return kDwPdafGainMaps + 2 * gainEntries * kEntryLength <= kDwImageSize &&
           kDwPdafDccMap + dccEntries * kEntryLength <= kDwImageSize;
}

// The record never overlaps the image the map is read from.
void copy_map(uint16_t *__restrict to, const uint8_t *__restrict from, uint32_t entries) {
    for (uint32_t j = 0; j < entries; ++j) {
        to[j] = read_be16(from + j * kEntryLength);
    }
}

}  // namespace

void zub_dw9763_s5k3l6_format_pdaf(const uint8_t *image, uint32_t size, PDAFData *out) {
    if (!DW_CLEAR_AND_CHECK_INPUT(image, size, out)) {
        calStatus.pdafStatus = UNKNOWN_FAILURE;
        return;
    }
    if (!dw_block_crc_ok(image, kDwPdafGainBlock)) {
        ZUB_LOGE("Invalid LRC CRC");
        calStatus.pdafStatus = CRC_FAILURE;
        return;
    }
    if (!dw_block_crc_ok(image, kDwPdafDccBlock)) {
        ZUB_LOGE("Invalid DCC CRC");
        calStatus.pdafStatus = CRC_FAILURE;
        return;
    }

    ZUB_LOGI("[pdaf mode] DCC cal mode: 0x%x; Gain cal mode: 0x%x; pdaf orientation: 0x%x",
             image[kDwPdafDccCalMode], image[kDwPdafGainCalMode], image[kDwPdafOrientation]);
    out->version = read_be16(image + kDwPdafVersion);
    out->mapWidth = read_be16(image + kDwPdafMapWidth);
    out->mapHeight = read_be16(image + kDwPdafMapHeight);
    out->dccFactor = read_be16(image + kDwPdafDccFactor);
    out->dccWidth = read_be16(image + kDwPdafDccWidth);
    out->dccHeight = read_be16(image + kDwPdafDccHeight);
    ZUB_LOGI("pdaf version: %d, map wxh=%dx%d, dcc wxh=%dx%d factor =%d", out->version,
             out->mapWidth, out->mapHeight, out->dccWidth, out->dccHeight, out->dccFactor);

    // The header fields stay in the record when the sizes are refused, so the
    // host can see what the module claimed.
    if (!pdaf_maps_fit(out)) {
        ZUB_LOGE("Invalid gain map/dcc %dx%d, %dx%d", out->mapWidth, out->mapHeight, out->dccWidth,
                 out->dccHeight);
        calStatus.pdafStatus = UNKNOWN_FAILURE;
        return;
    }
    const uint32_t gainEntries = uint32_t{out->mapWidth} * out->mapHeight;
    copy_map(out->leftGainMap, image + kDwPdafGainMaps, gainEntries);
    copy_map(out->rightGainMap, image + kDwPdafGainMaps + gainEntries * kEntryLength, gainEntries);
    copy_map(out->dccMap, image + kDwPdafDccMap, uint32_t{out->dccWidth} * out->dccHeight);
    out->dataValid = 1;
    calStatus.pdafStatus = OK;
}
