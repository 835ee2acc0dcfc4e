/*
 * Computes two CRC-16s over a byte span, both with polynomial 0x8005 and start value 0: the first
 * unreflected, the second bit-reflected, so neither can stand in for the other.
 */
#include "zub_cal_host/core/crc16.h"

#include <boost/crc.hpp>

namespace zubcal {

uint16_t crc16_umts(std::span<const uint8_t> bytes) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

uint16_t crc16_arc(std::span<const uint8_t> bytes) {
    boost::crc_16_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

}  // namespace zubcal
