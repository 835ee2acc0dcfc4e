// What a worker sends back for one image, and the typed row as bytes
// between the processes of one run.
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

// What a worker sends back for one image: the image as the lot statistics
// see it, then the row's text, so the collecting process only counts and
// writes.
std::string row_message(const ImageRow &row, RowFormat format);
// Splits a message; false when it is not one.
bool read_row_message(std::string_view message, LotImage &image, std::string_view &text);

}  // namespace zubcal
