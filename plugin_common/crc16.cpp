#include "crc16.h"

#include "cal_log.h"

namespace {

constexpr uint16_t kCrcPolynomial = 0x8005;
// The polynomial with its 16 bits in reverse order, for the register that
// is kept reversed.
constexpr uint16_t kCrcPolynomialReflected = 0xA001;

}  // namespace

// Both registers advance one data bit per step, in one pass over the block:
//
// - `crc` holds the plain register (bits taken most significant first) in
//   its top 16 bits, so that the bit leaving the register is the sign bit.
//   Each byte is added into the register's top before its eight steps, which
//   compares every data bit with the register's top bit just when a
//   bit-by-bit feed would.
// - `reflected` holds the register that takes each byte's bits least
//   significant first, with its 16 bits in reverse order. Reversed, a step
//   shifts right and applies the reversed polynomial, the data bits enter at
//   bit 0, and what is left at the end is already the reversed value the
//   check reports.
//
// No table: the routine stays small, and its cost is the same for every
// byte value.
int check_crc16(const uint8_t *block, uint32_t length, uint32_t reference) {
    uint32_t crc = 0;
    uint32_t reflected = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint32_t>(block[i]) << 24;
        reflected ^= block[i];
        // Unrolled, a step of both registers is five instructions on Arm64
        // (ten on x86-64); a loop would add its count and branch to each.
#pragma GCC unroll 8
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc << 1) ^ ((0u - (crc >> 31)) & (uint32_t{kCrcPolynomial} << 16));
            reflected = (reflected >> 1) ^ ((0u - (reflected & 1u)) & kCrcPolynomialReflected);
        }
    }
    const unsigned computed = crc >> 16;
    const unsigned reverse = reflected;
    const int matches = (reference == computed || reference == reverse) ? 1 : 0;
    ZUB_LOGI("REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d\n", reference, computed,
             reverse, matches);
    return matches;
}
