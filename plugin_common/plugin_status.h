// The plug-in's own status record and its factory report (the record's type
// is the host interface's, <zub_cal/cal_status.h>).
#pragma once

#include <zub_cal/cal_status.h>

// One per loaded plug-in, every word NOT_AVAILABLE at load. Each decoder
// stores its outcome into its own word; nothing ever resets it.
extern CalStatus calStatus;

// Names of the codes, indexed by code + 1.
extern const char *const calStatusNames[CAL_STATUS_CODE_COUNT];

// Copies every word to `out` and logs the factory report line under `func`
// and `line`, the plug-in's report routine and its call site. A null `out`
// logs one error line under the same name instead, and nothing else.
void cal_status_report(CalStatus *out, const char *func, int line);

#define CAL_STATUS_REPORT(out) cal_status_report((out), __func__, __LINE__)
