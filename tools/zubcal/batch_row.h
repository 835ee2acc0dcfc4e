// One row of a batch run per image and its CSV form.
#pragma once

#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/lot_stats.h>
#include <zub_cal_host/record_json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::tool {

class BatchDecoder;

// Decodes `file` with `decoder` and returns its row:
//   {"file", "plugin", "imageSize", "error", "ok", "status": {word: name},
//    "values": {serialNumber, partNumber, ..., infPos, macroPos, rOverG, ...}}
// An unreadable file or a size no plug-in takes becomes a row whose "error"
// says so; this never throws. `seen`, when given, is shown the decode the
// row is made from (the report takes the shading tables from it).
using DecodeSeen = std::function<void(const DecodeResult &)>;
Json batch_row(const std::string &file, BatchDecoder &decoder, const DecodeOptions &options,
               const DecodeSeen &seen = {});
Json batch_error_row(const std::string &file, const std::string &error);

std::string csv_header();
std::string csv_line(const Json &row);

// The row as written: a CSV line, or a JSON line (also the form the
// readable table is made from). No line end.
enum class RowFormat { Csv, JsonLine };
std::string row_text(const Json &row, RowFormat format);

// What a worker sends back for one image: the image as the lot statistics
// see it, then the row's text, so the collecting process only counts and
// writes.
std::string row_message(const Json &row, RowFormat format);
// Splits a message; false when it is not one.
bool read_row_message(std::string_view message, LotImage &image, std::string_view &text);

}  // namespace zubcal::tool
