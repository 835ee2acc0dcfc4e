// The batch columns: every column of a batch row, in column order, with its
// typed id, its name (the CSV header's, the JSON key, the Python frame's),
// the kind of its values and where they come from. This table is the one
// list: the CSV, the JSON lines, the Python frame, the image values read on
// the host and the lot parameters all walk it or refer to its ids, so a
// column is added here once and a name that is not a column does not
// compile.
#pragma once

#include <zub_cal_host/core/status_words.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zubcal {

// What a value is: a text, a date written as text ("2024/5/17", kept as
// stored, which may be no date), a count (a stored code or position), a
// number, a map size, a yes or no, or a decoder's status word. It is the
// type of a column, which holds it even in a lot where no row has a value.
enum class ValueKind { Text, Date, Count, Number, Size, Flag, Status };

// Where a column's cells come from.
enum class ColumnSource {
    Run,      // what the run knows of the file: its name, plug-in, size, error, verdict
    Status,   // a decoder's status word, as its plug-in reported it
    Decoded,  // a record the plug-in decoded (or a summary of one)
    Image,    // read from the image bytes on the host, whatever the plug-in said
};

// A map's size as the PDAF record states it: entries per row, rows. Its
// text and JSON form is "17x13".
struct MapSize {
    uint16_t width = 0, height = 0;
    bool operator==(const MapSize &) const = default;
};

// Every column, in column order.
enum class BatchColumn : uint8_t {
    File,
    Plugin,
    ImageSize,
    Error,
    Ok,
    MnfStatus,
    WbStatus,
    AfStatus,
    LsStatus,
    PdafStatus,
    SerialNumber,
    PartNumber,
    Integrator,
    LensId,
    ManufactureDate,
    InfPos,
    MacroPos,
    ROverG,
    BOverG,
    GrOverGb,
    LscCentre0,
    LscCentre1,
    LscCentre2,
    LscCentre3,
    LscCornerRatio0,
    LscCornerRatio1,
    LscCornerRatio2,
    LscCornerRatio3,
    PdafMap,
    DccMap,
    PdafLeftMean,
    PdafRightMean,
    DccMean,
    WbUnitRGCode,
    WbUnitBGCode,
    WbUnitGrGbCode,
    WbGoldenRGCode,
    WbGoldenBGCode,
    WbGoldenGrGbCode,
    WbUnitRG,
    WbUnitBG,
    WbUnitGrGb,
    WbGoldenRG,
    WbGoldenBG,
    WbGoldenGrGb,
    WbRGLow,
    WbRGHigh,
    WbBGLow,
    WbBGHigh,
    AfInfCode,
    AfMacroCode,
    PdafGainSize,
    PdafDccSize,
    // The last column: the table has a row for every id up to it, and no
    // more.
    Last = PdafDccSize,
};

struct BatchColumnInfo {
    BatchColumn id;
    std::string_view name;
    ValueKind kind;
    ColumnSource source;
    // A value column: the status column of the block its value belongs to,
    // whose verdict says whether the value describes the module.
    std::optional<BatchColumn> block = std::nullopt;
};

inline constexpr size_t kBatchColumnCount = static_cast<size_t>(BatchColumn::Last) + 1;

