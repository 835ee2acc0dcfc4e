// Big-endian reads from calibration images, which store every multi-byte
// value high byte first whatever the host's order.
#pragma once

#include <stdint.h>

inline uint16_t read_be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
