#include "plugin_status.h"

#include "cal_log.h"

CalStatus calStatus = {NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE,
                       NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE};

const char *const calStatusNames[CAL_STATUS_CODE_COUNT] = {
    "NOT_AVAILABLE", "OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE",
};

namespace {

// Only this plug-in's decoders write the record, and only with the five codes.
inline const char *status_name(int32_t code) { return calStatusNames[code + 1]; }

}  // namespace

void cal_status_report(CalStatus *out, const char *func, int line) {
    // Refused as the decoders refuse a null record: there is nothing to copy
    // to, and a report line would claim the host received the words.
    if (out == nullptr) {
        ZUB_LOG_AS(ANDROID_LOG_ERROR, func, line, "Invalid argument: null status record");
        return;
    }
    *out = calStatus;
    ZUB_LOG_AS(ANDROID_LOG_INFO, func, line,
               "[FACTORY] [ZUB_CALIBRATION] mnfStatus: %s; wbStatus: %s; afStatus: %s; "
               "lsStatus: %s; pdafStatus: %s; dualStatus:%s; oisStatus:%s; stereoCalStatus:%s",
               status_name(out->mnfStatus), status_name(out->wbStatus), status_name(out->afStatus),
               status_name(out->lsStatus), status_name(out->pdafStatus),
               status_name(out->dualStatus), status_name(out->oisStatus),
               status_name(out->stereoCalStatus));
}
