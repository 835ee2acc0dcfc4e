// An image as its description (image_description.h): every field by name,
// each CRC reference, and the bytes no field holds, such that
// compose_image() of the description gives the image back byte for byte,
// whether the image is whole, damaged or random bytes.
//
// A reference that held for its block's bytes is described as "sealed", so
// that a block edited in the description is sealed afresh; one that did not
// is kept as stored. Text that is not printable characters is given as
// {"hex": ...}, a gain map too large for the image by its size alone
// ("headerOnly"), and every byte the fields leave out under "bytes".
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/image/image_kind.h>

#include <cstdint>
#include <span>

namespace zubcal {

// Throws std::invalid_argument unless `image` has the size of `kind`'s image.
Json describe_image(std::span<const uint8_t> image, const ImageKindOps &kind);

}  // namespace zubcal
