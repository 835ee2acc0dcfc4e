/*
 * Decodes one image file into a row of status words and value cells, then renders the row as CSV,
 * JSON or the LotImage used for lot statistics. image_row() turns standard exceptions into error
 * rows, so one bad file does not stop a run. row_message() packs the LotImage and the rendered
 * text together, and read_row_message() takes them apart again. Cells are found by position, so
 * the column enum, the name list and the CSV output must keep one order.
 */
#include "image_row.h"

#include <sys/stat.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/text/text_escape.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "worker_decoder.h"

namespace zubcal::tool {
namespace {

// The columns the decoded records fill, in column order; the values read
// from the image itself follow them.
enum RecordColumn : size_t {
    // Each position here must match the name at the same position in value_columns(). Adding a
    // column means changing both, or later values appear under the wrong names.
    kSerialNumber,
    kPartNumber,
    kIntegrator,
    kLensId,
    kManufactureDate,
    kInfPos,
    kMacroPos,
    kROverG,
    kBOverG,
    kGrOverGb,
    kLscCentre0,
    // The LSC columns are two runs, centres then corner ratios. With four tables the centres take
    // 10 to 13, the ratios 14 to 17, and kPdafMap is 18.
    kLscCornerRatio0 = kLscCentre0 + LSC_TABLE_COUNT,
    kPdafMap = kLscCornerRatio0 + LSC_TABLE_COUNT,
    kDccMap,
    kPdafLeftMean,
    kPdafRightMean,
    kDccMean,
    kRecordColumns
};
// The cells of a decoded row. It has to equal the number of names in value_columns(), which
// row_json() indexes by cell position.
constexpr size_t kColumns = kRecordColumns + kImageValueCount;

const std::vector<std::string> &value_columns() {
    static const std::vector<std::string> columns = [] {
        // The LSC names are spelled out for four tables, so this list must change along with
        // LSC_TABLE_COUNT.
        std::vector<std::string> all{
            "serialNumber",    "partNumber",      "integrator",      "lensId",
            "manufactureDate", "infPos",          "macroPos",        "rOverG",
            "bOverG",          "grOverGb",        "lscCentre0",      "lscCentre1",
            "lscCentre2",      "lscCentre3",      "lscCornerRatio0", "lscCornerRatio1",
            "lscCornerRatio2", "lscCornerRatio3", "pdafMap",         "dccMap",
            "pdafLeftMean",    "pdafRightMean",   "dccMean"};
        for (const auto name : image_check_value_names()) {
            all.emplace_back(name);
        }
        return all;
    }();
    return columns;
}

// Finds a cell by column name. Null means an unknown name or a row without values, such as an
// error row; a column that was not filled is still returned, holding monostate.
const RowCell *cell(const ImageRow &row, std::string_view key) {
    static const std::unordered_map<std::string_view, size_t> index = [] {
        // The keys are views into the static list of value_columns(), which outlives this map.
        std::unordered_map<std::string_view, size_t> byName;
        const auto &columns = value_columns();
        for (size_t i = 0; i < columns.size(); ++i) {
            byName.emplace(columns[i], i);
        }
        return byName;
    }();
    const auto found = index.find(key);
    if (found == index.end() || found->second >= row.values.size()) {
        return nullptr;
    }
    return &row.values[found->second];
}

std::string size_text(uint32_t w, uint32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Fills only the cells of records that are present and valid. The others stay empty, so a missing
// record cannot be mistaken for a measured zero.
void record_values(const DecodeResult &r, std::vector<RowCell> &v) {
    if (r.mnf && r.status.mnfStatus == OK) {
        v[kSerialNumber] = mnf_text(r.mnf->serialNumber);
        v[kPartNumber] = mnf_text(r.mnf->partNumber);
        v[kIntegrator] = mnf_text(r.mnf->integrator);
        v[kLensId] = mnf_text(r.mnf->lensId);
        v[kManufactureDate] = mnf_text(r.mnf->manufactureDate);
    }
    if (r.af && r.af->dataValid == 1) {
        // The explicit type selects the cell's unsigned alternative, which row_lot_image() and the
        // CSV writer tell apart from the others.
        v[kInfPos] = uint64_t{r.af->infPos};
        v[kMacroPos] = uint64_t{r.af->macroPos};
    }
    if (r.wb && r.wb->dataValid == 1) {
        v[kROverG] = double{r.wb->rOverG};
        v[kBOverG] = double{r.wb->bOverG};
        v[kGrOverGb] = double{r.wb->grOverGb};
    }
    // For the lot statistics: how shading falls off, and each PDAF map's level.
    if (r.lsc && r.lsc->dataValid == 1) {
        for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
            const LscTableSummary table = summarize_lsc_table(r.lsc->gainTables[k]);
            v[kLscCentre0 + k] = double{table.centre};
            // A table without a usable ratio still keeps its centre. For k = 2 and four tables the
            // two cells are columns 12 and 16.
            if (const auto ratio = lsc_corner_ratio(table)) v[kLscCornerRatio0 + k] = *ratio;
        }
    }
    if (r.pdaf && r.pdaf->dataValid == 1) {
        const std::pair<size_t, std::span<const uint16_t>> maps[] = {
            {kPdafLeftMean, pdaf_left_map(*r.pdaf)},
            {kPdafRightMean, pdaf_right_map(*r.pdaf)},
            {kDccMean, pdaf_dcc_map(*r.pdaf)}};
        for (const auto &[column, map] : maps) {
            // An empty map has no mean to store, but its dimensions are still written below.
            if (!map.empty()) v[column] = summarize_map(map).mean;
        }
        v[kPdafMap] = size_text(r.pdaf->mapWidth, r.pdaf->mapHeight);
        v[kDccMap] = size_text(r.pdaf->dccWidth, r.pdaf->dccHeight);
    }
}

// The numbers behind a refusal, read from the image itself: the plug-in
// zeroes a record it refuses, so its row would otherwise hold none of them.
// Read as the plug-in that decoded the row reads them, when the image has
// its size; the plug-in's status words already say which blocks held, so
// no CRC is computed again.
void image_values(std::span<const uint8_t> image, const DecodeResult &r, std::vector<RowCell> &v) {
    auto kind = plugin_by_name(r.pluginName);
    if (!kind) {
        // A plug-in name that is not known falls back to the kind the image size suggests; with
        // neither, these columns stay empty.
        kind = plugin_for_image_size(image.size());
    }
    if (!kind) {
        return;
    }
    const ImageValueList list = image_value_list(read_image_values(image, *kind));
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]) {
            // Copies whichever type the value holds into the cell. Value 0 goes to the column
            // right after the record columns, 23 with four LSC tables.
            std::visit([&](const auto &value) { v[kRecordColumns + i] = value; }, *list[i]);
        }
    }
}

