// Platform services the plug-ins call: the system property store and the
// device's file system. android/ maps them straight onto the platform;
// linux/ stands in where Linux has no such service.
#pragma once

#include <stdio.h>

// Size of a property value buffer, terminating NUL included.
constexpr int kPropertyValueMax = 92;

// Copies the value of `key` (at most kPropertyValueMax - 1 characters) into
// `value`, or `defaultValue` when the property is not set. Returns the length.
int platform_property_get(const char *key, char *value, const char *defaultValue);

// Creates or empties a file given by its path on the device, such as
// "/data/vendor/camera/x.bin", open for writing (create_file_for_writing:
// a symbolic link at the path is refused). Returns nullptr when it cannot.
FILE *platform_create_device_file(const char *devicePath);
