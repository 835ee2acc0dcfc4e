// The lot parameters: every calibration value whose spread over a lot is
// reported, in report order, with everything each part of the lot figures
// needs to know of it. This table is the one list: an image's values, their
// form between processes, the statistics, the limits drawn in the report,
// the histogram labels and the names in text and JSON all walk it.
#pragma once

#include <zub_cal/cal_records.h>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zubcal {

// A unit ratio's window as the plug-in tests it: low <= x <= high.
struct LotWindow {
    double low = 0, high = 0;
};

// What a parameter is held against.
enum class LotLimit {
    None,
    Window,     // the image's own [low, high], both ends inclusive
    AboveZero,  // x > 0, strictly
};

// An index into kLotParameters.
using LotParameter = size_t;

struct LotParameterInfo;
inline constexpr size_t kLotParameterCount = 19;
using LotValues = std::array<std::optional<double>, kLotParameterCount>;

struct LotParameterInfo {
    std::string_view name;  // in the statistics, the report and JSON
    std::string_view axis;  // what a value is, under its histogram
    LotLimit limit;
    // The status word of the block the value comes from: the plug-in's
    // verdict on that block says whether the value may be trusted.
    std::string_view block;
    // How an image row gives it: the key of its value; the block whose CRC
    // must hold for that value to describe the module ("" for a value
    // decoded by the plug-in, which holds it only when the block did); the
    // key of the decoded value to take when that one is missing.
    std::string_view rowKey, crcBlock = {}, fallbackKey = {};
    // A window parameter: the row keys of the image's own window.
    std::string_view lowKey = {}, highKey = {};
    // A value worked out from the others instead of read (no row key).
    std::optional<double> (*derive)(const LotValues &) = nullptr;
};

// The AF stroke, macro - infinity, when both positions are there.
std::optional<double> lot_af_stroke(const LotValues &values);

inline constexpr std::array<LotParameterInfo, kLotParameterCount> kLotParameters{{
    {"wbUnitRG",
     "unit ratio as stored",
     LotLimit::Window,
     "wbStatus",
     "wbUnitRG",
     "wbStatus",
     {},
     "wbRGLow",
     "wbRGHigh"},
    {"wbUnitBG",
     "unit ratio as stored",
     LotLimit::Window,
     "wbStatus",
     "wbUnitBG",
     "wbStatus",
     {},
     "wbBGLow",
     "wbBGHigh"},
    {"wbUnitGrGb", "unit ratio as stored", LotLimit::None, "wbStatus", "wbUnitGrGb", "wbStatus"},
    {"rOverG", "unit / golden", LotLimit::None, "wbStatus", "rOverG"},
    {"bOverG", "unit / golden", LotLimit::None, "wbStatus", "bOverG"},
    {"infPos", "actuator code", LotLimit::None, "afStatus", "afInfCode", "afStatus", "infPos"},
    {"macroPos", "actuator code", LotLimit::None, "afStatus", "afMacroCode", "afStatus",
     "macroPos"},
    {"afStroke",
     "actuator code",
     LotLimit::AboveZero,
     "afStatus",
     {},
     {},
     {},
     {},
     {},
     lot_af_stroke},
    {"lscCentre0", "centre gain", LotLimit::None, "lsStatus", "lscCentre0"},
    {"lscCentre1", "centre gain", LotLimit::None, "lsStatus", "lscCentre1"},
    {"lscCentre2", "centre gain", LotLimit::None, "lsStatus", "lscCentre2"},
    {"lscCentre3", "centre gain", LotLimit::None, "lsStatus", "lscCentre3"},
    {"lscCornerRatio0", "corner mean / centre", LotLimit::None, "lsStatus", "lscCornerRatio0"},
    {"lscCornerRatio1", "corner mean / centre", LotLimit::None, "lsStatus", "lscCornerRatio1"},
    {"lscCornerRatio2", "corner mean / centre", LotLimit::None, "lsStatus", "lscCornerRatio2"},
    {"lscCornerRatio3", "corner mean / centre", LotLimit::None, "lsStatus", "lscCornerRatio3"},
    {"pdafLeftMean", "map mean", LotLimit::None, "pdafStatus", "pdafLeftMean"},
    {"pdafRightMean", "map mean", LotLimit::None, "pdafStatus", "pdafRightMean"},
    {"dccMean", "map mean", LotLimit::None, "pdafStatus", "dccMean"},
}};

// A parameter by name, where the code needs one in particular; a name not
// in the table does not compile.
consteval LotParameter lot_parameter(std::string_view name) {
    for (size_t i = 0; i < kLotParameters.size(); ++i) {
        if (kLotParameters[i].name == name) return i;
    }
    throw std::logic_error("no such lot parameter");
}

namespace lot_parameters_checked {
consteval bool well_formed() {
    for (size_t i = 0; i < kLotParameters.size(); ++i) {
        const LotParameterInfo &p = kLotParameters[i];
        if (p.name.empty() || p.axis.empty() || p.block.empty()) return false;
        if (!p.crcBlock.empty() && p.crcBlock != p.block) return false;
        // Whether a parameter is read or worked out (never both, never
        // neither) is held by the table's test: a function's address is no
        // constant to GCC in a sanitizer build.
        if ((p.limit == LotLimit::Window) != !p.lowKey.empty() ||
            p.lowKey.empty() != p.highKey.empty())
            return false;
        for (size_t j = 0; j < i; ++j) {
            if (kLotParameters[j].name == p.name) return false;
        }
    }
    return true;
}
static_assert(well_formed(),
              "every lot parameter needs a unique name, an axis, its block, and a "
              "window exactly when it is held to one");
}  // namespace lot_parameters_checked

}  // namespace zubcal