// Appends `s` as one CSV field, quoted when it holds a separator or quote.
void append_field(std::string &out, std::string_view s) {
    const bool plain = std::none_of(
        s.begin(), s.end(), [](char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; });
    if (plain) {
        out += s;
        return;
    }
    out += '"';
    // Quotes inside are doubled, so a"b,c is written as "a""b,c".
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
    // Room for any 64-bit value: the longest takes 20 characters, sign included, so to_chars()
    // cannot run out of space.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Appends a cell as one CSV field; an empty cell is an empty field.
void append_cell(std::string &out, const RowCell &value) {
    struct Append {
        std::string &out;
        void operator()(std::monostate) const {}
        void operator()(const std::string &s) const { append_field(out, s); }
        void operator()(int64_t n) const { append_integer(out, n); }
        void operator()(uint64_t n) const { append_integer(out, n); }
        void operator()(double x) const { append_field(out, number_text(x)); }
    };
    std::visit(Append{out}, value);
}

// A 64-bit hash of an image's bytes (the standard library's, one pass);
// never 0, which stands for no content. Only compared within one run.
uint64_t content_hash(std::span<const uint8_t> image) {
    // The view carries the length, so zero bytes in the image are hashed like others.
    const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
    const uint64_t h = std::hash<std::string_view>{}(bytes);
    return h == 0 ? 1 : h;
}

Json cell_json(const RowCell &value) {
    return std::visit(
        [](const auto &v) -> Json {
            // A compile-time branch is needed because monostate has no JSON form of its own.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
                return nullptr;
            } else {
                return v;
            }
        },
        value);
}

}  // namespace

