/*
 * Tests the pointers before the size, and logs a null under the caller's own function name and
 * line, so the shared test still points at the decoder that was called.
 */
#include "s5k4h7_otp_input.h"

#include "buf_size.h"
#include "cal_log.h"
#include "s5k4h7_otp_map.h"

bool otp_check_input(const uint8_t *image, uint32_t size, const void *record, const char *decoder,
                     int line) {
    if (image == nullptr || record == nullptr) {
        ZUB_LOG_AS(ANDROID_LOG_ERROR, decoder, line, "Invalid argument: null image or record");
        return false;
    }
    return is_buf_size_valid(size, kOtpImageSize);
}
