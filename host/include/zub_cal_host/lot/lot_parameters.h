// The lot parameters: every calibration value whose spread over a lot is
// reported, in report order, with everything each part of the lot figures
// needs to know of it. This table is the one list: an image's values, their
// form between processes, the statistics, the limits drawn in the report,
// the histogram labels and the names in text and JSON all walk it.
#pragma once

#include <zub_cal/cal_records.h>
#include <zub_cal_host/text/batch_columns.h>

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

// Where an image's value of a parameter comes from.
enum class LotReading {
    Decoded,    // a value the plug-in decoded: in a row only when its block decoded
    FromImage,  // read from the image bytes: it describes the module only when the block's CRC held
    Derived,    // worked out from the other parameters (derive)
};

struct LotParameterInfo {
    std::string_view name;  // in the statistics, the report and JSON
    std::string_view axis;  // what a value is, under its histogram
    LotLimit limit;
    // The status column of the block the value comes from: the plug-in's
    // verdict on that block says whether the value may be trusted.
    BatchColumn block;
    LotReading reading = LotReading::Decoded;
    // The batch column that holds the value (none for a derived one); the
    // decoded column to take when that one is empty.
    std::optional<BatchColumn> column = {}, fallback = {};
    // A window parameter: the columns of the image's own window.
    std::optional<BatchColumn> low = {}, high = {};
    // A value worked out from the others instead of read.
    std::optional<double> (*derive)(const LotValues &) = nullptr;
};

// The AF stroke, macro - infinity, when both positions are there.
std::optional<double> lot_af_stroke(const LotValues &values);

inline constexpr std::array<LotParameterInfo, kLotParameterCount> kLotParameters{{
    {.name = "wbUnitRG",
     .axis = "unit ratio as stored",
     .limit = LotLimit::Window,
     .block = BatchColumn::WbStatus,
     .reading = LotReading::FromImage,
     .column = BatchColumn::WbUnitRG,
     .low = BatchColumn::WbRGLow,
     .high = BatchColumn::WbRGHigh},
    {.name = "wbUnitBG",
     .axis = "unit ratio as stored",
     .limit = LotLimit::Window,
     .block = BatchColumn::WbStatus,
     .reading = LotReading::FromImage,
     .column = BatchColumn::WbUnitBG,
     .low = BatchColumn::WbBGLow,
     .high = BatchColumn::WbBGHigh},
    {.name = "wbUnitGrGb",
     .axis = "unit ratio as stored",
     .limit = LotLimit::None,
     .block = BatchColumn::WbStatus,
     .reading = LotReading::FromImage,
     .column = BatchColumn::WbUnitGrGb},
    {.name = "rOverG",
     .axis = "unit / golden",
     .limit = LotLimit::None,
     .block = BatchColumn::WbStatus,
     .column = BatchColumn::ROverG},
    {.name = "bOverG",
     .axis = "unit / golden",
     .limit = LotLimit::None,
     .block = BatchColumn::WbStatus,
     .column = BatchColumn::BOverG},
    {.name = "infPos",
     .axis = "actuator code",
     .limit = LotLimit::None,
     .block = BatchColumn::AfStatus,
     .reading = LotReading::FromImage,
     .column = BatchColumn::AfInfCode,
     .fallback = BatchColumn::InfPos},
    {.name = "macroPos",
     .axis = "actuator code",
     .limit = LotLimit::None,
     .block = BatchColumn::AfStatus,
     .reading = LotReading::FromImage,
     .column = BatchColumn::AfMacroCode,
     .fallback = BatchColumn::MacroPos},
    {.name = "afStroke",
     .axis = "actuator code",
     .limit = LotLimit::AboveZero,
     .block = BatchColumn::AfStatus,
     .reading = LotReading::Derived,
     .derive = lot_af_stroke},
    {.name = "lscCentre0",
     .axis = "centre gain",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCentre0},
    {.name = "lscCentre1",
     .axis = "centre gain",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCentre1},
    {.name = "lscCentre2",
     .axis = "centre gain",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCentre2},
    {.name = "lscCentre3",
     .axis = "centre gain",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCentre3},
    {.name = "lscCornerRatio0",
     .axis = "corner mean / centre",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCornerRatio0},
    {.name = "lscCornerRatio1",
     .axis = "corner mean / centre",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCornerRatio1},
    {.name = "lscCornerRatio2",
     .axis = "corner mean / centre",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCornerRatio2},
    {.name = "lscCornerRatio3",
     .axis = "corner mean / centre",
     .limit = LotLimit::None,
     .block = BatchColumn::LsStatus,
     .column = BatchColumn::LscCornerRatio3},
    {.name = "pdafLeftMean",
     .axis = "map mean",
     .limit = LotLimit::None,
     .block = BatchColumn::PdafStatus,
     .column = BatchColumn::PdafLeftMean},
    {.name = "pdafRightMean",
     .axis = "map mean",
     .limit = LotLimit::None,
     .block = BatchColumn::PdafStatus,
     .column = BatchColumn::PdafRightMean},
    {.name = "dccMean",
     .axis = "map mean",
     .limit = LotLimit::None,
     .block = BatchColumn::PdafStatus,
     .column = BatchColumn::DccMean},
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
// A column a parameter is read from holds numbers (a count or a number).
consteval bool numeric(const std::optional<BatchColumn> &column) {
    if (!column) return true;
    const ValueKind kind = column_info(*column).kind;
    return kind == ValueKind::Count || kind == ValueKind::Number;
}
consteval bool of_source(const std::optional<BatchColumn> &column, ColumnSource source) {
    return !column || column_info(*column).source == source;
}
consteval bool well_formed() {
    for (size_t i = 0; i < kLotParameters.size(); ++i) {
        const LotParameterInfo &p = kLotParameters[i];
        if (p.name.empty() || p.axis.empty()) return false;
        if (column_info(p.block).source != ColumnSource::Status) return false;
        // A derived value is read from no column; any other from one of
        // its own source, the fallback from a decoded one.
        if ((p.reading == LotReading::Derived) != !p.column) return false;
        const ColumnSource source =
            p.reading == LotReading::FromImage ? ColumnSource::Image : ColumnSource::Decoded;
        if (!of_source(p.column, source) || !of_source(p.fallback, ColumnSource::Decoded))
            return false;
        // A window is the image's own, read with the value.
        if (!of_source(p.low, source) || !of_source(p.high, source)) return false;
        // Every column it reads holds a value of its own block.
        for (const auto &c : {p.column, p.fallback, p.low, p.high}) {
            if (!numeric(c) || (c && column_info(*c).block != p.block)) return false;
        }
        // Whether a derived parameter has its function is held by the
        // table's test: a function's address is no constant to GCC in a
        // sanitizer build.
        if ((p.limit == LotLimit::Window) != p.low.has_value() || !p.low != !p.high) return false;
        for (size_t j = 0; j < i; ++j) {
            if (kLotParameters[j].name == p.name) return false;
        }
    }
    return true;
}
static_assert(well_formed(),
              "every lot parameter needs a unique name, an axis, the status column of its block, "
              "numeric columns of its block and of its reading's source (none when derived), and "
              "a window exactly when it is held to one");
}  // namespace lot_parameters_checked

}  // namespace zubcal
