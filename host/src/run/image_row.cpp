#include <sys/stat.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/lot/wire.h>
#include <zub_cal_host/run/batch_worker.h>
#include <zub_cal_host/run/image_row.h>
#include <zub_cal_host/run/sha256.h>
#include <zub_cal_host/run/worker_message.h>
#include <zub_cal_host/text/text_escape.h>
#include <zub_cal_host/text/text_table.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zubcal {
namespace {

// What a row's value cells are taken from: the decode, what the image
// holds as read on the host, and each shading table's summary, worked out
// once for its two columns.
struct RowSource {
    const DecodeResult &result;
    const ImageValues &image;
    std::array<std::optional<LscTableSummary>, LSC_TABLE_COUNT> lsc;
};

// One value column: its name (the CSV header's, the JSON key), the kind of
// its values and how its cell is taken from the decode; an empty cell where
// there is no value.
struct ValueColumn {
    std::string_view name;
    ValueKind kind;
    RowCell (*cell)(const RowSource &source);
};

template <auto Field>
RowCell mnf_cell(const RowSource &s) {
    const DecodeResult &r = s.result;
    if (!r.mnf || r.status.mnfStatus != OK) return {};
    return mnf_text((*r.mnf).*Field);
}

template <auto Field>
RowCell af_cell(const RowSource &s) {
    const DecodeResult &r = s.result;
    if (!r.af || r.af->dataValid != 1) return {};
    return uint64_t{(*r.af).*Field};
}

template <auto Field>
RowCell wb_cell(const RowSource &s) {
    const DecodeResult &r = s.result;
    if (!r.wb || r.wb->dataValid != 1) return {};
    return double{(*r.wb).*Field};
}

// For the lot statistics: how shading falls off, and each PDAF map's level.
template <size_t Table>
RowCell lsc_centre_cell(const RowSource &s) {
    if (!s.lsc[Table]) return {};
    return double{s.lsc[Table]->centre};
}

template <size_t Table>
RowCell lsc_corner_ratio_cell(const RowSource &s) {
    if (!s.lsc[Table]) return {};
    const auto ratio = lsc_corner_ratio(*s.lsc[Table]);
    return ratio ? RowCell(*ratio) : RowCell();
}

const PDAFData *valid_pdaf(const RowSource &s) {
    const DecodeResult &r = s.result;
    return r.pdaf && r.pdaf->dataValid == 1 ? &*r.pdaf : nullptr;
}

template <auto Map>
RowCell pdaf_mean_cell(const RowSource &s) {
    const PDAFData *pdaf = valid_pdaf(s);
    if (pdaf == nullptr) return {};
    const std::span<const uint16_t> map = Map(*pdaf);
    if (map.empty()) return {};
    return summarize_map(map).mean;
}

template <auto Width, auto Height>
RowCell pdaf_size_cell(const RowSource &s) {
    const PDAFData *pdaf = valid_pdaf(s);
    if (pdaf == nullptr) return {};
    return MapSize{(*pdaf).*Width, (*pdaf).*Height};
}

// The numbers behind a refusal, read from the image itself: the plug-in
// zeroes a record it refuses, so its row would otherwise hold none of them.
template <size_t Index>
RowCell image_value_cell(const RowSource &s) {
    std::optional<ImageValue> value = image_value_fields()[Index].value(s.image);
    if (!value) return {};
    return std::visit([](auto &&v) -> RowCell { return std::move(v); }, std::move(*value));
}

// The columns the decoded records fill, in column order; the values read
// from the image itself follow them.
static_assert(LSC_TABLE_COUNT == 4, "one centre and one corner-ratio column per shading table");
using enum ValueKind;
constexpr ValueColumn kRecordColumns[] = {
    {"serialNumber", Text, mnf_cell<&MnfData::serialNumber>},
    {"partNumber", Text, mnf_cell<&MnfData::partNumber>},
    {"integrator", Text, mnf_cell<&MnfData::integrator>},
    {"lensId", Text, mnf_cell<&MnfData::lensId>},
    {"manufactureDate", Date, mnf_cell<&MnfData::manufactureDate>},
    {"infPos", Count, af_cell<&AFData::infPos>},
    {"macroPos", Count, af_cell<&AFData::macroPos>},
    {"rOverG", Number, wb_cell<&WBData::rOverG>},
    {"bOverG", Number, wb_cell<&WBData::bOverG>},
    {"grOverGb", Number, wb_cell<&WBData::grOverGb>},
    {"lscCentre0", Number, lsc_centre_cell<0>},
    {"lscCentre1", Number, lsc_centre_cell<1>},
    {"lscCentre2", Number, lsc_centre_cell<2>},
    {"lscCentre3", Number, lsc_centre_cell<3>},
    {"lscCornerRatio0", Number, lsc_corner_ratio_cell<0>},
    {"lscCornerRatio1", Number, lsc_corner_ratio_cell<1>},
    {"lscCornerRatio2", Number, lsc_corner_ratio_cell<2>},
    {"lscCornerRatio3", Number, lsc_corner_ratio_cell<3>},
    {"pdafMap", Size, pdaf_size_cell<&PDAFData::mapWidth, &PDAFData::mapHeight>},
    {"dccMap", Size, pdaf_size_cell<&PDAFData::dccWidth, &PDAFData::dccHeight>},
    {"pdafLeftMean", Number, pdaf_mean_cell<pdaf_left_map>},
    {"pdafRightMean", Number, pdaf_mean_cell<pdaf_right_map>},
    {"dccMean", Number, pdaf_mean_cell<pdaf_dcc_map>},
};
// A column without a cell is found by the columns' test, which fills every
// column: a function's address is no constant to GCC in a sanitizer build.
static_assert(std::ranges::all_of(kRecordColumns,
                                  [](const ValueColumn &c) { return !c.name.empty(); }),
              "every column has a name");

constexpr size_t kColumnCount = std::size(kRecordColumns) + kImageValueCount;

template <size_t... Index>
std::array<ValueColumn, kColumnCount> all_columns(std::index_sequence<Index...>) {
    std::array<ValueColumn, kColumnCount> all{};
    std::copy(std::begin(kRecordColumns), std::end(kRecordColumns), all.begin());
    size_t at = std::size(kRecordColumns);
    ((all[at++] = ValueColumn{image_value_fields()[Index].name, image_value_fields()[Index].kind,
                              image_value_cell<Index>}),
     ...);
    return all;
}

// Every value column, in column order: the one list the CSV header, the
// CSV cells and the JSON keys are made from.
const std::array<ValueColumn, kColumnCount> &value_columns() {
    static const auto columns = all_columns(std::make_index_sequence<kImageValueCount>());
    return columns;
}

// A cell as bytes: its alternative's index, then its value.
void put_cell(WireWriter &w, const RowCell &value) {
    w.put(static_cast<uint8_t>(value.index()));
    std::visit(
        [&](const auto &v) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) w.put(v);
        },
        value);
}

