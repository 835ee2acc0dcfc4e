// White-balance values shared by both plug-ins: Q2.14 ratios, thousandths
// limits, the limit test and the filled record.
#pragma once

#include <stdint.h>
#include <zub_cal/cal_records.h>

// R/G, B/G and Gr/Gb of one module, unit or golden.
struct WbRatios {
    float rOverG;
    float bOverG;
    float grOverGb;
};

// How far the unit's R/G and B/G may lie below (min) and above (max) golden.
struct WbLimits {
    float rOverGMin;
    float rOverGMax;
    float bOverGMin;
    float bOverGMax;
};

// Q2.14: 14 fraction bits, 0x4000 is 1.0. Exact in single precision.
inline float wb_ratio_from_q2_14(uint16_t code) {
    return static_cast<float>(code * (1.0 / 16384.0));
}

// Thousandths, formed in double precision and rounded once to single.
inline float wb_limit_from_thousandths(uint32_t count) {
    return static_cast<float>(count / 1000.0);
}

// The four bound tests in their fixed order, in single precision, both
// bounds inclusive: golden - min <= unit <= golden + max for R/G and B/G.
// Gr/Gb is not limited.
inline bool wb_within_limits(const WbRatios &unit, const WbRatios &golden, const WbLimits &limits) {
    if (golden.rOverG - limits.rOverGMin > unit.rOverG) return false;
    if (golden.rOverG + limits.rOverGMax < unit.rOverG) return false;
    if (golden.bOverG - limits.bOverGMin > unit.bOverG) return false;
    if (golden.bOverG + limits.bOverGMax < unit.bOverG) return false;
    return true;
}

// A golden value of zero would make a quotient infinite or NaN.
inline bool wb_golden_has_zero(const WbRatios &golden) {
    return golden.rOverG == 0.0f || golden.bOverG == 0.0f || golden.grOverGb == 0.0f;
}

constexpr int32_t kWbPresetCode = 3;

// Fills a successful record: unit divided by golden, in single precision.
inline void wb_fill_record(WBData *out, const WbRatios &unit, const WbRatios &golden) {
    out->dataValid = 1;
    out->presetCode = kWbPresetCode;
    out->rOverG = unit.rOverG / golden.rOverG;
    out->bOverG = unit.bOverG / golden.bOverG;
    out->grOverGb = unit.grOverGb / golden.grOverGb;
}
