/*
 * Formats numbers and bytes as lower-case hex.
 */
#include "zub_cal_host/core/hex_text.h"

#include <cstdio>

namespace zubcal {

std::string hex_number(uint32_t value, int digits) {
    char text[16];
    // The digits are a minimum width: 0xd73 with 4 gives "0x0d73", while 0x12345 with 4 keeps its
    // five digits.
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
    return text;
}

std::string hex_digits(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

}  // namespace zubcal