inline constexpr std::array<BatchColumnInfo, kBatchColumnCount> kBatchColumns{{
    BatchColumnInfo{BatchColumn::File, "file", ValueKind::Text, ColumnSource::Run},
    BatchColumnInfo{BatchColumn::Plugin, "plugin", ValueKind::Text, ColumnSource::Run},
    BatchColumnInfo{BatchColumn::ImageSize, "imageSize", ValueKind::Count, ColumnSource::Run},
    BatchColumnInfo{BatchColumn::Error, "error", ValueKind::Text, ColumnSource::Run},
    BatchColumnInfo{BatchColumn::Ok, "ok", ValueKind::Flag, ColumnSource::Run},
    // The words a decoder writes, in the order of the status record.
    BatchColumnInfo{BatchColumn::MnfStatus, "mnfStatus", ValueKind::Status, ColumnSource::Status},
    BatchColumnInfo{BatchColumn::WbStatus, "wbStatus", ValueKind::Status, ColumnSource::Status},
    BatchColumnInfo{BatchColumn::AfStatus, "afStatus", ValueKind::Status, ColumnSource::Status},
    BatchColumnInfo{BatchColumn::LsStatus, "lsStatus", ValueKind::Status, ColumnSource::Status},
    BatchColumnInfo{BatchColumn::PdafStatus, "pdafStatus", ValueKind::Status, ColumnSource::Status},
    // The decoded records; a record's cells are empty unless it decoded.
    BatchColumnInfo{BatchColumn::SerialNumber, "serialNumber", ValueKind::Text,
                    ColumnSource::Decoded, BatchColumn::MnfStatus},
    BatchColumnInfo{BatchColumn::PartNumber, "partNumber", ValueKind::Text, ColumnSource::Decoded,
                    BatchColumn::MnfStatus},
    BatchColumnInfo{BatchColumn::Integrator, "integrator", ValueKind::Text, ColumnSource::Decoded,
                    BatchColumn::MnfStatus},
    BatchColumnInfo{BatchColumn::LensId, "lensId", ValueKind::Text, ColumnSource::Decoded,
                    BatchColumn::MnfStatus},
    BatchColumnInfo{BatchColumn::ManufactureDate, "manufactureDate", ValueKind::Date,
                    ColumnSource::Decoded, BatchColumn::MnfStatus},
    BatchColumnInfo{BatchColumn::InfPos, "infPos", ValueKind::Count, ColumnSource::Decoded,
                    BatchColumn::AfStatus},
    BatchColumnInfo{BatchColumn::MacroPos, "macroPos", ValueKind::Count, ColumnSource::Decoded,
                    BatchColumn::AfStatus},
    BatchColumnInfo{BatchColumn::ROverG, "rOverG", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::BOverG, "bOverG", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::GrOverGb, "grOverGb", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::WbStatus},
    // How shading falls off, and each PDAF map's level.
    BatchColumnInfo{BatchColumn::LscCentre0, "lscCentre0", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCentre1, "lscCentre1", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCentre2, "lscCentre2", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCentre3, "lscCentre3", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCornerRatio0, "lscCornerRatio0", ValueKind::Number,
                    ColumnSource::Decoded, BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCornerRatio1, "lscCornerRatio1", ValueKind::Number,
                    ColumnSource::Decoded, BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCornerRatio2, "lscCornerRatio2", ValueKind::Number,
                    ColumnSource::Decoded, BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::LscCornerRatio3, "lscCornerRatio3", ValueKind::Number,
                    ColumnSource::Decoded, BatchColumn::LsStatus},
    BatchColumnInfo{BatchColumn::PdafMap, "pdafMap", ValueKind::Size, ColumnSource::Decoded,
                    BatchColumn::PdafStatus},
    BatchColumnInfo{BatchColumn::DccMap, "dccMap", ValueKind::Size, ColumnSource::Decoded,
                    BatchColumn::PdafStatus},
    BatchColumnInfo{BatchColumn::PdafLeftMean, "pdafLeftMean", ValueKind::Number,
                    ColumnSource::Decoded, BatchColumn::PdafStatus},
    BatchColumnInfo{BatchColumn::PdafRightMean, "pdafRightMean", ValueKind::Number,
                    ColumnSource::Decoded, BatchColumn::PdafStatus},
    BatchColumnInfo{BatchColumn::DccMean, "dccMean", ValueKind::Number, ColumnSource::Decoded,
                    BatchColumn::PdafStatus},
    // The numbers behind a refusal, read from the image itself: the plug-in
    // zeroes a record it refuses, so the decoded columns would hold none of
    // them. Stored WB codes, the ratios formed from them, the unit-ratio
    // window, AF codes and PDAF sizes.
    BatchColumnInfo{BatchColumn::WbUnitRGCode, "wbUnitRGCode", ValueKind::Count,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbUnitBGCode, "wbUnitBGCode", ValueKind::Count,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbUnitGrGbCode, "wbUnitGrGbCode", ValueKind::Count,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbGoldenRGCode, "wbGoldenRGCode", ValueKind::Count,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbGoldenBGCode, "wbGoldenBGCode", ValueKind::Count,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbGoldenGrGbCode, "wbGoldenGrGbCode", ValueKind::Count,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbUnitRG, "wbUnitRG", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbUnitBG, "wbUnitBG", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbUnitGrGb, "wbUnitGrGb", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbGoldenRG, "wbGoldenRG", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbGoldenBG, "wbGoldenBG", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbGoldenGrGb, "wbGoldenGrGb", ValueKind::Number,
                    ColumnSource::Image, BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbRGLow, "wbRGLow", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbRGHigh, "wbRGHigh", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbBGLow, "wbBGLow", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::WbBGHigh, "wbBGHigh", ValueKind::Number, ColumnSource::Image,
                    BatchColumn::WbStatus},
    BatchColumnInfo{BatchColumn::AfInfCode, "afInfCode", ValueKind::Count, ColumnSource::Image,
                    BatchColumn::AfStatus},
    BatchColumnInfo{BatchColumn::AfMacroCode, "afMacroCode", ValueKind::Count, ColumnSource::Image,
                    BatchColumn::AfStatus},
    BatchColumnInfo{BatchColumn::PdafGainSize, "pdafGainSize", ValueKind::Size, ColumnSource::Image,
                    BatchColumn::PdafStatus},
    BatchColumnInfo{BatchColumn::PdafDccSize, "pdafDccSize", ValueKind::Size, ColumnSource::Image,
                    BatchColumn::PdafStatus},
}};

