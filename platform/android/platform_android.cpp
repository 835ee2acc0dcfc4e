// On the device the services are the platform's own.
#include <cutils/properties.h>

#include "../create_file.h"
#include "../platform_services.h"

static_assert(kPropertyValueMax == PROPERTY_VALUE_MAX, "property buffer size");

int platform_property_get(const char *key, char *value, const char *defaultValue) {
    return property_get(key, value, defaultValue);
}

FILE *platform_create_device_file(const char *devicePath) {
    return create_file_for_writing(devicePath);
}
