// Steps that every decoder of this plug-in takes in the same way.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dw9763_s5k3l6_map.h"

// The start of every decode: clears the record's `recordSize` bytes (when
// there is a record), then refuses a null image or record and an image whose
// size is not kDwImageSize. A refusal logs under `decoder` and `line` (the
// size test's own line first, then "OTP DATA LENGTH INVALID!!!") and returns
// false; the decoder then stores UNKNOWN_FAILURE and returns without reading
// the image.
bool dw_clear_and_check_input(const uint8_t *image, uint32_t size, void *record, size_t recordSize,
                              const char *decoder, int line);

#define DW_CLEAR_AND_CHECK_INPUT(image, size, out) \
    dw_clear_and_check_input((image), (size), (out), sizeof *(out), __func__, __LINE__)

// Tests `block` of a whole, right-sized image against the reference behind it
// (check_crc16 logs the values and the verdict).
bool dw_block_crc_ok(const uint8_t *image, DwBlock block);
