// Entry point of the S5K4H7 OTP plug-in: the library's only export.
#include "debug_property.h"
#include "plugin_status.h"
#include "s5k4h7_otp_decoders.h"

void s5k4h7_otp_get_cal_status(CalStatus *out) { CAL_STATUS_REPORT(out); }

extern "C" __attribute__((visibility("default"))) void GetEEPROMLibraryAPIs(
    EEPROMLibraryAPIs *apis) {
    cal_debug_read_property();
    apis->pluginWord1 = 1;
    apis->pluginWord2 = 0;
    apis->format_lsc = s5k4h7_otp_format_lsc;
    apis->format_wbdata = s5k4h7_otp_format_wbdata;
    // This sensor has no auto focus; the host must not find a stale decoder
    // there. The PDAF slot stays as the host left it.
    apis->format_afc = nullptr;
    apis->hostSlot6 = nullptr;
    apis->format_mnf_data = s5k4h7_otp_format_mnf_data;
    apis->get_cal_status = s5k4h7_otp_get_cal_status;
}
