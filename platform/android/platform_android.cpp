// On the device the services are the platform's own.
#include <cutils/properties.h>

#include "../platform_services.h"

static_assert(kPropertyValueMax == PROPERTY_VALUE_MAX, "property buffer size");

int platform_property_get(const char *key, char *value, const char *defaultValue) {
    return property_get(key, value, defaultValue);
}

FILE *platform_open_device_file(const char *devicePath, const char *mode) {
    return fopen(devicePath, mode);
}