// Reads the value of alternative `index`; false when there is none such.
template <size_t Index = 0>
bool get_cell(WireReader &r, size_t index, RowCell &value) {
    if constexpr (Index < std::variant_size_v<RowCell>) {
        if (index != Index) return get_cell<Index + 1>(r, index, value);
        using T = std::variant_alternative_t<Index, RowCell>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            value = std::monostate{};
        } else {
            T v{};
            r.get(v);
            value = std::move(v);
        }
        return true;
    } else {
        return false;
    }
}

}  // namespace

std::span<const RowColumn> row_value_columns() {
    static const auto columns = [] {
        std::array<RowColumn, kColumnCount> named{};
        for (size_t i = 0; i < kColumnCount; ++i) {
            named[i] = {value_columns()[i].name, value_columns()[i].kind};
        }
        return named;
    }();
    return columns;
}

namespace {

const RowCell *cell(const ImageRow &row, std::string_view key) {
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> byName;
        const auto &columns = value_columns();
        for (size_t i = 0; i < columns.size(); ++i) {
            byName.emplace(columns[i].name, i);
        }
        return byName;
    }();
    const auto found = index.find(key);
    if (found == index.end() || found->second >= row.values.size()) {
        return nullptr;
    }
    return &row.values[found->second];
}

// Every value cell of a decoded row. The image is read as the plug-in that
// decoded the row reads it, when the image has its size; the plug-in's
// status words already say which blocks held, so no CRC is computed again.
void value_cells(std::span<const uint8_t> image, const DecodeResult &r, std::vector<RowCell> &v) {
    auto kind = plugin_by_name(r.pluginName);
    if (!kind) {
        kind = plugin_for_image_size(image.size());
    }
    const ImageValues stored = kind ? read_image_values(image, *kind) : ImageValues{};
    RowSource source{r, stored, {}};
    if (r.lsc && r.lsc->dataValid == 1) {
        for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
            source.lsc[k] = summarize_lsc_table(r.lsc->gainTables[k]);
        }
    }
    const auto &columns = value_columns();
    v.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        v[i] = columns[i].cell(source);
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
        void operator()(const MapSize &size) const {
            append_integer(out, size.width);
            out += 'x';
            append_integer(out, size.height);
        }
    };
    std::visit(Append{out}, value);
}

