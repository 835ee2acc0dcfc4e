// One row of a batch run per image, held as its typed columns (see
// text/batch_columns.h), and how an image's row is made.
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/text/batch_columns.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zubcal {

class BatchWorker;

// One value cell: empty, a text, an integer, a number or a map size (Count
// cells are uint64_t, Number cells double, Size cells a MapSize, Text and
// Date cells a string).
using RowCell = std::variant<std::monostate, std::string, int64_t, uint64_t, double, MapSize>;

// One image's row, held as its columns rather than as JSON: a batch formats
// thousands of rows a second, and each is written once, as CSV or as JSON.
struct ImageRow {
    std::string file;    // the name as text (file_name_text)
    std::string plugin;  // empty when no plug-in took the image
    std::optional<uint64_t> imageSize;
    std::string error;  // why the image was not decoded; empty when it was
    bool ok = false;
    BlockStatuses status{};
    std::vector<RowCell> values;  // one per value column, in column order
    // Not written in the row; for the lot statistics.
    uint64_t contentHash = 0;  // of the bytes read; 0 when none were
    bool noImageSize = false;  // the file's size is that of no image kind
    // For the lot history, when asked for: the bytes read, their SHA-256
    // (lower-case hex) and their number; empty when none were read.
    std::string sha256;
    std::optional<uint64_t> fileSize;
};

// The cell of any column of a row, viewing the row: what each rendering
// (CSV, JSON, the Python frame) writes, column by column. Empty where the
// row holds no value (an empty plug-in or error too); a status column gives
// its code.
struct StatusCell {
    int32_t code;
};
using CellView = std::variant<std::monostate, std::string_view, int64_t, uint64_t, double, MapSize,
                              bool, StatusCell>;
CellView row_cell(const ImageRow &row, BatchColumn column);

// Decodes `file` with `decoder` and returns its row. An unreadable file or
// a size no plug-in takes becomes a row whose error says so; this never
// throws. `seen`, when given, is shown the decode the row is made from (the
// report takes the shading tables from it). With `fingerprint` the row
// carries the SHA-256 and size of the bytes read (the lot history's; a
// plain run does not pay for the hash).
using DecodeSeen = std::function<void(const DecodeResult &)>;
ImageRow image_row(const std::string &file, BatchWorker &decoder, const DecodeOptions &options,
                   const DecodeSeen &seen = {}, bool fingerprint = false);
ImageRow batch_error_row(const std::string &file, const std::string &error);

// Whether `size` is an image's: a size a plug-in takes (any size within the
// limit when the options name one).
bool is_image_size(uint64_t size, const DecodeOptions &options);
// Marks the row of a file that was not decoded as a file of no image size
// (noImageSize, and its size as imageSize) when `file` is a regular file
// whose size is no image's; leaves it as it is otherwise (a crash or a
// time-out on an image is a failed image).
void mark_no_image_size(ImageRow &row, const std::string &file, const DecodeOptions &options);

// The image as the lot statistics see it.
LotImage row_lot_image(const ImageRow &row);

}  // namespace zubcal
