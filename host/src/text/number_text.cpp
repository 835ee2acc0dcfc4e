/*
 * Turns numbers into report text through std::to_chars, which ignores the locale. Measured values
 * get the fewest digits that read back unchanged, statistics six significant digits and
 * percentages one decimal. Values that are not finite all end in shortest, which spells them out.
 */
#include "zub_cal_host/text/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zubcal {
namespace {

template <typename T>
std::string shortest(T value) {
    // Handled before to_chars so that a NaN of either sign prints the same.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

}  // namespace

std::string number_text(float value) { return shortest(value); }

std::string number_text(double value) {
    const auto narrow = static_cast<float>(value);
    // A double that is exactly a float prints with the float's digits: 0.35f widened is
    // 0.3499999940395355, yet gives "0.35". Such text reads back as the same float, not always the
    // same double.
    if (std::isfinite(value) && static_cast<double>(narrow) == value) return shortest(narrow);
    return shortest(value);
}

std::string statistic_text(double value) {
    if (!std::isfinite(value)) return shortest(value);
    char buffer[64];
    return {
        buffer,
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr};
}

double percent_value(uint64_t part, uint64_t whole) {
    if (whole == 0) return 0.0;
    // Tenths of a percent as an integer first, so that 2/3 gives the double
    // nearest 66.7 and the text and the JSON number say the same.
    const double tenths =
        std::round(1000.0 * static_cast<double>(part) / static_cast<double>(whole));
    return tenths / 10.0;
}

std::string percent_text(uint64_t part, uint64_t whole) {
    return percent_text(percent_value(part, whole));
}

std::string percent_text(double percent) {
    if (!std::isfinite(percent)) return shortest(percent) + "%";
    char buffer[400];  // fixed notation of the largest double
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::fixed, 1);
    return std::string(buffer, r.ptr) + "%";
}

std::string count_text(uint64_t n, const char *one, const char *many) {
    // Zero takes the plural form, as in "0 files".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace zubcal
