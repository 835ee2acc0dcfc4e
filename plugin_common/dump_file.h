// Dump files: raw calibration bytes copied under "/data/vendor/camera/".
#pragma once

#include <stdint.h>

// The directory every dump file lies in, on the device.
constexpr char kDumpDirectory[] = "/data/vendor/camera/";

// Whether a dump sets the file's permission bits after opening it.
enum class DumpMode { KeepCreated, SetMode0644 };

// Creates or empties kDumpDirectory + `fileName` (never through a symbolic
// link), optionally sets its mode to 0644 through the open descriptor, writes `length` bytes of
// `data` and closes it. Logs "Cannot open file name" or "Writing to" with the device path under
// `func`, the dump routine on whose behalf it runs.
void dump_file_write(const char *func, const char *fileName, const uint8_t *data, uint32_t length,
                     DumpMode mode);
