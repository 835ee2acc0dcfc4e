// One row of a batch run per image and its CSV form.
#pragma once

#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_json.h>

#include <string>
#include <vector>

namespace zubcal::tool {

class BatchDecoder;

// Decodes `file` with `decoder` and returns its row:
//   {"file", "plugin", "imageSize", "error", "ok", "status": {word: name},
//    "values": {serialNumber, partNumber, ..., infPos, macroPos, rOverG, ...}}
// An unreadable file or a size no plug-in takes becomes a row whose "error"
// says so; this never throws.
Json batch_row(const std::string &file, BatchDecoder &decoder, const DecodeOptions &options);
Json batch_error_row(const std::string &file, const std::string &error);

std::string csv_header();
std::string csv_line(const Json &row);

}  // namespace zubcal::tool