ImageRow batch_error_row(const std::string &file, const std::string &error) {
    // Names are bytes; a row holds them as text that still names the file.
    ImageRow row;
    row.file = file_name_text(file);
    row.error = utf8_text(error);
    return row;
}

// The size limit applies in every case. Below it, a named plug-in file or kind accepts any size,
// while without one the size must belong to a known plug-in.
bool is_image_size(uint64_t size, const DecodeOptions &options) {
    if (size > image_size_limit(options)) return false;
    return options.pluginFile || options.kind || plugin_for_image_size(size);
}

bool file_has_no_image_size(const std::string &file, const DecodeOptions &options) {
    struct stat st {};
    // A file that cannot be examined, or is not a regular file, gives false: its size is then not
    // the reason it failed.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           !is_image_size(static_cast<uint64_t>(st.st_size), options);
}

// The inner try handles a refused decode, when the image and its size are known. The outer one
// handles everything else derived from std::exception, including a failed read or an exception
// from `seen`. Error rows from either have no value cells.
ImageRow image_row(const std::string &file, WorkerDecoder &decoder, const DecodeOptions &options,
                   const DecodeSeen &seen) {
    try {
        const auto image = image_in_file(decoder.read(file, image_size_limit(options)), options);
        // Hashed in the worker, from the bytes it read: whether repeated
        // serials are retests of one file is known without reading again.
        const uint64_t contentHash = content_hash(image);
        try {
            const DecodeResult r = decoder.decode(image, options);
            // Called for each decode that returns, even when some blocks failed their checks.
            if (seen) {
                seen(r);
            }
            ImageRow row;
            row.file = file_name_text(file);
            row.plugin = r.pluginName;
            row.imageSize = r.imageSize;
            row.contentHash = contentHash;
            row.ok = r.allOk();
            for (const auto &word : r.decodedBlocks()) {
                for (size_t i = 0; i < kRowStatusWords; ++i) {
                    // Words are matched by the status field they point to. One whose block was not
                    // decoded stays unset and is shown as blank rather than as a status.
                    if (kStatusWords[i].field == word.field) row.status[i] = r.status.*word.field;
                }
            }
            // Must come before the two calls below, which write cells by index and do not grow the
            // vector.
            row.values.resize(kColumns);
            record_values(r, row.values);
            image_values(image, r, row.values);
            return row;
        } catch (const DecodeError &e) {
            ImageRow row = batch_error_row(file, e.what());
            row.imageSize = image.size();
            // Judged on the placed image, which may be only part of the file; the outer handler
            // has no image and looks at the file's size instead.
            row.noImageSize = !is_image_size(image.size(), options);
            return row;
        }
    } catch (const std::exception &e) {
        const std::string what = e.what();
        // The row names its file already, so a leading "file: " is dropped. For a.bin, "a.bin: too
        // short" loses 5 + 2 characters and becomes "too short".
        ImageRow row = batch_error_row(
            file, what.starts_with(file + ": ") ? what.substr(file.size() + 2) : what);
        row.noImageSize = file_has_no_image_size(file, options);
        return row;
    }
}

// The fields must follow the same order as in csv_line(): five fixed ones, the status words, then
// the values.
std::string csv_header() {
    std::string out = "file,plugin,imageSize,error,ok";
    for (size_t i = 0; i < kRowStatusWords; ++i) {
        out += ',' + std::string(kStatusWords[i].name);
    }
    for (const auto &c : value_columns()) {
        out += ',' + c;
    }
    return out;
}

std::string csv_line(const ImageRow &row) {
    std::string out;
    out.reserve(512);
    append_field(out, row.file);
    out += ',';
    append_field(out, row.plugin);
    out += ',';
    if (row.imageSize) append_integer(out, *row.imageSize);
    out += ',';
    append_field(out, row.error);
    out += row.ok ? ",true" : ",false";
    for (const auto &status : row.status) {
        out += ',';
        if (status) out += status_name(*status);
    }
    // Runs over the columns, not the row's cells, so an error row without values still gets all
    // its separators and lines up with the header.
    for (size_t i = 0; i < value_columns().size(); ++i) {
        out += ',';
        if (i < row.values.size()) append_cell(out, row.values[i]);
    }
    return out;
}