constexpr size_t column_index(BatchColumn column) { return static_cast<size_t>(column); }
constexpr const BatchColumnInfo &column_info(BatchColumn column) {
    return kBatchColumns[column_index(column)];
}

namespace batch_columns_checked {
// The sources come in blocks, in this order: a row holds the cells of each
// block side by side, counted from its first column.
consteval bool in_order() {
    for (size_t i = 0; i < kBatchColumns.size(); ++i) {
        const BatchColumnInfo &c = kBatchColumns[i];
        if (column_index(c.id) != i || c.name.empty()) return false;
        if (i > 0 && c.source < kBatchColumns[i - 1].source) return false;
        if ((c.source == ColumnSource::Status) != (c.kind == ValueKind::Status)) return false;
        // A value column belongs to a block; the others are no block's.
        const bool value = c.source == ColumnSource::Decoded || c.source == ColumnSource::Image;
        if (value != c.block.has_value()) return false;
        for (size_t j = 0; j < i; ++j) {
            if (kBatchColumns[j].name == c.name) return false;
        }
    }
    return true;
}
static_assert(in_order(),
              "a row for every batch column id, at the place of its id, with a unique name, the "
              "columns of one source side by side, a status kind exactly for the status words and "
              "a block exactly for the value columns");

consteval size_t first_of(ColumnSource source) {
    for (size_t i = 0; i < kBatchColumns.size(); ++i) {
        if (kBatchColumns[i].source >= source) return i;
    }
    return kBatchColumns.size();
}
}  // namespace batch_columns_checked

// Where each source's columns begin, and how many there are.
inline constexpr size_t kFirstStatusColumn = batch_columns_checked::first_of(ColumnSource::Status);
inline constexpr size_t kFirstValueColumn = batch_columns_checked::first_of(ColumnSource::Decoded);
inline constexpr size_t kFirstImageColumn = batch_columns_checked::first_of(ColumnSource::Image);
// The status words a row has a column for: every word a decoder writes.
inline constexpr size_t kStatusColumnCount = kFirstValueColumn - kFirstStatusColumn;
// The value columns: the decoded ones, then those read from the image.
inline constexpr size_t kValueColumnCount = kBatchColumns.size() - kFirstValueColumn;
inline constexpr size_t kImageColumnCount = kBatchColumns.size() - kFirstImageColumn;

// A status column's place among the status columns; a value column's among
// the value columns. Another column does not compile where a constant is
// asked for.
constexpr size_t status_index(BatchColumn column) {
    if (column_info(column).source != ColumnSource::Status) {
        throw std::logic_error("not a status column");
    }
    return column_index(column) - kFirstStatusColumn;
}
constexpr size_t value_index(BatchColumn column) {
    if (column_index(column) < kFirstValueColumn) throw std::logic_error("not a value column");
    return column_index(column) - kFirstValueColumn;
}

namespace batch_columns_checked {
consteval bool blocks_are_status_columns() {
    for (const BatchColumnInfo &c : kBatchColumns) {
        if (c.block && column_info(*c.block).source != ColumnSource::Status) return false;
    }
    // The status columns are the first words of the status record, in its order.
    for (size_t w = 0; w < kStatusColumnCount; ++w) {
        if (kBatchColumns[kFirstStatusColumn + w].name != kStatusWords[w].name) return false;
    }
    return true;
}
static_assert(blocks_are_status_columns(),
              "a value column's block is a status column, and the status columns are the status "
              "record's first words in its order");
}  // namespace batch_columns_checked

// The status word of a status column.
constexpr const StatusWord &status_word(BatchColumn column) {
    return kStatusWords[status_index(column)];
}

// Per status column, the code its decoder reported (a CalStatusCode); none
// when the decoder did not run.
using BlockStatuses = std::array<std::optional<int32_t>, kStatusColumnCount>;

}  // namespace zubcal
