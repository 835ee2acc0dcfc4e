// The images hold their 16-bit values high byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zubcal {

// The 16-bit value at bytes[at], bytes[at + 1].
inline uint16_t be16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace zubcal
