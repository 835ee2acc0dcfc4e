// Numbers and bytes in hexadecimal, lower case, as the plug-ins' log lines
// and the image descriptions write them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zubcal {

// "0x" and at least `digits` digits: a CRC or reference as "0x0d73", a
// flag as "0x01".
std::string hex_number(uint32_t value, int digits = 4);

// Two digits per byte, nothing between: "0123abcd".
std::string hex_digits(std::span<const uint8_t> bytes);

}  // namespace zubcal
