/*
 * Decodes the unit and golden white-balance ratios of one information page and fills the host's
 * record only if they hold up. The data passes a fixed chain of gates: arguments, page choice, the
 * block's own CRC, the limits around golden, and a test for zero golden ratios. The first gate
 * that fails sets calStatus.wbStatus and ends the call. The page index is the cached one that the
 * manufacturing decoder uses too.
 */
#include "be_read.h"
#include "cal_log.h"
#include "crc16.h"
#include "plugin_status.h"
#include "s5k4h7_otp_decoders.h"
#include "s5k4h7_otp_input.h"
#include "s5k4h7_otp_map.h"
#include "s5k4h7_otp_page_select.h"
#include "wb_ratio.h"

namespace {

// The ratios are fixed-point with 14 fraction bits: 0x2000 is 8192 / 16384 = 0.5. Unit and golden
// share this layout, so one reader serves both.
WbRatios read_ratios(const uint8_t *ratios) {
    return {wb_ratio_from_q2_14(read_be16(ratios + kOtpWbRatioROverG)),
            wb_ratio_from_q2_14(read_be16(ratios + kOtpWbRatioBOverG)),
            wb_ratio_from_q2_14(read_be16(ratios + kOtpWbRatioGrOverGb))};
}

float read_limit(const uint8_t *page, uint32_t window) {
    return wb_limit_from_thousandths(read_be16(page + window));
}

}  // namespace

// Only dataValid is cleared: every other byte of the record keeps what the
// host left there unless the decode succeeds.
void s5k4h7_otp_format_wbdata(const uint8_t *image, uint32_t size, WBData *out) {
    // Runs ahead of the argument test so that a refused image also leaves dataValid at 0; the
    // record has not been checked yet, hence the null test here.
    if (out != nullptr) {
        out->dataValid = 0;
    }
    if (!OTP_CHECK_INPUT(image, size, out)) {
        calStatus.wbStatus = UNKNOWN_FAILURE;
        return;
    }
    const int32_t index = s5k4h7_otp_select_page(image);
    if (index == kOtpNoValidPage) {
        ZUB_LOGE("All otp pages are invalid");
        calStatus.wbStatus = CRC_FAILURE;
        return;
    }
    // The page search covers only the manufacturing bytes; the white-balance
    // block has its own CRC, tested on the chosen page alone.
    const uint8_t *page = otp_page(image, kOtpInfoPages, index);
    // Covers page bytes 56 to 112, with the reference at 113 and 114. A failure ends the decode:
    // the other pages are not tried.
    if (!check_crc16(page + kOtpWbCrcStart, kOtpWbCrcLength,
                     read_be16(page + kOtpWbCrcReference))) {
        ZUB_LOGE("Invalid CRC");
        calStatus.wbStatus = CRC_FAILURE;
        return;
    }

    const WbRatios unit = read_ratios(page + kOtpWbUnitRatios);
    const WbRatios golden = read_ratios(page + kOtpWbGoldenRatios);
    ZUB_LOGI("Unit   R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(unit.rOverG),
             static_cast<double>(unit.bOverG), static_cast<double>(unit.grOverGb));
    ZUB_LOGI("Golden R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(golden.rOverG),
             static_cast<double>(golden.bOverG), static_cast<double>(golden.grOverGb));

    // The windows advance by one byte, not two: bytes 01 02 03 from page byte 34 on give 0x0102
    // (0.258) as the R/G minimum and 0x0203 (0.515) as its maximum.
    const WbLimits limits = {read_limit(page, kOtpWbRGLimitMin), read_limit(page, kOtpWbRGLimitMax),
                             read_limit(page, kOtpWbBGLimitMin),
                             read_limit(page, kOtpWbBGLimitMax)};
    if (!wb_within_limits(unit, golden, limits)) {
        ZUB_LOGE("WB Calibration values are off limits");
        calStatus.wbStatus = LIMIT_FAILURE;
        return;
    }
    // The limits alone do not catch this: with golden R/G 0 and a maximum of 12.8, a unit R/G of
    // 0.0156 lies within them and arrives here.
    if (wb_golden_has_zero(golden)) {
        ZUB_LOGE("goldenROverG or goldenBOverG or goldenGrOverGb are 0, risky of NaN.");
        calStatus.wbStatus = LIMIT_FAILURE;
        return;
    }

    calStatus.wbStatus = OK;
    wb_fill_record(out, unit, golden);
    ZUB_LOGI("Factor R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(out->rOverG),
             static_cast<double>(out->bOverG), static_cast<double>(out->grOverGb));
}
