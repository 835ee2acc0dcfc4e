// Lens shading: four gain tables, handed over turned through 180 degrees.
#include "be_read.h"
#include "cal_log.h"
#include "dw9763_s5k3l6_decoders.h"
#include "dw9763_s5k3l6_input.h"
#include "plugin_status.h"

static_assert(kDwLscChannelCount == LSC_TABLE_COUNT, "one record table per channel");
static_assert(kDwLscChannelEntries == LSC_TABLE_ENTRIES, "one record entry per channel value");

namespace {

constexpr int32_t kLscPresetCode = 3;

// The host takes each grid turned through 180 degrees from the order the
// module stores it: reversing a whole table is a mirror and a flip together,
// whatever the grid's width. The record never overlaps the image it is read
// from; saying so spares the copy the compiler's overlap fallbacks.
void copy_channel_reversed(float *__restrict to, const uint8_t *__restrict image,
                           uint32_t channel) {
    for (uint32_t i = 0; i < kDwLscChannelEntries; ++i) {
        const uint32_t stored = kDwLscChannelEntries - 1 - i;
        to[i] = static_cast<float>(read_be16(image + dw_lsc_entry(channel, stored)));
    }
}

}  // namespace

void zub_dw9763_s5k3l6_format_lsc(const uint8_t *image, uint32_t size, LSCData *out) {
    if (!DW_CLEAR_AND_CHECK_INPUT(image, size, out)) {
        calStatus.lsStatus = UNKNOWN_FAILURE;
        return;
    }
    if (!dw_block_crc_ok(image, kDwLscBlock)) {
        ZUB_LOGE("LSC DATA CRC INVALID!!!");
        calStatus.lsStatus = CRC_FAILURE;
        return;
    }

    for (uint32_t k = 0; k < kDwLscChannelCount; ++k) {
        copy_channel_reversed(out->gainTables[k], image, k);
    }
    out->tableSize = LSC_TABLE_ENTRIES;
    out->dataValid = 1;
    out->presetCode = kLscPresetCode;
    calStatus.lsStatus = OK;
}
