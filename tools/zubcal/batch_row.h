// One row of a batch run per image, its CSV form, and the yield summary.
#pragma once

#include <zub_cal_host/decode_session.h>
#include <zub_cal_host/record_json.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// The status words a batch row carries: those some plug-in decodes.
inline constexpr size_t kRowStatusWords = 5;

// What the yield summary counts of a row, in a small record of fixed size,
// so the process that collects the rows counts them without parsing them.
struct RowCounts {
    static constexpr int8_t kNotDecoded = -2;  // the block's decoder did not run
    static constexpr int8_t kOtherCode = 4;    // a word outside the five codes
    bool decoded = false;                      // false: the row holds an error
    bool ok = false;
    // Per status word: NOT_AVAILABLE .. UNKNOWN_FAILURE, kOtherCode or kNotDecoded.
    std::array<int8_t, kRowStatusWords> status{};
};
RowCounts row_counts(const Json &row);

// The row as written: a CSV line, or a JSON line (also the form the
// readable table is made from). No line end.
enum class RowFormat { Csv, JsonLine };
std::string row_text(const Json &row, RowFormat format);

// What a worker sends back for one image: the row's counts, then its text,
// so the collecting process only counts and writes.
std::string row_message(const Json &row, RowFormat format);
// Splits a message; false when it is not one.
bool read_row_message(std::string_view message, RowCounts &counts, std::string_view &text);

class YieldSummary {
  public:
    void add(const RowCounts &row);
    void add(const Json &row) { add(row_counts(row)); }
    size_t images() const { return images_; }
    size_t errors() const { return errors_; }
    size_t allOk() const { return allOk_; }
    std::string text() const;

  private:
    size_t images_ = 0, errors_ = 0, allOk_ = 0;
    // images per status word and code: NOT_AVAILABLE .. UNKNOWN_FAILURE, other
    std::array<std::array<size_t, CAL_STATUS_CODE_COUNT + 1>, kRowStatusWords> counts_{};
};

}  // namespace zubcal::tool