// Unlike the CSV line, this leaves out unset status words and empty cells altogether, while a
// missing plug-in, size or error is written as null.
Json row_json(const ImageRow &row) {
    Json status = Json::object();
    for (size_t i = 0; i < kRowStatusWords; ++i) {
        if (row.status[i]) status[std::string(kStatusWords[i].name)] = status_name(*row.status[i]);
    }
    Json values = Json::object();
    const auto &columns = value_columns();
    for (size_t i = 0; i < row.values.size(); ++i) {
        if (!std::holds_alternative<std::monostate>(row.values[i])) {
            values[columns[i]] = cell_json(row.values[i]);
        }
    }
    return {{"file", row.file},
            {"plugin", row.plugin.empty() ? Json(nullptr) : Json(row.plugin)},
            {"imageSize", row.imageSize ? Json(*row.imageSize) : Json(nullptr)},
            {"error", row.error.empty() ? Json(nullptr) : Json(row.error)},
            {"ok", row.ok},
            {"status", status},
            {"values", values}};
}

std::string row_text(const ImageRow &row, RowFormat format) {
    // An indent of -1 keeps the JSON on one line. The replace handler substitutes bytes that are
    // not valid UTF-8, where the default would throw.
    return format == RowFormat::Csv
               ? csv_line(row)
               : row_json(row).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Carries over what the statistics need, with status words as text. Unset words are left out, so a
// block that was not decoded does not count as having a status.
LotImage row_lot_image(const ImageRow &row) {
    LotImage m;
    m.file = row.file;
    m.plugin = row.plugin;
    m.error = row.error;
    m.ok = row.ok;
    m.contentHash = row.contentHash;
    m.noImageSize = row.noImageSize;
    for (size_t i = 0; i < kRowStatusWords; ++i) {
        if (row.status[i]) m.status.emplace_back(kStatusWords[i].name, status_name(*row.status[i]));
    }
    // The two lookups answer by column name, one for numbers and one for text. Asking for a cell
    // of the other type gives nothing, just like an empty or unknown one.
    add_row_values(m, {[&](std::string_view key) -> std::optional<double> {
                           const RowCell *c = cell(row, key);
                           if (c == nullptr) return std::nullopt;
                           if (const auto *x = std::get_if<double>(c)) return *x;
                           // Integers become doubles here, which is exact up to 2^53.
                           if (const auto *n = std::get_if<uint64_t>(c)) return double(*n);
                           if (const auto *n = std::get_if<int64_t>(c)) return double(*n);
                           return std::nullopt;
                       },
                       [&](std::string_view key) -> std::optional<std::string> {
                           const RowCell *c = cell(row, key);
                           if (c == nullptr) return std::nullopt;
                           if (const auto *s = std::get_if<std::string>(c)) return *s;
                           return std::nullopt;
                       }});
    return m;
}

// A row message: the encoded LotImage's length, the LotImage, the row's text.
std::string row_message(const ImageRow &row, RowFormat format) {
    const std::string image = encode_lot_image(row_lot_image(row));
    const auto length = static_cast<uint32_t>(image.size());
    // The length is stored in the machine's own byte order, so sender and reader must share it. A
    // LotImage of 300 bytes with a text of 500 makes a message of 804.
    std::string message(reinterpret_cast<const char *>(&length), sizeof length);
    message += image;
    message += row_text(row, format);
    return message;
}

// On success `text` points into `message` and is valid only as long as those bytes are. On failure
// `text` is left as it was.
bool read_row_message(std::string_view message, LotImage &image, std::string_view &text) {
    uint32_t length = 0;
    if (message.size() < sizeof length) {
        return false;
    }
    // Copied rather than read through a pointer, since the message need not be aligned for a
    // uint32_t.
    std::memcpy(&length, message.data(), sizeof length);
    message.remove_prefix(sizeof length);
    // The size is compared first because substr() would quietly shorten the range: a length of 12
    // with 10 bytes left has to fail, not decode a cut-off LotImage.
    if (message.size() < length || !decode_lot_image(message.substr(0, length), image)) {
        return false;
    }
    text = message.substr(length);
    return true;
}

}  // namespace zubcal::tool
