// CRC-16 test of one calibration block against its stored reference.
#pragma once

#include <stdint.h>

// Computes, in one bit-serial pass over `length` bytes at `block`, two CRCs
// with polynomial 0x8005 and accepts the block when `reference` equals either:
//   CRC-16/UMTS: width 16, poly 0x8005, init 0, no reflection, xorout 0
//                (check value over "123456789": 0xFEE8);
//   CRC-16/ARC:  width 16, poly 0x8005, init 0, input and output reflected,
//                xorout 0 (check value 0xBB3D).
// Modules are programmed with one form or the other, hence both. The
// reference is compared whole, so one above 0xFFFF never matches. Logs one
// info line with the three values and the verdict. Returns 1 on a match, else 0.
int check_crc16(const uint8_t *block, uint32_t length, uint32_t reference);
