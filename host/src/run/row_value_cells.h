// The value cells of a decoded row: how each value column's cell is taken
// from the decode and from the image bytes.
#pragma once

#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/run/image_row.h>

#include <cstdint>
#include <span>
#include <vector>

namespace zubcal {

// Every value cell of a row decoded as `r`, in value column order (one per
// value column of the batch columns), from the decode and from `image`.
void value_cells(std::span<const uint8_t> image, const DecodeResult &r, std::vector<RowCell> &v);

}  // namespace zubcal
