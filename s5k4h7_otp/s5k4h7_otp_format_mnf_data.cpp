#include "cal_status.h"
#include "s5k4h7_otp_decoders.h"

// Not decoded yet: never report success.
void s5k4h7_otp_format_mnf_data(const uint8_t *, uint32_t, MnfData *) {
    calStatus.mnfStatus = UNKNOWN_FAILURE;
}
