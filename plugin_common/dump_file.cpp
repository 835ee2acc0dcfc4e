#include "dump_file.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "cal_log.h"
#include "platform_services.h"

namespace {

// The path buffer is zero-filled first and bounded; no fixed name comes near it.
constexpr size_t kDumpPathSize = 128;
constexpr mode_t kDumpFileMode = 0644;

}  // namespace

void dump_file_write(const char *func, const char *fileName, const uint8_t *data, uint32_t length,
                     DumpMode mode) {
    char path[kDumpPathSize];
    memset(path, 0, sizeof path);
    snprintf(path, sizeof path, "%s%s", kDumpDirectory, fileName);

    // A link planted at the path is refused like any file that cannot be
    // opened.
    FILE *file = platform_create_device_file(path);
    if (file == nullptr) {
        ZUB_LOG_AS(ANDROID_LOG_ERROR, func, __LINE__, "Cannot open file name: %s", path);
        return;
    }
    if (mode == DumpMode::SetMode0644) {
        // Through the open descriptor, so the mode lands on the file written
        // and not on whatever the path names a moment later.
        fchmod(fileno(file), kDumpFileMode);
    }
    fwrite(data, 1, length, file);
    ZUB_LOG_AS(ANDROID_LOG_INFO, func, __LINE__, " Writing to %s", path);
    fclose(file);
}
