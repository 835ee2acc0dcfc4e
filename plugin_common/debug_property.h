// Debug mode: when on, the manufacturing decoders copy the raw image to a file.
#pragma once

#include <stdint.h>

// 0 at load; written only by the entry point, read by the manufacturing decoders.
extern uint8_t calDebugEnabled;

// Reads "persist.vendor.camera.cal.debug" (default "0") and sets
// calDebugEnabled to 1 when atoi of the value is not zero.
void cal_debug_read_property();
