#include "be_read.h"
#include "cal_log.h"
#include "plugin_status.h"
#include "s5k4h7_otp_decoders.h"
#include "s5k4h7_otp_input.h"
#include "s5k4h7_otp_map.h"
#include "s5k4h7_otp_page_select.h"

namespace {

constexpr int32_t kLscPresetCode = 3;

}  // namespace

// The tables keep the stored order, entry for entry. The record is never
// cleared: a failure leaves all of it, and a success bytes 10-11 and from
// 3548 on, as the host left them.
void s5k4h7_otp_format_lsc(const uint8_t *image, uint32_t size, LSCData *out) {
    if (!OTP_CHECK_INPUT(image, size, out)) {
        calStatus.lsStatus = UNKNOWN_FAILURE;
        return;
    }
    const int32_t index = s5k4h7_otp_select_lsc_page(image);
    if (index == kOtpNoValidPage) {
        ZUB_LOGE("All otp lsc pages are invalid");
        calStatus.lsStatus = CRC_FAILURE;
        return;
    }
    const uint8_t *tables = otp_page(image, kOtpLscPages, index) + kOtpLscTables;
    for (uint32_t entry = 0; entry < LSC_TABLE_ENTRIES; ++entry) {
        ZUB_LOGI("LSC data, MIRROR OFF,  FLIP OFF !!!");
        for (uint32_t table = 0; table < LSC_TABLE_COUNT; ++table) {
            const uint8_t *value = tables + kOtpLscTableLength * table + kOtpLscEntryLength * entry;
            out->gainTables[table][entry] = static_cast<float>(read_be16(value));
        }
    }
    out->tableSize = LSC_TABLE_ENTRIES;
    out->dataValid = 1;
    out->presetCode = kLscPresetCode;
    calStatus.lsStatus = OK;
}
