// The five host records and the status record as JSON values, and the
// small summaries (lens-shading corners, map ranges) that the readable views
// and the batch rows share.
#pragma once

#include <zub_cal/cal_records.h>
#include <zub_cal/cal_status.h>
#include <zub_cal_host/core/json.h>
#include <zub_cal_host/core/status_words.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zubcal {

// A text field up to its NUL (at most 40 bytes). Each byte is read as a
// Latin-1 character, so whatever the image held comes out as valid UTF-8
// and maps back to the same bytes.
std::string mnf_text(const char (&field)[MNF_FIELD_SIZE]);

// Lens-shading table laid out as a grid of width x height entries, row by
// row in record order.
struct LscTableSummary {
    float min = 0, max = 0, centre = 0;
    // Record order: first entry of the first row, last entry of the first
    // row, first entry of the last row, last entry of the last row.
    std::array<float, 4> corners{};
};
inline constexpr int kLscGridWidth = 17;
inline constexpr int kLscGridHeight = 13;
LscTableSummary summarize_lsc_table(std::span<const float> table, int width = kLscGridWidth,
                                    int height = kLscGridHeight);

struct MapSummary {
    size_t entries = 0;
    uint16_t min = 0, max = 0;
    double mean = 0;
};
MapSummary summarize_map(std::span<const uint16_t> map);

// The filled part of each PDAF map, bounded by the record's room.
std::span<const uint16_t> pdaf_left_map(const PDAFData &r);
std::span<const uint16_t> pdaf_right_map(const PDAFData &r);
std::span<const uint16_t> pdaf_dcc_map(const PDAFData &r);

Json record_json(const MnfData &r);
Json record_json(const AFData &r);
Json record_json(const WBData &r);
Json record_json(const LSCData &r);
Json record_json(const PDAFData &r);
// {"mnfStatus": "OK", ...}, every word by name.
Json record_json(const CalStatus &r);

}  // namespace zubcal
