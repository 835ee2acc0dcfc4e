// A batch row as CSV, as JSON and as the readable table's cells: one
// function per rendering, each walking the batch columns.
#include <zub_cal_host/core/wire.h>
#include <zub_cal_host/run/row_message.h>
#include <zub_cal_host/run/row_text.h>
#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace zubcal {
namespace {

// Appends `s` as one CSV field, quoted when it holds a separator or quote.
void append_field(std::string &out, std::string_view s) {
    // Line breaks count as well, since a bare one would end the CSV record. An empty text is plain
    // and adds nothing, so it reads the same as an empty cell.
    const bool plain = std::none_of(
        s.begin(), s.end(), [](char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; });
    if (plain) {
        out += s;
        return;
    }
    out += '"';
    // A quote inside the field is doubled, so a"b is written as "a""b".
    for (char c : s) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

template <class Integer>
void append_integer(std::string &out, Integer value) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars() cannot run out of
    // room and its error code is not looked at. It writes no terminating zero; the returned
    // pointer marks the end.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Appends a cell as one CSV field; an empty cell is an empty field.
void append_cell(std::string &out, const CellView &value) {
    struct Append {
        std::string &out;
        void operator()(std::monostate) const {}
        void operator()(std::string_view s) const { append_field(out, s); }
        void operator()(int64_t n) const { append_integer(out, n); }
        void operator()(uint64_t n) const { append_integer(out, n); }
        // The number's text takes the same quoting path as other text, so a comma in it could not
        // split the field.
        void operator()(double x) const { append_field(out, number_text(x)); }
        void operator()(const MapSize &size) const {
            // Both numbers share one field: width 16 and height 12 give 16x12.
            append_integer(out, size.width);
            out += 'x';
            append_integer(out, size.height);
        }
        void operator()(bool flag) const { out += flag ? "true" : "false"; }
        void operator()(StatusCell status) const { out += status_name(status.code); }
    };
    std::visit(Append{out}, value);
}

// Unlike the CSV form, numbers and flags keep their JSON type here and an empty cell becomes null.
// A NaN or infinite double is also written as null once the value is dumped.
Json cell_json(const CellView &value) {
    struct ToJson {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(StatusCell status) const { return status_name(status.code); }
        Json operator()(const MapSize &size) const { return size; }
        Json operator()(std::string_view s) const { return std::string(s); }
        Json operator()(int64_t n) const { return n; }
        Json operator()(uint64_t n) const { return n; }
        Json operator()(double x) const { return x; }
        Json operator()(bool flag) const { return flag; }
    };
    return std::visit(ToJson{}, value);
}

}  // namespace

// Names are joined without quoting, so none may hold a comma, quote or line break. csv_line()
// walks the same array, which keeps header and fields aligned; neither adds a line end.
std::string csv_header() {
    std::string out;
    for (const BatchColumnInfo &column : kBatchColumns) {
        if (!out.empty()) out += ',';
        out += column.name;
    }
    return out;
}

std::string csv_line(const ImageRow &row) {
    std::string out;
    out.reserve(512);
    for (const BatchColumnInfo &column : kBatchColumns) {
        // This relies on File being the first column. Testing for an empty `out` instead would
        // lose a comma whenever the file cell is empty, shifting each later field by one.
        if (column.id != BatchColumn::File) out += ',';
        append_cell(out, row_cell(row, column.id));
    }
    return out;
}

Json row_json(const ImageRow &row) {
    // The run's columns are always there (null when empty); a status word
    // or a value only when the row holds it.
    Json out = Json::object(), status = Json::object(), values = Json::object();
    for (const BatchColumnInfo &column : kBatchColumns) {
        const CellView cell = row_cell(row, column.id);
        if (column.source == ColumnSource::Run) {
            out[std::string(column.name)] = cell_json(cell);
        } else if (!std::holds_alternative<std::monostate>(cell)) {
            // Whatever is neither a Run nor a Status column lands in `values`.
            Json &to = column.source == ColumnSource::Status ? status : values;
            to[std::string(column.name)] = cell_json(cell);
        }
    }
    // Both objects are set even when nothing was put in them, so a reader finds {} rather than a
    // missing key. They replace a Run column of the same name.
    out["status"] = std::move(status);
    out["values"] = std::move(values);
    return out;
}

// The order here must match table_cells(): file, plug-in, status words, serial number, error.
std::vector<std::string> table_heading() {
    const auto name = [](BatchColumn column) { return std::string(column_info(column).name); };
    // A status column is headed by its word without "Status": the table is
    // read on a terminal, where it must fit.
    std::vector<std::string> heading{name(BatchColumn::File), name(BatchColumn::Plugin)};
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        const std::string_view word = kBatchColumns[kFirstStatusColumn + w].name;
        // mnfStatus would become mnf. A name without "Status" stays whole, because rfind() then
        // gives npos and substr() takes everything.
        heading.emplace_back(word.substr(0, word.rfind("Status")));
    }
    heading.insert(heading.end(), {name(BatchColumn::SerialNumber), name(BatchColumn::Error)});
    return heading;
}

std::vector<std::string> table_cells(const ImageRow &row) {
    // A row counts as failed as soon as it has an error text; its plug-in is then shown as a dash,
    // whatever the row holds.
    const bool failed = !row.error.empty();
    std::vector<std::string> cells{row.file, failed ? "-" : row.plugin};
    for (const auto &status : row.status) {
        cells.emplace_back(status ? status_name(*status) : "-");
    }
    // The serial number is shown only when its cell holds text; otherwise an empty string keeps
    // the error in its own column.
    const CellView serial = row_cell(row, BatchColumn::SerialNumber);
    const auto *text = std::get_if<std::string_view>(&serial);
    cells.emplace_back(text ? *text : std::string_view());
    cells.push_back(row.error);
    return cells;
}

std::string row_text(const ImageRow &row, RowFormat format) {
    switch (format) {
        case RowFormat::Csv:
            return csv_line(row);
        case RowFormat::JsonLine:
            // Indent -1 keeps the object on one line. With `replace`, bytes that are not valid
            // UTF-8, as a file name may hold, become the replacement character instead of making
            // dump() throw.
            return row_json(row).dump(-1, ' ', false, Json::error_handler_t::replace);
        case RowFormat::TableCells: {
            std::string out;
            WireWriter w(out);
            // No cell count is written: read_table_cells() reads texts until the input ends.
            for (const std::string &text : table_cells(row)) w.put(text);
            return out;
        }
        case RowFormat::Typed:
            return typed_row_bytes(row);
    }
    return {};
}

std::vector<std::string> read_table_cells(std::string_view text) {
    WireReader r(text);
    std::vector<std::string> cells;
    while (r.ok() && !r.atEnd()) r.get(cells.emplace_back());
    // A text cut short yields no cells at all rather than a partial row, which makes it look the
    // same as empty input.
    if (!r.ok()) cells.clear();
    return cells;
}

}  // namespace zubcal
