#include "cal_status.h"
#include "zub_dw9763_s5k3l6_decoders.h"

// Not decoded yet: never report success.
void zub_dw9763_s5k3l6_format_wbdata(const uint8_t *, uint32_t, WBData *) {
    calStatus.wbStatus = UNKNOWN_FAILURE;
}
