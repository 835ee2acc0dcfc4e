/*
 * Turns a finished RecordDiff into one JSON object for programs to read. Each list of the
 * comparison becomes an array of small objects with an "a" and a "b" side, and map_json expands
 * each map with its grids, refusals and entry-wise differences. Nothing is compared again here
 * except that identical() is asked for the overall answer.
 */
#include <nlohmann/json.hpp>

#include "zub_cal_host/check/record_diff.h"

namespace zubcal {
namespace {

// The inner braces hold two numbers and so become an array, [17, 13], while the outer pairs start
// with a string and become an object.
Json side_json(int width, int height, size_t entries) {
    return {{"grid", {width, height}}, {"entries", entries}};
}

Json map_json(const MapDifference &m) {
    Json out = {
        {"map", m.path},
        {"a", side_json(m.widthA, m.heightA, m.entriesA)},
        {"b", side_json(m.widthB, m.heightB, m.entriesB)},
        {"comparable", m.comparable},
        {"refused", {{"a", m.refusedA}, {"b", m.refusedB}}},
        {"differing", m.differing},
        {"maxAbs", m.maxAbs},
        {"at", nullptr},
        {"difference", nullptr},
    };
    // "at" stays null when no differing entry was found, since a negative column is no position.
    if (m.column >= 0) {
        out["at"] = {{"column", m.column}, {"row", m.row}};
    }
    // The full list in row order, equal entries included as 0, so an index maps back to the grid.
    // It stays null for maps that could not be paired.
    if (m.comparable) {
        out["difference"] = m.difference;
    }
    return out;
}

}  // namespace

Json record_diff_json(const RecordDiff &diff) {
    Json status = Json::array();
    for (const auto &s : diff.status) {
        status.push_back({{"word", s.word}, {"a", s.a}, {"b", s.b}});
    }
    Json records = Json::array();
    for (const auto &r : diff.records) {
        records.push_back({{"record", r.record}, {"a", r.inA}, {"b", r.inB}});
    }
    Json fields = Json::array();
    for (const auto &f : diff.fields) {
        fields.push_back({{"field", f.path}, {"a", f.a}, {"b", f.b}});
    }
    Json maps = Json::array();
    // Unchanged maps are written too, unlike in the text report.
    for (const auto &m : diff.maps) {
        maps.push_back(map_json(m));
    }
    Json stored = Json::array();
    for (const auto &v : diff.stored) {
        stored.push_back({{"value", v.name},
                          {"word", v.word},
                          {"a", v.a},
                          {"b", v.b},
                          {"refused", {{"a", v.refusedA}, {"b", v.refusedB}}}});
    }
    return {
        {"identical", diff.identical()},
        {"plugins", {{"a", diff.pluginA}, {"b", diff.pluginB}}},
        {"status", status},
        {"records", records},
        {"fields", fields},
        {"maps", maps},
        {"stored", stored},
    };
}

}  // namespace zubcal
