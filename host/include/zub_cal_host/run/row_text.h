// A batch row as written: its CSV line, its JSON line and the cells of the
// readable table, each made by walking the batch columns.
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/run/image_row.h>

#include <string>
#include <string_view>
#include <vector>

namespace zubcal {

std::string csv_header();
std::string csv_line(const ImageRow &row);
// {"file", "plugin", "imageSize", "error", "ok", "status": {word: name},
//  "values": {serialNumber, partNumber, ..., infPos, macroPos, rOverG, ...}}
// with only the values and status words the row holds.
Json row_json(const ImageRow &row);

// The readable table batch prints on a terminal: its heading, and a row's
// cells (file, plug-in, the decoders' statuses, serial number, error).
std::vector<std::string> table_heading();
std::vector<std::string> table_cells(const ImageRow &row);

// The row as written: a CSV line, a JSON line, the readable table's cells
// (framed as a worker message's parts are; see read_table_cells), or the
// row itself as bytes between the processes of one run (see
// read_typed_row in row_message.h), for a front end that keeps the typed
// row. No line end.
enum class RowFormat { Csv, JsonLine, TableCells, Typed };
std::string row_text(const ImageRow &row, RowFormat format);
// The cells of a row_text(row, RowFormat::TableCells); empty when `text`
// is not one.
std::vector<std::string> read_table_cells(std::string_view text);

}  // namespace zubcal
