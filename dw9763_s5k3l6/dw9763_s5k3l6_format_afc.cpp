// Auto focus: the factory's infinity and macro actuator positions.
#include "cal_log.h"
#include "dw9763_s5k3l6_decoders.h"
#include "dw9763_s5k3l6_input.h"
#include "plugin_status.h"

namespace {

// Fixed for every module of this kind; they are not stored in the image.
constexpr float kAfPresetValue1 = 0.35f;
constexpr float kAfPresetValue2 = -0.3f;

// A 10-bit position: bits 9-2 in the first byte, bits 1-0 in the top two bits
// of the second. The low six bits of the second byte are not part of it.
uint16_t read_af_position(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 2) | (p[1] >> 6));
}

}  // namespace

void zub_dw9763_s5k3l6_format_afc(const uint8_t *image, uint32_t size, AFData *out) {
    if (!DW_CLEAR_AND_CHECK_INPUT(image, size, out)) {
        calStatus.afStatus = UNKNOWN_FAILURE;
        return;
    }
    if (!dw_block_crc_ok(image, kDwAfBlock)) {
        ZUB_LOGE("Invalid CRC");
        calStatus.afStatus = CRC_FAILURE;
        return;
    }

    const uint16_t infPos = read_af_position(image + kDwAfInfPos);
    const uint16_t macroPos = read_af_position(image + kDwAfMacroPos);
    ZUB_LOGI("af values: InfPos:%d, MacroPos:%d", infPos, macroPos);

    // The lens travels from infinity towards macro; the reverse order, or no
    // travel at all, means the calibration is unusable.
    if (infPos >= macroPos) {
        ZUB_LOGE("Invalid values: macroPos:%d, InfPos:%d", macroPos, infPos);
        calStatus.afStatus = LIMIT_FAILURE;
        return;
    }
    out->dataValid = 1;
    out->macroPos = macroPos;
    out->infPos = infPos;
    out->presetValue1 = kAfPresetValue1;
    out->presetValue2 = kAfPresetValue2;
    calStatus.afStatus = OK;
}
