// The two CRC-16s a plug-in accepts as a block's reference (width 16, poly
// 0x8005, init 0, no final XOR). Images made on the host always carry
// CRC-16/UMTS; CRC-16/ARC is the reflected form some modules were written
// with, which the decoders take as well.
#pragma once

#include <cstdint>
#include <span>

namespace zubcal {

// No reflection; its check value over "123456789" is 0xFEE8.
uint16_t crc16_umts(std::span<const uint8_t> bytes);
// Input and output reflected; its check value over "123456789" is 0xBB3D.
uint16_t crc16_arc(std::span<const uint8_t> bytes);

}  // namespace zubcal
