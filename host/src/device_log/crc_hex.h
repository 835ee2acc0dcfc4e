// CRC values and references as the engineer compares them with the log:
// four hex digits, "0x0d73".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zubcal {

inline std::string crc_hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace zubcal
