// What a block's LIMIT_FAILURE means, per status word: the one table that
// says whether the values of a block that failed only its limits are
// measurements of the process (a tolerance test) or not (a consistency
// test). The lot history's charts and Cpk take them or leave them out by
// this table alone.
#pragma once

#include <zub_cal_host/lot/lot_parameters.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace zubcal {

enum class LimitTestKind {
    // The plug-ins test no limits on this block: it never fails them.
    none,
    // A value measured against its allowed range: a unit that fails is out
    // of tolerance, and its value is still the process's.
    tolerance,
    // Values tested against each other: a block that fails holds values
    // that cannot be what the module measured, so they describe no process.
    consistency,
};

struct BlockLimitTest {
    BatchColumn block;  // the status column of the block, as kLotParameters names it
    LimitTestKind test;
    // The readings that failed the test, as counted: "<failures>: 12".
    std::string_view failures = {};
    // Why such a reading is charted (tolerance) or left out (consistency).
    std::string_view why = {};
};

inline constexpr std::array<BlockLimitTest, 4> kBlockLimitTests{{
    // Both plug-ins fail a unit R/G or B/G outside golden +- its limits. The
    // OTP plug-in also fails a block with a zero golden ratio: what that
    // makes meaningless is the unit/golden quotient, which is held only for
    // a block the plug-in accepted, so none is charted; the unit ratios as
    // stored are the module's own measurement, which the golden record's
    // fault does not touch.
    {BatchColumn::WbStatus, LimitTestKind::tolerance, "white-balance readings off their limits",
     "a unit out of tolerance is part of what the process made"},
    // The EEPROM plug-in fails a block whose infinity position is not below
    // its macro position: in the factory's data, the two codes stored
    // swapped.
    {BatchColumn::AfStatus, LimitTestKind::consistency, "AF readings with infinity not below macro",
     "codes stored swapped measure neither position"},
    {BatchColumn::LsStatus, LimitTestKind::none},
    {BatchColumn::PdafStatus, LimitTestKind::none},
}};

// The row of a lot parameter's block.
constexpr const BlockLimitTest &block_limit_test(LotParameter parameter) {
    for (const BlockLimitTest &b : kBlockLimitTests) {
        if (b.block == kLotParameters.at(parameter).block) return b;
    }
    throw std::logic_error("a lot parameter's block has no limit test row");
}

namespace lot_limit_tests_checked {
consteval bool every_block_has_one_row() {
    for (size_t p = 0; p < kLotParameterCount; ++p) {
        size_t rows = 0;
        for (const BlockLimitTest &b : kBlockLimitTests) {
            if (b.block == kLotParameters[p].block) ++rows;
        }
        if (rows != 1) return false;
    }
    for (const BlockLimitTest &b : kBlockLimitTests) {
        if ((b.test == LimitTestKind::none) != b.failures.empty() ||
            b.failures.empty() != b.why.empty())
            return false;
    }
    return true;
}
static_assert(every_block_has_one_row(),
              "every lot parameter's block needs exactly one limit test row, and a row that "
              "can fail says what a failure is and why it is charted or not");
}  // namespace lot_limit_tests_checked

}  // namespace zubcal
