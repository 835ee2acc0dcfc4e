// The argument test that every decoder of this plug-in runs first.
#pragma once

#include <stdint.h>

// Refuses a null image or record (one error line under `decoder` and `line`)
// and an image whose size is not kOtpImageSize (the size test's own line).
// Returns false on a refusal: the decoder then stores UNKNOWN_FAILURE and
// returns without reading the image. The record is neither read nor written.
bool otp_check_input(const uint8_t *image, uint32_t size, const void *record, const char *decoder,
                     int line);

#define OTP_CHECK_INPUT(image, size, out) \
    otp_check_input((image), (size), (out), __func__, __LINE__)
