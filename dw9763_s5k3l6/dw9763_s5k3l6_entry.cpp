// Entry point of the DW9763/S5K3L6 plug-in: the library's only export.
#include "debug_property.h"
#include "dw9763_s5k3l6_decoders.h"
#include "plugin_status.h"

void zub_dw9763_s5k3l6_get_cal_status(CalStatus *out) { CAL_STATUS_REPORT(out); }

// C linkage keeps the name unmangled, so it can be looked up as a plain symbol; default visibility
// exports it even from a build that hides symbols.
extern "C" __attribute__((visibility("default"))) void GetEEPROMLibraryAPIs(
    EEPROMLibraryAPIs *apis) {
    cal_debug_read_property();
    // The caller owns `apis`, which must not be null: the table is filled in place.
    apis->pluginWord1 = 1;
    apis->pluginWord2 = 0;
    apis->format_lsc = zub_dw9763_s5k3l6_format_lsc;
    apis->format_wbdata = zub_dw9763_s5k3l6_format_wbdata;
    apis->format_afc = zub_dw9763_s5k3l6_format_afc;
    apis->format_pdaf = zub_dw9763_s5k3l6_format_pdaf;
    apis->format_mnf_data = zub_dw9763_s5k3l6_format_mnf_data;
    apis->get_cal_status = zub_dw9763_s5k3l6_get_cal_status;
}
