// The status a decoder writes for each block: its codes by name, and the
// words of CalStatus with the block each reports on.
#pragma once

#include <zub_cal/cal_status.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zubcal {

// "OK", "CRC_FAILURE", ...; a word outside the five codes reads "INVALID(n)".
std::string status_name(int32_t code);
std::optional<int32_t> status_code(std::string_view name);

// One word of CalStatus: its field name and member.
struct StatusWord {
    std::string_view name;      // "mnfStatus"
    int32_t CalStatus::*field;  // &CalStatus::mnfStatus
    std::string_view block;     // "manufacturing information"
};
inline constexpr std::array<StatusWord, CAL_STATUS_WORD_COUNT> kStatusWords{{
    {"mnfStatus", &CalStatus::mnfStatus, "manufacturing information"},
    {"wbStatus", &CalStatus::wbStatus, "white balance"},
    {"afStatus", &CalStatus::afStatus, "auto focus"},
    {"lsStatus", &CalStatus::lsStatus, "lens shading"},
    {"pdafStatus", &CalStatus::pdafStatus, "PDAF"},
    {"dualStatus", &CalStatus::dualStatus, "dual camera"},
    {"oisStatus", &CalStatus::oisStatus, "OIS"},
    {"stereoCalStatus", &CalStatus::stereoCalStatus, "stereo"},
}};

}  // namespace zubcal
