/*
 * Turns an image file into one JSON row and writes that row as a CSV line, a JSON line or a
 * message between processes. A row joins what the decoder returned with numbers read straight from
 * the image, and a failure gives a row with the same keys, so later steps need no separate path
 * for it. The CSV header and lines walk the same column lists, which is what keeps cells under
 * their names. A message puts the lot statistics' view of the image before the finished text, and
 * the reader takes them apart in that order.
 */
#include "batch_row.h"

#include <zub_cal_host/image_check.h>
#include <zub_cal_host/lot_stats.h>
#include <zub_cal_host/text_escape.h>
#include <zub_cal_host/text_table.h>

#include <charconv>
#include <cstring>

#include "batch_decoder.h"

namespace zubcal::tool {
namespace {

// How many of the leading status words get a CSV column. Header and lines both count with it, so
// they change together.
constexpr size_t kBlockWords = 5;

// The order of the value columns, built once and kept for the whole run. A key added to key_values
// shows up in CSV only when it is listed here too; the names of the image check follow by
// themselves.
const std::vector<std::string> &value_columns() {
    static const std::vector<std::string> columns{
        "serialNumber",    "partNumber",      "integrator",      "lensId",     "manufactureDate",
        "infPos",          "macroPos",        "rOverG",          "bOverG",     "grOverGb",
        "lscCentre0",      "lscCentre1",      "lscCentre2",      "lscCentre3", "lscCornerRatio0",
        "lscCornerRatio1", "lscCornerRatio2", "lscCornerRatio3", "pdafMap",    "dccMap",
        "pdafLeftMean",    "pdafRightMean",   "dccMean"};
    static const std::vector<std::string> withImageValues = [] {
        std::vector<std::string> all = columns;
        for (const auto name : image_check_value_names()) {
            all.emplace_back(name);
        }
        return all;
    }();
    return withImageValues;
}

// A width of 26 and a height of 6 give "26x6".
std::string size_text(uint32_t w, uint32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// A block that is missing or not valid adds no keys, so an absent reading stays distinct from a
// real zero and becomes an empty CSV cell. The manufacturing block is judged by its status word,
// the others by their dataValid flag.
Json key_values(const DecodeResult &r) {
    Json v = Json::object();
    if (r.mnf && r.status.mnfStatus == OK) {
        v["serialNumber"] = mnf_text(r.mnf->serialNumber);
        v["partNumber"] = mnf_text(r.mnf->partNumber);
        v["integrator"] = mnf_text(r.mnf->integrator);
        v["lensId"] = mnf_text(r.mnf->lensId);
        v["manufactureDate"] = mnf_text(r.mnf->manufactureDate);
    }
    if (r.af && r.af->dataValid == 1) {
        v["infPos"] = r.af->infPos;
        v["macroPos"] = r.af->macroPos;
    }
    if (r.wb && r.wb->dataValid == 1) {
        v["rOverG"] = r.wb->rOverG;
        v["bOverG"] = r.wb->bOverG;
        v["grOverGb"] = r.wb->grOverGb;
    }
    if (r.lsc && r.lsc->dataValid == 1) {
        for (int k = 0; k < LSC_TABLE_COUNT; ++k) {
            v["lscCentre" + std::to_string(k)] = summarize_lsc_table(r.lsc->gainTables[k]).centre;
        }
    }
    // For the lot statistics: how shading falls off, and each PDAF map's level.
    if (r.lsc && r.lsc->dataValid == 1) {
        for (int k = 0; k < LSC_TABLE_COUNT; ++k) {
            // The ratio may have no value for a table; its key is then left out.
            const auto ratio = lsc_corner_ratio(summarize_lsc_table(r.lsc->gainTables[k]));
            if (ratio) v["lscCornerRatio" + std::to_string(k)] = *ratio;
        }
    }
    if (r.pdaf && r.pdaf->dataValid == 1) {
        // The spans look into the record held by `r`, so nothing is copied. An empty map gets no
        // mean.
        const std::pair<const char *, std::span<const uint16_t>> maps[] = {
            {"pdafLeftMean", pdaf_left_map(*r.pdaf)},
            {"pdafRightMean", pdaf_right_map(*r.pdaf)},
            {"dccMean", pdaf_dcc_map(*r.pdaf)}};
        for (const auto &[key, map] : maps) {
            if (!map.empty()) v[key] = summarize_map(map).mean;
        }
    }
    if (r.pdaf && r.pdaf->dataValid == 1) {
        v["pdafMap"] = size_text(r.pdaf->mapWidth, r.pdaf->mapHeight);
        v["dccMap"] = size_text(r.pdaf->dccWidth, r.pdaf->dccHeight);
    }
    return v;
}

// The numbers behind a refusal, read from the image itself: the plug-in
// zeroes a record it refuses, so its row would otherwise hold none of them.
// Read as the plug-in that decoded the row reads them, when the image has
// its size.
void add_image_values(Json &values, std::span<const uint8_t> image, const DecodeResult &r) {
    // The plug-in's own name decides first; the size is asked only when that name is not a known
    // one.
    auto kind = plugin_by_name(r.pluginName);
    if (!kind) {
        kind = plugin_for_image_size(image.size());
    }
    // An image of another size adds nothing, as the check would read its fields at places that do
    // not fit.
    if (!kind || image.size() != plugin_info(*kind).imageSize) {
        return;
    }
    // A key present in both takes the value read from the image.
    values.update(image_check_values(check_image(image, *kind)));
}

// Appends `s` as one CSV field, quoted when it holds a separator or quote.
void append_field(std::string &out, std::string_view s) {
    // Line ends also force quotes, since they would split the row. Inside quotes a quote is
    // doubled: a"b becomes "a""b".
    if (s.find_first_of(",\"\n\r") == std::string_view::npos) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

// Appends a JSON value as one CSV field; a missing value is an empty one.
// Rows are formatted thousands of times a second, so values are written
// straight into the line.
void append_cell(std::string &out, const Json *value) {
    if (value == nullptr || value->is_null()) {
        return;
    }
    // The type tests run in this order because the integer test is true for unsigned values as
    // well; those are told apart inside its branch, so numbers above the signed range keep their
    // value.
    if (value->is_string()) {
        append_field(out, value->get_ref<const std::string &>());
    } else if (value->is_boolean()) {
        out += value->get<bool>() ? "true" : "false";
    } else if (value->is_number_float()) {
        append_field(out, number_text(value->get<double>()));
    } else if (value->is_number_integer()) {
        // The longest 64-bit number takes 20 characters, sign included. to_chars writes no closing
        // zero, so the end pointer gives the length.
        char digits[24];
        const auto end =
            value->is_number_unsigned()
                ? std::to_chars(digits, digits + sizeof digits, value->get<uint64_t>()).ptr
                : std::to_chars(digits, digits + sizeof digits, value->get<int64_t>()).ptr;
        out.append(digits, end);
    } else {
        // Arrays and objects go in as JSON text, which the field quotes when it holds commas or
        // quotes.
        append_field(out, value->dump());
    }
}

// Returns a pointer into `object`, good only while that lives unchanged, or null for a missing
// key, which append_cell writes as an empty cell.
const Json *member(const Json &object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

// Has the same keys as a decoded row, with nulls and empty objects, so csv_line can index it
// without asking whether the decode worked.
Json batch_error_row(const std::string &file, const std::string &error) {
    // Names are bytes; a row holds them as text that still names the file.
    return {{"file", file_name_text(file)}, {"plugin", nullptr}, {"imageSize", nullptr},
            {"error", utf8_text(error)},    {"ok", false},       {"status", Json::object()},
            {"values", Json::object()}};
}

Json batch_row(const std::string &file, BatchDecoder &decoder, const DecodeOptions &options,
               const DecodeSeen &seen) {
    // Two levels, because the size is known only once the file has been read. A DecodeError is
    // caught where the image is still in scope and its row carries the size; a failed read, or any
    // other standard exception, gives a row without one.
    try {
        const auto image = decoder.read(file);
        try {
            const DecodeResult r = decoder.decode(image, options);
            // Called before the row is built. An exception derived from std::exception that leaves
            // it turns this image into an error row.
            if (seen) {
                seen(r);
            }
            Json status = Json::object();
            for (const auto &word : r.decodedBlocks()) {
                // Each word carries a pointer to its member in the status record, so the loop
                // needs no list of fields.
                status[std::string(word.name)] = status_name(r.status.*word.field);
            }
            Json values = key_values(r);
            add_image_values(values, image, r);
            return {{"file", file_name_text(file)},
                    {"plugin", r.pluginName},
                    {"imageSize", r.imageSize},
                    {"error", nullptr},
                    {"ok", r.allOk()},
                    {"status", status},
                    {"values", values}};
        } catch (const DecodeError &e) {
            Json row = batch_error_row(file, e.what());
            row["imageSize"] = image.size();
            return row;
        }
    } catch (const std::exception &e) {
        const std::string what = e.what();
        return batch_error_row(file,
                               what.starts_with(file + ": ") ? what.substr(file.size() + 2) : what);
    }
}

std::string csv_header() {
    // These five names must stay in the order in which csv_line writes its first five cells.
    std::string out = "file,plugin,imageSize,error,ok";
    for (size_t i = 0; i < kBlockWords; ++i) {
        out += ',' + std::string(kStatusWords[i].name);
    }
    for (const auto &c : value_columns()) {
        out += ',' + c;
    }
    return out;
}

std::string csv_line(const Json &row) {
    std::string out;
    // Room for a usual line up front saves regrowing the string cell by cell.
    out.reserve(256);
    // The first cell has no comma before it and each later one writes its own, so empty cells
    // still hold their place.
    append_cell(out, member(row, "file"));
    for (const char *key : {"plugin", "imageSize", "error", "ok"}) {
        out += ',';
        append_cell(out, member(row, key));
    }
    // The row must have "status" and "values", as both row builders give it.
    const Json &status = row["status"];
    for (size_t i = 0; i < kBlockWords; ++i) {
        out += ',';
        append_cell(out, member(status, kStatusWords[i].name));
    }
    const Json &values = row["values"];
    for (const auto &c : value_columns()) {
        out += ',';
        append_cell(out, member(values, c));
    }
    return out;
}

std::string row_text(const Json &row, RowFormat format) {
    // An indent of -1 keeps the JSON on one line. Bytes that are not UTF-8 are replaced, where the
    // default would throw.
    return format == RowFormat::Csv ? csv_line(row)
                                    : row.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A row message: the encoded LotImage's length, the LotImage, the row's text.
std::string row_message(const Json &row, RowFormat format) {
    const std::string image = encode_lot_image(lot_image_from_row(row));
    // The length goes in as four bytes in the machine's own order, so both ends must share it. An
    // encoded image of 40 bytes and a text of 100 make a message of 144.
    const auto length = static_cast<uint32_t>(image.size());
    std::string message(reinterpret_cast<const char *>(&length), sizeof length);
    message += image;
    message += row_text(row, format);
    return message;
}

bool read_row_message(std::string_view message, LotImage &image, std::string_view &text) {
    uint32_t length = 0;
    // A message shorter than the length field is refused before anything is copied from it.
    if (message.size() < sizeof length) {
        return false;
    }
    std::memcpy(&length, message.data(), sizeof length);
    message.remove_prefix(sizeof length);
    // The size is tested first, so a length larger than what is left never reaches the decoder.
    if (message.size() < length || !decode_lot_image(message.substr(0, length), image)) {
        return false;
    }
    // A view into `message`, not a copy: the caller must keep those bytes while using the text. On
    // a false return it is left untouched.
    text = message.substr(length);
    return true;
}

}  // namespace zubcal::tool
