// The image operations that choose the kind themselves, from the image's
// description or from the plug-in that decoded it; the rest take a kind's
// operations (kind_ops.h).
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/load/decode.h>

#include <cstdint>
#include <span>
#include <vector>

namespace zubcal {

// Builds the image of the kind the description's "kind" names; with `seal`
// every CRC reference is written, then the references the description sets
// under "crc" (to keep a chosen, possibly wrong one). Without it the
// references hold only what "crc" sets.
std::vector<uint8_t> compose_image(const Json &description, bool seal = true);

// What `image` holds, read as the kind of plug-in that decoded it reads it
// (by the image's size when that plug-in is of no kind of the table).
ImageValues stored_values(std::span<const uint8_t> image, const DecodeResult &decoded);

}  // namespace zubcal
