/*
 * Turns the property's text into a 0/1 flag; text without a leading number gives 0.
 */
#include "debug_property.h"

#include <stdlib.h>

#include "platform_services.h"

uint8_t calDebugEnabled = 0;

void cal_debug_read_property() {
    char value[kPropertyValueMax];
    platform_property_get("persist.vendor.camera.cal.debug", value, "0");
    calDebugEnabled = atoi(value) != 0 ? 1 : 0;
}
