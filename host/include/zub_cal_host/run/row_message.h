// The typed row as bytes between the processes of one run, for a front end
// that keeps the typed row (the Python package); the lot session carries
// it as that front end's part of the row.
#pragma once

#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/row_text.h>

#include <string>
#include <string_view>

namespace zubcal {

// The row itself as bytes (what row_text(row, RowFormat::Typed) gives).
std::string typed_row_bytes(const ImageRow &row);
// The row of a row_text(row, RowFormat::Typed); false when `text` is not one.
bool read_typed_row(std::string_view text, ImageRow &row);

}  // namespace zubcal
