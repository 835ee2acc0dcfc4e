/*
 * Hands the buffer to dump_file_write and logs before and after it, whatever the write's outcome.
 */
#include "cal_log.h"
#include "dump_file.h"
#include "dw9763_s5k3l6_decoders.h"

void zub_dw9763_s5k3l6_eeprom_dump_bin(const char *name, uint32_t length, const uint8_t *data) {
    ZUB_LOGI(" start writing file");
    dump_file_write(__func__, name, data, length, DumpMode::SetMode0644);
    ZUB_LOGI(" end writing file");
}
