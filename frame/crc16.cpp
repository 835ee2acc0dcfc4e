#include "crc16.h"

#include "cal_log.h"

namespace {

constexpr uint16_t kCrcPolynomial = 0x8005;

// One step of a 16-bit register with one data bit: shift left and apply the
// polynomial when the outgoing bit differs from the data bit. Branch-free so
// that both registers advance in lock step.
inline uint16_t crc16_step(uint16_t reg, unsigned bit) {
    const unsigned feedback = ((reg >> 15) ^ bit) & 1u;
    return static_cast<uint16_t>((reg << 1) ^ ((0u - feedback) & kCrcPolynomial));
}

inline uint16_t reverse16(uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) {
        r = static_cast<uint16_t>((r << 1) | ((v >> i) & 1u));
    }
    return r;
}

}  // namespace

int check_crc16(const uint8_t *block, uint32_t length, uint32_t reference) {
    uint16_t crc = 0;        // bits taken most significant first
    uint16_t reflected = 0;  // bits taken least significant first, reversed at the end
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned byte = block[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc16_step(crc, byte >> (7 - bit));
            reflected = crc16_step(reflected, byte >> bit);
        }
    }
    const uint16_t reverseCrc = reverse16(reflected);
    const int matches = (reference == crc || reference == reverseCrc) ? 1 : 0;
    ZUB_LOGI("REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d\n", reference, crc,
             reverseCrc, matches);
    return matches;
}
