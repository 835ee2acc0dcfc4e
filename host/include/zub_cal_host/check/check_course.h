// The course every decoder runs, as each kind's check (CheckKindOps::check)
// follows it: read a CRC, form the white-balance ratios, run the tests in
// order and let the first failure decide. What differs between the kinds
// is which blocks a decoder reads and where; what is read from a block and
// how it is decided is the same for every kind.
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/big_endian.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zubcal::check_course {

// The range [first, first + length) with its reference right behind it.
CrcCheck read_crc(std::span<const uint8_t> image, std::string_view name, uint32_t first,
                  uint32_t length);

// The decoders' encodings: a Q2.14 code multiplied out in double precision
// and converted to single (exact), a count of thousandths divided in double
// precision and rounded once to single.
float ratio_from_code(uint16_t code);
float limit_from_thousandths(uint32_t count);

// The block of a status word, with the CRCs its decoder tests in order.
BlockCheck block_of(int32_t CalStatus::*field, std::vector<CrcCheck> crcs = {});

// The course every decoder runs once the size is right: its CRCs in order,
// then its tests in order; the first that fails decides, a failing test
// with `testFailure`.
void decide(BlockCheck &b, int32_t testFailure);

// The four window tests in the decoders' order, in single precision with
// both bounds inclusive, then the zero-golden guard that keeps a quotient
// from becoming infinite or NaN. Gr/Gb is never limited.
std::vector<LimitTest> wb_tests(const WbReading &wb);

// Ratios at `golden` and `unit` (R/G, B/G, Gr/Gb, two bytes each) and the
// four limit counts already read.
WbReading read_wb(std::span<const uint8_t> image, size_t golden, size_t unit,
                  std::array<uint16_t, 4> limitCodes);

}  // namespace zubcal::check_course
