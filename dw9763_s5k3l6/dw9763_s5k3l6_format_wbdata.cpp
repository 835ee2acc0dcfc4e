// White balance: the unit's colour ratios against the golden module's.
#include "be_read.h"
#include "cal_log.h"
#include "dw9763_s5k3l6_decoders.h"
#include "dw9763_s5k3l6_input.h"
#include "plugin_status.h"
#include "wb_ratio.h"

namespace {

// Takes three byte offsets into the image, each the high byte of a big-endian Q2.14 value: 0x4000
// stands for 1.0 and 0x2000 for 0.5. The initializers are positional, so their order must follow
// the fields of WbRatios.
WbRatios read_ratios(const uint8_t *image, uint32_t rOverG, uint32_t bOverG, uint32_t grOverGb) {
    return {wb_ratio_from_q2_14(read_be16(image + rOverG)),
            wb_ratio_from_q2_14(read_be16(image + bOverG)),
            wb_ratio_from_q2_14(read_be16(image + grOverGb))};
}

}  // namespace

void zub_dw9763_s5k3l6_format_wbdata(const uint8_t *image, uint32_t size, WBData *out) {
    if (!DW_CLEAR_AND_CHECK_INPUT(image, size, out)) {
        calStatus.wbStatus = UNKNOWN_FAILURE;
        return;
    }
    if (!dw_block_crc_ok(image, kDwWbBlock)) {
        ZUB_LOGE("Invalid CRC");
        calStatus.wbStatus = CRC_FAILURE;
        return;
    }

    // Each limit is a single byte of thousandths, so 50 means 0.05 and none can exceed 0.255.
    // Minimum comes before maximum, R/G before B/G; the order is positional.
    const WbLimits limits = {wb_limit_from_thousandths(image[kDwWbROverGLimitMin]),
                             wb_limit_from_thousandths(image[kDwWbROverGLimitMax]),
                             wb_limit_from_thousandths(image[kDwWbBOverGLimitMin]),
                             wb_limit_from_thousandths(image[kDwWbBOverGLimitMax])};
    // The golden ratios start at image byte 83 and the unit's at byte 97, both inside the block
    // whose CRC has just passed.
    const WbRatios golden =
        read_ratios(image, kDwWbGoldenROverG, kDwWbGoldenBOverG, kDwWbGoldenGrOverGb);
    const WbRatios unit = read_ratios(image, kDwWbUnitROverG, kDwWbUnitBOverG, kDwWbUnitGrOverGb);
    ZUB_LOGI("eeprom Unit   R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(unit.rOverG),
             static_cast<double>(unit.bOverG), static_cast<double>(unit.grOverGb));
    ZUB_LOGI("eeprom Golden R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(golden.rOverG),
             static_cast<double>(golden.bOverG), static_cast<double>(golden.grOverGb));
    ZUB_LOGI("eeprom Golden Limits R/G min: %f, max: %f, B/G min: %f, max: %f",
             static_cast<double>(limits.rOverGMin), static_cast<double>(limits.rOverGMax),
             static_cast<double>(limits.bOverGMin), static_cast<double>(limits.bOverGMax));

    // The record is still all zero here, so a refusal by this test or the next leaves no partial
    // ratios behind, and the host sees LIMIT_FAILURE for both.
    if (!wb_within_limits(unit, golden, limits)) {
        ZUB_LOGE("WB Calibration values are off limits");
        calStatus.wbStatus = LIMIT_FAILURE;
        return;
    }
    // Gr/Gb is never limit-tested and a zero R/G or B/G can pass a low
    // enough unit value: a quotient must never reach the host as inf or NaN.
    if (wb_golden_has_zero(golden)) {
        ZUB_LOGE("goldenROverG or goldenBOverG or goldenGrOverGb are 0, risky of NaN.");
        calStatus.wbStatus = LIMIT_FAILURE;
        return;
    }
    // Reached only with three non-zero golden ratios, which the quotients need as divisors. The
    // log below reads the record back, so it has to follow the fill.
    wb_fill_record(out, unit, golden);
    ZUB_LOGI("eeprom AWB R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(out->rOverG),
             static_cast<double>(out->bOverG), static_cast<double>(out->grOverGb));
    calStatus.wbStatus = OK;
}
