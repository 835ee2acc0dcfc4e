#include "dw9763_s5k3l6_input.h"

#include <string.h>

#include "be_read.h"
#include "buf_size.h"
#include "cal_log.h"
#include "crc16.h"

bool dw_clear_and_check_input(const uint8_t *image, uint32_t size, void *record, size_t recordSize,
                              const char *decoder, int line) {
    // Cleared before anything is tested, so every refusal leaves the host a
    // zero record rather than what an earlier call left there.
    if (record != nullptr) {
        memset(record, 0, recordSize);
    }
    if (image == nullptr || record == nullptr) {
        ZUB_LOG_AS(ANDROID_LOG_ERROR, decoder, line, "Invalid argument: null image or record");
        return false;
    }
    if (!is_buf_size_valid(size, kDwImageSize)) {
        ZUB_LOG_AS(ANDROID_LOG_ERROR, decoder, line, "OTP DATA LENGTH INVALID!!!");
        return false;
    }
    return true;
}

bool dw_block_crc_ok(const uint8_t *image, DwBlock block) {
    const uint32_t reference = read_be16(image + dw_block_reference(block));
    return check_crc16(image + block.first, block.length, reference) != 0;
}
