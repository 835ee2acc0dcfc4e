// Choice of the information page and the lens-shading page, made once per
// load of the library and shared by the decoders.
#pragma once

#include <stdint.h>

#include "s5k4h7_otp_map.h"

// The information-page choice, shared by the white-balance and manufacturing
// decoders. Zero at load; the first search sets the flag and it stays set
// until the library is unloaded, so a search is never repeated, not even one
// that found no valid page.
extern bool otpPageSearched;
extern int32_t otpPageIndex;  // 0 to 2, or kOtpNoValidPage

// The lens-shading-page choice, used by the lens-shading decoder alone.
extern bool otpLscPageSearched;
extern int32_t otpLscPageIndex;  // 0 to 2, or kOtpNoValidPage

// Index of the first information page whose CRC over page bytes 0-30 holds
// and whose flag is valid, or kOtpNoValidPage. Searches only on the first
// call; later calls return the cached answer without looking at `image`,
// which must be a whole image of kOtpImageSize bytes.
int32_t s5k4h7_otp_select_page(const uint8_t *image);

// The same for the lens-shading pages, over page bytes 0-1768.
int32_t s5k4h7_otp_select_lsc_page(const uint8_t *image);

// First byte of page `index` (0 to 2) of `kind`.
inline const uint8_t *otp_page(const uint8_t *image, const OtpPageKind &kind, int32_t index) {
    return image + kind.firstPage + kind.stride * static_cast<uint32_t>(index);
}
