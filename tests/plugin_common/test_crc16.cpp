// The CRC routine itself, compiled in with the real liblog: catalogue check
// values and agreement with Boost.CRC on random blocks of every length the
// plug-ins use.
#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crc16.h"
#include "zub_cal_host/load/log_capture.h"

namespace {

using zubcal::capture_log;

// Checks check_crc16 against CRCs worked out independently with Boost. umts and arc share
// polynomial 0x8005, a zero start value and no final xor, and differ only in bit reflection; a
// reference matching either one must give verdict 1. The first test runs fixed cases and also
// compares the whole log line, while the second runs random blocks with logging silenced and looks
// at verdicts alone.
uint16_t umts(const std::vector<uint8_t> &b) {
    boost::crc_optimal<16, 0x8005, 0, 0, false, false> crc;
    crc.process_bytes(b.data(), b.size());
    return crc.checksum();
}

uint16_t arc(const std::vector<uint8_t> &b) {
    boost::crc_optimal<16, 0x8005, 0, 0, true, true> crc;
    crc.process_bytes(b.data(), b.size());
    return crc.checksum();
}

// The reference is 32 bits wide so that a case can pass a value above 0xFFFF. The two CRCs are
// expected in the log line whatever the verdict is.
struct CrcCase {
    const char *name;
    std::vector<uint8_t> block;
    uint32_t reference;
    unsigned crc, reverse;
    int verdict;
};

std::vector<uint8_t> digits() { return {'1', '2', '3', '4', '5', '6', '7', '8', '9'}; }

TEST(CheckCrc16, CatalogueValuesAndVerdicts) {
    // With a zero start value, a block of zeros has CRC 0 at any length, so reference 0 matches
    // it. 0x1FEE8 carries the right CRC in its low 16 bits and must still be refused, so the
    // routine may not cut the reference down before comparing.
    const std::vector<CrcCase> cases = {
        {"digits, UMTS reference", digits(), 0xFEE8, 0xFEE8, 0xBB3D, 1},
        {"digits, ARC reference", digits(), 0xBB3D, 0xFEE8, 0xBB3D, 1},
        {"digits, byte-swapped reference", digits(), 0xE8FE, 0xFEE8, 0xBB3D, 0},
        {"single 0x01", {0x01}, 0x8005, 0x8005, 0xC0C1, 1},
        {"zero block, zero reference", std::vector<uint8_t>(1768, 0), 0, 0, 0, 1},
        {"four 0xFF, 0xFFFF reference", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0x8029, 0x9401, 0},
        {"reference above 0xFFFF", digits(), 0x1FEE8, 0xFEE8, 0xBB3D, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that is neither verdict, so a result that was not assigned cannot
        // pass.
        int verdict = -1;
        const auto lines = capture_log(
            [&] { verdict = check_crc16(c.block.data(), c.block.size(), c.reference); });
        EXPECT_EQ(verdict, c.verdict);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, 4);
        EXPECT_EQ(lines[0].tag, "ZUB_CAL");
        EXPECT_EQ(lines[0].function, "check_crc16");
        char expected[160];
        snprintf(expected, sizeof expected,
                 "REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d\n", c.reference,
                 c.crc, c.reverse, c.verdict);
        EXPECT_EQ(lines[0].message, expected);
    }
}

TEST(CheckCrc16, AgreesWithBoostOnRandomBlocks) {
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> byte(0, 255);
    zubcal::LogSilencer quiet;
    for (uint32_t length = 1; length <= 1769; ++length) {
        std::vector<uint8_t> block(length);
        for (auto &b : block) {
            b = static_cast<uint8_t>(byte(rng));
        }
        const uint16_t u = umts(block);
        const uint16_t a = arc(block);
        ASSERT_EQ(check_crc16(block.data(), length, u), 1) << "length " << length;
        ASSERT_EQ(check_crc16(block.data(), length, a), 1) << "length " << length;
        // A reference that is neither value must be refused.
        uint16_t other = static_cast<uint16_t>(u + 1);
        // If u + 1 happens to equal the reflected CRC, one more step gives u + 2, which differs
        // from both. At 0xFFFF the 16-bit value wraps to 0.
        while (other == a || other == u) {
            ++other;
        }
        ASSERT_EQ(check_crc16(block.data(), length, other), 0) << "length " << length;
    }
}

}  // namespace
