#include "cal_status.h"
#include "zub_dw9763_s5k3l6_decoders.h"

// Not decoded yet: never report success.
void zub_dw9763_s5k3l6_format_mnf_data(const uint8_t *, uint32_t, MnfData *) {
    calStatus.mnfStatus = UNKNOWN_FAILURE;
}
