// Linux stand-ins for the device's property store and file system, so the
// plug-ins run unchanged in host tools, tests and CI.
//
//   ZUB_CAL_PROPERTIES  a build.prop-style file ("key=value" lines, '#'
//                       comments), read afresh at every call. An unset
//                       variable, a missing file or a missing key gives the
//                       default. A repeated key takes its last value.
//   ZUB_CAL_SYSROOT     a directory under which device paths are placed, so
//                       dump files never land in the host's own /data.
#include <stdlib.h>
#include <string.h>

#include "../create_file.h"
#include "../platform_services.h"

namespace {

// Room for the sysroot plus the longest device path (128 bytes).
constexpr size_t kHostPathMax = 4096 + 128;

// Reads one line of `file`, matching it against `key`. Returns true and fills
// `value` (cut to kPropertyValueMax - 1 characters) when the line sets the key.
// The stream is always left at the start of the next line.
bool read_property_line(FILE *file, const char *key, char *value, bool *atEnd) {
    int c = getc(file);
    while (c == ' ' || c == '\t') {
        c = getc(file);
    }
    size_t matched = 0;
    bool keyMatches = c != '#';
    while (c != EOF && c != '\n' && c != '=') {
        // A NUL in the file equals the key's terminator: stop at the key's
        // end, or the match would run on into the memory behind it.
        if (keyMatches && key[matched] != '\0' && key[matched] == static_cast<char>(c)) {
            ++matched;
        } else {
            keyMatches = false;
        }
        c = getc(file);
    }
    bool found = false;
    if (c == '=' && keyMatches && key[matched] == '\0') {
        found = true;
        size_t length = 0;
        c = getc(file);
        while (c != EOF && c != '\n') {
            if (length < static_cast<size_t>(kPropertyValueMax - 1)) {
                value[length++] = static_cast<char>(c);
            }
            c = getc(file);
        }
        if (length > 0 && value[length - 1] == '\r') {
            --length;
        }
        value[length] = '\0';
    }
    while (c != EOF && c != '\n') {
        c = getc(file);
    }
    *atEnd = c == EOF;
    return found;
}

}  // namespace

int platform_property_get(const char *key, char *value, const char *defaultValue) {
    char found[kPropertyValueMax];
    bool haveValue = false;
    const char *path = getenv("ZUB_CAL_PROPERTIES");
    FILE *file = path != nullptr ? fopen(path, "re") : nullptr;
    if (file != nullptr) {
        bool atEnd = false;
        while (!atEnd) {
            if (read_property_line(file, key, found, &atEnd)) {
                haveValue = true;
            }
        }
        fclose(file);
    }
    const char *source = haveValue ? found : (defaultValue != nullptr ? defaultValue : "");
    size_t length = strlen(source);
    if (length > static_cast<size_t>(kPropertyValueMax - 1)) {
        length = kPropertyValueMax - 1;
    }
    memcpy(value, source, length);
    value[length] = '\0';
    return static_cast<int>(length);
}

FILE *platform_create_device_file(const char *devicePath) {
    const char *sysroot = getenv("ZUB_CAL_SYSROOT");
    if (sysroot == nullptr || sysroot[0] == '\0') {
        return create_file_for_writing(devicePath);
    }
    char hostPath[kHostPathMax];
    const int length = snprintf(hostPath, sizeof hostPath, "%s%s", sysroot, devicePath);
    if (length < 0 || static_cast<size_t>(length) >= sizeof hostPath) {
        return nullptr;
    }
    return create_file_for_writing(hostPath);
}
