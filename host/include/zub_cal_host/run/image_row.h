// One row of a batch run per image, and its CSV and JSON forms.
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/text/record_json.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zubcal {

class BatchWorker;

// The status words a row has a column for: every word a decoder writes.
inline constexpr size_t kRowStatusWords = 5;

// One value cell: empty, a text, an integer, a number or a map size.
using RowCell = std::variant<std::monostate, std::string, int64_t, uint64_t, double, MapSize>;

// A value column as a typed front end sees it: its name and the kind of its
// values (Count cells are uint64_t, Number cells double, Size cells a
// MapSize, Text and Date cells a string), in column order.
struct RowColumn {
    std::string_view name;
    ValueKind kind;
};
std::span<const RowColumn> row_value_columns();

// One image's row, held as its columns rather than as JSON: a batch formats
// thousands of rows a second, and each is written once, as CSV or as JSON.
struct ImageRow {
    std::string file;    // the name as text (file_name_text)
    std::string plugin;  // empty when no plug-in took the image
    std::optional<uint64_t> imageSize;
    std::string error;  // why the image was not decoded; empty when it was
    bool ok = false;
    // Per word of kStatusWords (first kRowStatusWords), the status its
    // decoder reported; none when the decoder did not run.
    std::array<std::optional<int32_t>, kRowStatusWords> status{};
    std::vector<RowCell> values;  // one per value column, in column order
    // Not written in the row; for the lot statistics.
    uint64_t contentHash = 0;  // of the bytes read; 0 when none were
    bool noImageSize = false;  // the file's size is that of no image kind
    // For the lot history, when asked for: the bytes read, their SHA-256
    // (lower-case hex) and their number; empty when none were read.
    std::string sha256;
    std::optional<uint64_t> fileSize;
};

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

std::string csv_header();
std::string csv_line(const ImageRow &row);
// {"file", "plugin", "imageSize", "error", "ok", "status": {word: name},
//  "values": {serialNumber, partNumber, ..., infPos, macroPos, rOverG, ...}}
// with only the values the row holds.
Json row_json(const ImageRow &row);

// The readable table batch prints on a terminal: its heading, and a row's
// cells (file, plug-in, the decoders' statuses, serial number, error).
std::vector<std::string> table_heading();
std::vector<std::string> table_cells(const ImageRow &row);

// The row as written: a CSV line, a JSON line, the readable table's cells
// (framed as a worker message's parts are; see read_table_cells), or the
// row itself as bytes between the processes of one run (see read_typed_row),
// for a front end that keeps the typed row. No line end.
enum class RowFormat { Csv, JsonLine, TableCells, Typed };
std::string row_text(const ImageRow &row, RowFormat format);
// The cells of a row_text(row, RowFormat::TableCells); empty when `text`
// is not one.
std::vector<std::string> read_table_cells(std::string_view text);
// The row of a row_text(row, RowFormat::Typed); false when `text` is not one.
bool read_typed_row(std::string_view text, ImageRow &row);

// The image as the lot statistics see it.
LotImage row_lot_image(const ImageRow &row);

// What a worker sends back for one image: the image as the lot statistics
// see it, then the row's text, so the collecting process only counts and
// writes.
std::string row_message(const ImageRow &row, RowFormat format);
// Splits a message; false when it is not one.
bool read_row_message(std::string_view message, LotImage &image, std::string_view &text);

}  // namespace zubcal
