#include "cal_status.h"
#include "s5k4h7_otp_decoders.h"

// Not decoded yet: never report success.
void s5k4h7_otp_format_wbdata(const uint8_t *, uint32_t, WBData *) {
    calStatus.wbStatus = UNKNOWN_FAILURE;
}
