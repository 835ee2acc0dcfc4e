/*
 * Turns decoded calibration records into JSON, and supplies the text conversion, map bounds and
 * statistics that the plain-text report shares. The record type selects the record_json overload.
 * PDAF maps pass through the pdaf_* functions, which cut them to the record's arrays before an
 * entry is read. dataValid is reported beside the values and never decides whether they are
 * written.
 */
#include "zub_cal_host/text/record_json.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numeric>

namespace zubcal {
namespace {

Json map_json(std::span<const uint16_t> map) {
    return Json(std::vector<uint16_t>(map.begin(), map.end()));
}

// The view stops at the array's capacity: a 30 by 20 gain map asks for 600 entries and gets 475.
// It points into the record, which must outlive it.
std::span<const uint16_t> bounded(const uint16_t *map, size_t capacity, uint32_t entries) {
    return {map, std::min<size_t>(capacity, entries)};
}

}  // namespace

// Reads up to the first NUL, or all 40 bytes if there is none.
std::string mnf_text(const char (&field)[MNF_FIELD_SIZE]) {
    std::string out;
    for (char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            break;
        }
        if (byte < 0x80) {
            out += c;
        } else {
            // A byte from 0x80 up is taken as Latin-1 and becomes two UTF-8 bytes, so 0xE9 gives
            // 0xC3 0xA9. Copied raw, it could make invalid UTF-8, which nlohmann::json by default
            // refuses to dump.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

LscTableSummary summarize_lsc_table(std::span<const float> table, int width, int height) {
    LscTableSummary s;
    // Both sizes are known to be positive before the casts, and the product is formed in size_t. A
    // grid larger than the table leaves the summary at its defaults.
    if (table.empty() || width <= 0 || height <= 0 ||
        static_cast<size_t>(width) * static_cast<size_t>(height) > table.size()) {
        return s;
    }
    const auto [lo, hi] = std::minmax_element(table.begin(), table.end());
    s.min = *lo;
    s.max = *hi;
    const auto at = [&](int row, int col) { return table[static_cast<size_t>(row * width + col)]; };
    // On a 17 by 13 grid the centre is row 6, column 8, entry 110. The text report reads the
    // corners by index, so their order must stay.
    s.centre = at(height / 2, width / 2);
    s.corners = {at(0, 0), at(0, width - 1), at(height - 1, 0), at(height - 1, width - 1)};
    return s;
}

MapSummary summarize_map(std::span<const uint16_t> map) {
    MapSummary s;
    s.entries = map.size();
    if (map.empty()) {
        return s;
    }
    const auto [lo, hi] = std::minmax_element(map.begin(), map.end());
    s.min = *lo;
    s.max = *hi;
    // Starting from 0.0 sums in double; an integer start would sum in int.
    s.mean = std::accumulate(map.begin(), map.end(), 0.0) / static_cast<double>(map.size());
    return s;
}

std::span<const uint16_t> pdaf_left_map(const PDAFData &r) {
    // One factor is widened first because two uint16_t values multiply as int, which 65535 * 65535
    // would overflow; the product fits uint32_t.
    return bounded(r.leftGainMap, PDAF_GAIN_MAP_CAPACITY, uint32_t{r.mapWidth} * r.mapHeight);
}

std::span<const uint16_t> pdaf_right_map(const PDAFData &r) {
    return bounded(r.rightGainMap, PDAF_GAIN_MAP_CAPACITY, uint32_t{r.mapWidth} * r.mapHeight);
}

std::span<const uint16_t> pdaf_dcc_map(const PDAFData &r) {
    return bounded(r.dccMap, PDAF_DCC_MAP_CAPACITY, uint32_t{r.dccWidth} * r.dccHeight);
}

Json record_json(const MnfData &r) {
    return {
        {"integrator", mnf_text(r.integrator)},
        {"serialNumber", mnf_text(r.serialNumber)},
        {"reserved", mnf_text(r.reserved)},
        {"tableRevision", mnf_text(r.tableRevision)},
        {"partNumber", mnf_text(r.partNumber)},
        {"actuatorId", mnf_text(r.actuatorId)},
        {"lensId", mnf_text(r.lensId)},
        {"factoryId", mnf_text(r.factoryId)},
        {"manufactureLine", mnf_text(r.manufactureLine)},
        {"manufactureDate", mnf_text(r.manufactureDate)},
    };
}

Json record_json(const AFData &r) {
    return {
        {"dataValid", r.dataValid},       {"macroPos", r.macroPos},         {"infPos", r.infPos},
        {"presetValue1", r.presetValue1}, {"presetValue2", r.presetValue2},
    };
}

Json record_json(const WBData &r) {
    return {
        {"dataValid", r.dataValid}, {"presetCode", r.presetCode}, {"rOverG", r.rOverG},
        {"bOverG", r.bOverG},       {"grOverGb", r.grOverGb},
    };
}

Json record_json(const LSCData &r) {
    Json tables = Json::array();
    Json summaries = Json::array();
    for (const auto &table : r.gainTables) {
        tables.push_back(std::vector<float>(std::begin(table), std::end(table)));
        const LscTableSummary s = summarize_lsc_table(table);
        summaries.push_back({{"min", s.min},
                             {"max", s.max},
                             {"centre", s.centre},
                             {"corners", std::vector<float>(s.corners.begin(), s.corners.end())}});
    }
    return {
        {"dataValid", r.dataValid},
        {"presetCode", r.presetCode},
        {"tableSize", r.tableSize},
        {"gainTables", tables},
        {"summary", {{"grid", {kLscGridWidth, kLscGridHeight}}, {"tables", summaries}}},
    };
}

// The sizes are given as stored, so a map cut to capacity has fewer entries than width times
// height.
Json record_json(const PDAFData &r) {
    return {
        {"dataValid", r.dataValid},
        {"version", r.version},
        {"mapWidth", r.mapWidth},
        {"mapHeight", r.mapHeight},
        {"leftGainMap", map_json(pdaf_left_map(r))},
        {"rightGainMap", map_json(pdaf_right_map(r))},
        {"dccFactor", r.dccFactor},
        {"dccWidth", r.dccWidth},
        {"dccHeight", r.dccHeight},
        {"dccMap", map_json(pdaf_dcc_map(r))},
    };
}

Json record_json(const CalStatus &r) {
    Json out = Json::object();
    // The text report walks the same list, so an entry added there shows up in both outputs.
    for (const auto &word : kStatusWords) {
        out[std::string(word.name)] = status_name(r.*word.field);
    }
    return out;
}

}  // namespace zubcal
