// Writing an image description (image_describe.h): the field forms every
// kind shares, each written the way compose reads it back. Each kind's
// describe writes its fields with these.
#pragma once

#include <zub_cal_host/core/big_endian.h>
#include <zub_cal_host/core/hex_text.h>
#include <zub_cal_host/core/json.h>
#include <zub_cal_host/image/description_fields.h>

#include <cstdint>
#include <span>
#include <string>

namespace zubcal::description {

// Printable characters as a string (a part number's trailing 0 bytes are
// its padding); anything else as {"hex": ...} over the field's whole width.
Json text_json(std::span<const uint8_t> bytes, bool padded);
// The manufacturing fields of `fields`, read at their offsets in `place`.
Json mnf_json(std::span<const FieldPlace> fields, std::span<const uint8_t> place);
// Q2.14 ratios: code / 16384 is exact in a double and reads back as itself.
Json codes_json(std::span<const uint8_t> bytes, size_t at);
// `count` 16-bit values from `at`.
Json values_json(std::span<const uint8_t> bytes, size_t at, size_t count);
// Four lens-shading channels of 221 values from `at`.
Json lsc_json(std::span<const uint8_t> bytes, size_t at);
// "sealed" when the stored reference is the block's CRC, else the reference.
Json reference_json(uint16_t stored, uint16_t crc);

}  // namespace zubcal::description
