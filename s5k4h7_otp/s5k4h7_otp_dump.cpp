#include "cal_log.h"
#include "dump_file.h"
#include "s5k4h7_otp_decoders.h"
#include "s5k4h7_otp_map.h"

void s5k4h7_eeprom_dump_bin(const uint8_t *image) {
    ZUB_LOGI("start writing file");
    // The file keeps the permissions it was created with.
    dump_file_write(__func__, "zub_s5k4h7_otp_cali_dump.bin", image, kOtpImageSize,
                    DumpMode::KeepCreated);
    ZUB_LOGI(" end writing file");
}