// A 64-bit hash of an image's bytes, never 0, which stands for no content;
// only compared within one run. A run that fingerprints its images takes
// it from their SHA-256, so that it reads each image's bytes once.
uint64_t content_hash(std::span<const uint8_t> image, const std::optional<Sha256> &fingerprint) {
    uint64_t h = 0;
    if (fingerprint) {
        std::memcpy(&h, fingerprint->data(), sizeof h);
    } else {
        const std::string_view bytes(reinterpret_cast<const char *>(image.data()), image.size());
        h = std::hash<std::string_view>{}(bytes);
    }
    return h == 0 ? 1 : h;
}

Json cell_json(const RowCell &value) {
    return std::visit(
        [](const auto &v) -> Json {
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

bool is_image_size(uint64_t size, const DecodeOptions &options) {
    if (size > image_size_limit(options)) return false;
    return options.pluginFile || options.kind || plugin_for_image_size(size);
}

void mark_no_image_size(ImageRow &row, const std::string &file, const DecodeOptions &options) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (is_image_size(size, options)) return;
    // A file larger than any image is refused before it is read: its size
    // is still known, as for a smaller one.
    row.noImageSize = true;
    row.imageSize = size;
}

ImageRow image_row(const std::string &file, BatchWorker &decoder, const DecodeOptions &options,
                   const DecodeSeen &seen, bool fingerprint) {
    try {
        const auto image = image_in_file(decoder.read(file, image_size_limit(options)), options);
        // Hashed in the worker, from the bytes it read: whether repeated
        // serials are retests of one file is known without reading again.
        const std::optional<Sha256> digest =
            fingerprint ? std::optional<Sha256>(sha256(image)) : std::nullopt;
        const uint64_t contentHash = content_hash(image, digest);
        const auto fingerprinted = [&](ImageRow row) {
            if (digest) {
                row.sha256 = hex_text(*digest);
                row.fileSize = image.size();
            }
            return row;
        };
        try {
            const DecodeResult r = decoder.decode(image, options);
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
                    if (kStatusWords[i].field == word.field) row.status[i] = r.status.*word.field;
                }
            }
            value_cells(image, r, row.values);
            return fingerprinted(std::move(row));
        } catch (const Error &e) {
            ImageRow row = batch_error_row(file, e.text_beside(file_name_text(file)));
            row.imageSize = image.size();
            row.noImageSize = !is_image_size(image.size(), options);
            return fingerprinted(std::move(row));
        }
    } catch (const Error &e) {
        ImageRow row = batch_error_row(file, e.text_beside(file_name_text(file)));
        mark_no_image_size(row, file, options);
        return row;
    } catch (const std::exception &e) {
        ImageRow row = batch_error_row(file, e.what());
        mark_no_image_size(row, file, options);
        return row;
    }
}

