// One row of a batch run per image, its CSV form, and the yield summary.
#pragma once

#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_json.h>

#include <map>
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

class YieldSummary {
  public:
    void add(const Json &row);
    size_t images() const { return images_; }
    size_t errors() const { return errors_; }
    size_t allOk() const { return allOk_; }
    std::string text() const;

  private:
    size_t images_ = 0, errors_ = 0, allOk_ = 0;
    // status word -> status name -> images
    std::map<std::string, std::map<std::string, size_t>> counts_;
};

}  // namespace zubcal::tool
