#include "batch_row.h"

#include <zub_cal_host/text_table.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "batch_decoder.h"

namespace zubcal::tool {
namespace {

constexpr size_t kBlockWords = kRowStatusWords;

const std::vector<std::string> &value_columns() {
    static const std::vector<std::string> columns{
        "serialNumber", "partNumber", "integrator", "lensId",   "manufactureDate", "infPos",
        "macroPos",     "rOverG",     "bOverG",     "grOverGb", "lscCentre0",      "lscCentre1",
        "lscCentre2",   "lscCentre3", "pdafMap",    "dccMap"};
    return columns;
}

std::string size_text(uint32_t w, uint32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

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
    if (r.pdaf && r.pdaf->dataValid == 1) {
        v["pdafMap"] = size_text(r.pdaf->mapWidth, r.pdaf->mapHeight);
        v["dccMap"] = size_text(r.pdaf->dccWidth, r.pdaf->dccHeight);
    }
    return v;
}

// Appends `s` as one CSV field, quoted when it holds a separator or quote.
void append_field(std::string &out, std::string_view s) {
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
    if (value->is_string()) {
        append_field(out, value->get_ref<const std::string &>());
    } else if (value->is_boolean()) {
        out += value->get<bool>() ? "true" : "false";
    } else if (value->is_number_float()) {
        append_field(out, number_text(value->get<double>()));
    } else if (value->is_number_integer()) {
        char digits[24];
        const auto end =
            value->is_number_unsigned()
                ? std::to_chars(digits, digits + sizeof digits, value->get<uint64_t>()).ptr
                : std::to_chars(digits, digits + sizeof digits, value->get<int64_t>()).ptr;
        out.append(digits, end);
    } else {
        append_field(out, value->dump());
    }
}

const Json *member(const Json &object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

Json batch_error_row(const std::string &file, const std::string &error) {
    return {{"file", file}, {"plugin", nullptr},        {"imageSize", nullptr},    {"error", error},
            {"ok", false},  {"status", Json::object()}, {"values", Json::object()}};
}

Json batch_row(const std::string &file, BatchDecoder &decoder, const DecodeOptions &options) {
    try {
        const auto image = decoder.read(file);
        try {
            const DecodeResult r = decoder.decode(image, options);
            Json status = Json::object();
            for (const auto &word : r.decodedBlocks()) {
                status[std::string(word.name)] = status_name(r.status.*word.field);
            }
            return {{"file", file},           {"plugin", r.pluginName}, {"imageSize", r.imageSize},
                    {"error", nullptr},       {"ok", r.allOk()},        {"status", status},
                    {"values", key_values(r)}};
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
    out.reserve(256);
    append_cell(out, member(row, "file"));
    for (const char *key : {"plugin", "imageSize", "error", "ok"}) {
        out += ',';
        append_cell(out, member(row, key));
    }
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

RowCounts row_counts(const Json &row) {
    RowCounts counts;
    counts.decoded = row["error"].is_null();
    counts.ok = row["ok"].get<bool>();
    const Json &status = row["status"];
    for (size_t i = 0; i < kBlockWords; ++i) {
        counts.status[i] = RowCounts::kNotDecoded;
        const auto name = status.find(kStatusWords[i].name);
        if (name != status.end()) {
            const auto code = status_code(name->get<std::string>());
            counts.status[i] = code ? static_cast<int8_t>(*code) : RowCounts::kOtherCode;
        }
    }
    return counts;
}

std::string row_text(const Json &row, RowFormat format) {
    return format == RowFormat::Csv ? csv_line(row) : row.dump();
}

namespace {

// A row message: decoded, ok, one byte per status word, then the text.
constexpr size_t kMessageHeader = 2 + kRowStatusWords;

}  // namespace

std::string row_message(const Json &row, RowFormat format) {
    const RowCounts counts = row_counts(row);
    std::string message(kMessageHeader, '\0');
    message[0] = counts.decoded ? 1 : 0;
    message[1] = counts.ok ? 1 : 0;
    std::memcpy(message.data() + 2, counts.status.data(), kRowStatusWords);
    return message + row_text(row, format);
}

bool read_row_message(std::string_view message, RowCounts &counts, std::string_view &text) {
    if (message.size() < kMessageHeader || static_cast<uint8_t>(message[0]) > 1 ||
        static_cast<uint8_t>(message[1]) > 1) {
        return false;
    }
    counts.decoded = message[0] == 1;
    counts.ok = message[1] == 1;
    std::memcpy(counts.status.data(), message.data() + 2, kRowStatusWords);
    for (const int8_t code : counts.status) {
        if (code < RowCounts::kNotDecoded || code > RowCounts::kOtherCode) {
            return false;
        }
    }
    text = message.substr(kMessageHeader);
    return true;
}

void YieldSummary::add(const RowCounts &row) {
    ++images_;
    if (!row.decoded) {
        ++errors_;
        return;
    }
    if (row.ok) {
        ++allOk_;
    }
    for (size_t i = 0; i < kBlockWords; ++i) {
        if (row.status[i] != RowCounts::kNotDecoded) {
            ++counts_[i][static_cast<size_t>(row.status[i] - NOT_AVAILABLE)];
        }
    }
}

std::string YieldSummary::text() const {
    const std::vector<std::string> names{"OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"};
    std::vector<std::string> header{"block", "images"};
    header.insert(header.end(), names.begin(), names.end());
    header.push_back("yield");
    TextTable t(header);
    for (size_t i = 0; i < kBlockWords; ++i) {
        size_t total = 0;
        for (const size_t n : counts_[i]) {
            total += n;
        }
        if (total == 0) {
            continue;
        }
        std::vector<std::string> line{std::string(kStatusWords[i].name), std::to_string(total)};
        for (const auto &name : names) {
            line.push_back(std::to_string(counts_[i][static_cast<size_t>(*status_code(name) + 1)]));
        }
        const double yield =
            100.0 * static_cast<double>(counts_[i][OK + 1]) / static_cast<double>(total);
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.1f%%", yield);
        line.push_back(percent);
        t.add(line);
    }
    return "Yield: " + std::to_string(images_) + " images, " + std::to_string(images_ - errors_) +
           " decoded, " + std::to_string(errors_) + " errors, " + std::to_string(allOk_) +
           " with every block OK\n" + t.render();
}

}  // namespace zubcal::tool
