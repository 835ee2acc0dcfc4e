#include "cal_status.h"
#include "s5k4h7_otp_decoders.h"

// Not decoded yet: never report success.
void s5k4h7_otp_format_lsc(const uint8_t *, uint32_t, LSCData *) {
    calStatus.lsStatus = UNKNOWN_FAILURE;
}
