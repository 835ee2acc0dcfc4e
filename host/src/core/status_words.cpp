/*
 * Turns status codes into names and back through one table. The codes begin at -1, so an index is
 * the code plus one: CRC_FAILURE, code 1, is at index 2.
 */
#include "zub_cal_host/core/status_words.h"

namespace zubcal {
namespace {

constexpr std::array<std::string_view, CAL_STATUS_CODE_COUNT> kCodeNames{
    "NOT_AVAILABLE", "OK", "CRC_FAILURE", "LIMIT_FAILURE", "UNKNOWN_FAILURE"};

}  // namespace

std::string status_name(int32_t code) {
    if (code >= NOT_AVAILABLE && code <= UNKNOWN_FAILURE) {
        return std::string(kCodeNames[static_cast<size_t>(code + 1)]);
    }
    // The number is kept for the reader; status_code does not read this form back.
    return "INVALID(" + std::to_string(code) + ")";
}

std::optional<int32_t> status_code(std::string_view name) {
    for (size_t i = 0; i < kCodeNames.size(); ++i) {
        if (kCodeNames[i] == name) {
            return static_cast<int32_t>(i) - 1;
        }
    }
    return std::nullopt;
}

}  // namespace zubcal