std::string csv_header() {
    std::string out = "file,plugin,imageSize,error,ok";
    for (size_t i = 0; i < kRowStatusWords; ++i) {
        out += ',' + std::string(kStatusWords[i].name);
    }
    for (const auto &column : value_columns()) {
        out += ',';
        out += column.name;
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
    for (size_t i = 0; i < value_columns().size(); ++i) {
        out += ',';
        if (i < row.values.size()) append_cell(out, row.values[i]);
    }
    return out;
}

Json row_json(const ImageRow &row) {
    Json status = Json::object();
    for (size_t i = 0; i < kRowStatusWords; ++i) {
        if (row.status[i]) status[std::string(kStatusWords[i].name)] = status_name(*row.status[i]);
    }
    Json values = Json::object();
    const auto &columns = value_columns();
    for (size_t i = 0; i < row.values.size(); ++i) {
        if (!std::holds_alternative<std::monostate>(row.values[i])) {
            values[std::string(columns[i].name)] = cell_json(row.values[i]);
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

std::vector<std::string> table_heading() {
    // A status column is headed by its word without "Status": the table is
    // read on a terminal, where it must fit.
    std::vector<std::string> heading{"file", "plugin"};
    for (size_t i = 0; i < kRowStatusWords; ++i) {
        const std::string_view word = kStatusWords[i].name;
        heading.emplace_back(word.substr(0, word.rfind("Status")));
    }
    heading.insert(heading.end(), {"serialNumber", "error"});
    return heading;
}

std::vector<std::string> table_cells(const ImageRow &row) {
    const bool failed = !row.error.empty();
    std::vector<std::string> cells{row.file, failed ? "-" : row.plugin};
    for (const auto &status : row.status) {
        cells.emplace_back(status ? status_name(*status) : "-");
    }
    const RowCell *serial = cell(row, "serialNumber");
    const auto *text = serial ? std::get_if<std::string>(serial) : nullptr;
    cells.push_back(text ? *text : "");
    cells.push_back(row.error);
    return cells;
}

std::string row_text(const ImageRow &row, RowFormat format) {
    switch (format) {
        case RowFormat::Csv:
            return csv_line(row);
        case RowFormat::JsonLine:
            return row_json(row).dump(-1, ' ', false, Json::error_handler_t::replace);
        case RowFormat::TableCells: {
            std::string out;
            WireWriter w(out);
            for (const std::string &text : table_cells(row)) w.put(text);
            return out;
        }
        case RowFormat::Typed: {
            std::string out;
            WireWriter w(out);
            w.put(row.file);
            w.put(row.plugin);
            w.put(row.imageSize);
            w.put(row.error);
            w.put(row.ok);
            w.put(row.status);
            w.put(static_cast<uint32_t>(row.values.size()));
            for (const RowCell &value : row.values) put_cell(w, value);
            w.put(row.contentHash);
            w.put(row.noImageSize);
            w.put(row.sha256);
            w.put(row.fileSize);
            return out;
        }
    }
    return {};
}

bool read_typed_row(std::string_view text, ImageRow &row) {
    WireReader r(text);
    r.get(row.file);
    r.get(row.plugin);
    r.get(row.imageSize);
    r.get(row.error);
    r.get(row.ok);
    r.get(row.status);
    uint32_t count = 0;
    r.get(count);
    if (!r.ok() || count > value_columns().size()) return false;
    row.values.resize(count);
    for (RowCell &value : row.values) {
        uint8_t index = 0;
        r.get(index);
        if (!r.ok() || !get_cell(r, index, value)) return false;
    }
    r.get(row.contentHash);
    r.get(row.noImageSize);
    r.get(row.sha256);
    r.get(row.fileSize);
    return r.ok() && r.atEnd();
}

std::vector<std::string> read_table_cells(std::string_view text) {
    WireReader r(text);
    std::vector<std::string> cells;
    while (r.ok() && !r.atEnd()) r.get(cells.emplace_back());
    if (!r.ok()) cells.clear();
    return cells;
}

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
    add_row_values(m, {[&](std::string_view key) -> std::optional<double> {
                           const RowCell *c = cell(row, key);
                           if (c == nullptr) return std::nullopt;
                           if (const auto *x = std::get_if<double>(c)) return *x;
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

// A row message: the image as the lot statistics see it, then the row's text.
std::string row_message(const ImageRow &row, RowFormat format) {
    return framed({encode_lot_image(row_lot_image(row)), row_text(row, format)});
}

bool read_row_message(std::string_view message, LotImage &image, std::string_view &text) {
    std::string_view parts[2];
    if (!unframe(message, parts) || !decode_lot_image(parts[0], image)) {
        return false;
    }
    text = parts[1];
    return true;
}

}  // namespace zubcal
