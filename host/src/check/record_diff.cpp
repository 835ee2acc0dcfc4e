/*
 * Compares two decodes, A and B, and collects what differs in a RecordDiff. diff_records compares
 * the status words, then takes the five records in turn: it first tells a Comparison whether
 * either side refused the block, then lets the compare overload for that record report its fields
 * and maps. Comparison keeps those refusal flags between calls, so they must be set before each
 * record. diff_images builds on that result and adds the values read straight from the two images,
 * which can still be shown when a block was refused.
 */
#include "zub_cal_host/check/record_diff.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <variant>

namespace zubcal {
namespace {

// Floats compare by their bits: an identical decode fills identical bytes,
// and -0 against 0 or one NaN against another is a change all the same.
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
// Two floats match both functions exactly, and overload resolution then prefers the non-template
// one above, so this == serves the other types.
template <typename T>
bool same(T a, T b) {
    return a == b;
}

// Writes into the caller's RecordDiff, which must outlive it. The refusal flags stay in force
// until the next call of refused, so one record's flags would carry over to the next if that call
// were left out.
class Comparison {
  public:
    explicit Comparison(RecordDiff &diff) : diff_(diff) {}

    // The block about to be compared was refused in A or in B.
    void refused(bool a, bool b) {
        refusedA_ = a;
        refusedB_ = b;
    }

    template <typename T>
    void field(const std::string &path, T a, T b) {
        // Fields of a block refused on either side are not listed. Its state shows through the
        // status words and, for two images, through the stored values.
        if (!refusedA_ && !refusedB_ && !same(a, b)) {
            diff_.fields.push_back({path, Json(a), Json(b)});
        }
    }

    void text(const std::string &path, const char (&a)[MNF_FIELD_SIZE],
              const char (&b)[MNF_FIELD_SIZE]) {
        // Only the text up to the NUL counts, so fields that differ merely in the bytes behind it
        // are equal here.
        std::string textA = mnf_text(a), textB = mnf_text(b);
        if (!refusedA_ && !refusedB_ && textA != textB) {
            diff_.fields.push_back({path, Json(std::move(textA)), Json(std::move(textB))});
        }
    }

    template <typename T>
    void map(const std::string &path, std::span<const T> a, int widthA, int heightA,
             std::span<const T> b, int widthB, int heightB) {
        // An entry is added for each map, equal or not, so the list also tells how many maps were
        // compared; differs() picks out the changed ones. Refusal is only noted here and does not
        // stop the comparison.
        MapDifference m;
        m.path = path;
        m.widthA = widthA;
        m.heightA = heightA;
        m.widthB = widthB;
        m.heightB = heightB;
        m.entriesA = a.size();
        m.entriesB = b.size();
        m.refusedA = refusedA_;
        m.refusedB = refusedB_;
        // Entries are paired by index, which means the same position only when both grids and both
        // counts agree. Otherwise no differences are computed.
        m.comparable = widthA == widthB && heightA == heightB && a.size() == b.size();
        if (m.comparable) {
            m.difference.resize(a.size());
            for (size_t i = 0; i < a.size(); ++i) {
                // Signed B - A: an entry going from 12 in A to 10 in B gives -2.
                const double d = static_cast<double>(b[i]) - static_cast<double>(a[i]);
                m.difference[i] = d;
                // The bits decide, not d: 0 against -0 gives a difference of 0 and still counts as
                // differing.
                if (same(a[i], b[i])) {
                    continue;
                }
                ++m.differing;
                // A negative column means no position yet, so the first differing entry is taken
                // even if its difference is 0. After that only a strictly larger one replaces it,
                // and a tie keeps the earlier position.
                if (m.column < 0 || std::fabs(d) > m.maxAbs) {
                    m.maxAbs = std::fabs(d);
                    // Falls back to a single row when the width is not positive, which avoids
                    // dividing by zero. With width 17, entry 20 lies in column 3 of row 1.
                    const size_t width = widthA > 0 ? static_cast<size_t>(widthA) : a.size();
                    m.column = static_cast<int>(i % width);
                    m.row = static_cast<int>(i / width);
                }
            }
        }
        diff_.maps.push_back(std::move(m));
    }

    // Compares `a` and `b` with `fields` when both decodes hold the record;
    // otherwise notes the side that holds it.
    template <typename Record, typename Fields>
    void record(const char *name, const std::optional<Record> &a, const std::optional<Record> &b,
                Fields fields) {
        // If neither side holds the record nothing is noted, so two decodes that both lack it do
        // not differ by that.
        if (a && b) {
            fields(*this, *a, *b);
        } else if (a || b) {
            diff_.records.push_back({name, a.has_value(), b.has_value()});
        }
    }

  private:
    RecordDiff &diff_;
    bool refusedA_ = false, refusedB_ = false;
};

// The compare overloads name each field by hand, and the path given here is the name both reports
// show. A field added to a record stays out of the comparison until it gets a line here.
void compare(Comparison &c, const MnfData &a, const MnfData &b) {
    c.text("mnf.integrator", a.integrator, b.integrator);
    c.text("mnf.serialNumber", a.serialNumber, b.serialNumber);
    c.text("mnf.tableRevision", a.tableRevision, b.tableRevision);
    c.text("mnf.partNumber", a.partNumber, b.partNumber);
    c.text("mnf.actuatorId", a.actuatorId, b.actuatorId);
    c.text("mnf.lensId", a.lensId, b.lensId);
    c.text("mnf.factoryId", a.factoryId, b.factoryId);
    c.text("mnf.manufactureLine", a.manufactureLine, b.manufactureLine);
    c.text("mnf.manufactureDate", a.manufactureDate, b.manufactureDate);
}

void compare(Comparison &c, const WBData &a, const WBData &b) {
    c.field("wb.dataValid", a.dataValid, b.dataValid);
    c.field("wb.presetCode", a.presetCode, b.presetCode);
    c.field("wb.rOverG", a.rOverG, b.rOverG);
    c.field("wb.bOverG", a.bOverG, b.bOverG);
    c.field("wb.grOverGb", a.grOverGb, b.grOverGb);
}

void compare(Comparison &c, const AFData &a, const AFData &b) {
    c.field("af.dataValid", a.dataValid, b.dataValid);
    c.field("af.macroPos", a.macroPos, b.macroPos);
    c.field("af.infPos", a.infPos, b.infPos);
    c.field("af.presetValue1", a.presetValue1, b.presetValue1);
    c.field("af.presetValue2", a.presetValue2, b.presetValue2);
}

void compare(Comparison &c, const LSCData &a, const LSCData &b) {
    c.field("lsc.dataValid", a.dataValid, b.dataValid);
    c.field("lsc.presetCode", a.presetCode, b.presetCode);
    c.field("lsc.tableSize", a.tableSize, b.tableSize);
    for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
        // float is spelled out because T cannot be deduced from a table that still has to convert
        // to a span. The grid is the fixed one on both sides, as the record is given no width or
        // height of its own here.
        c.map<float>("lsc.gainTables[" + std::to_string(k) + "]", a.gainTables[k], kLscGridWidth,
                     kLscGridHeight, b.gainTables[k], kLscGridWidth, kLscGridHeight);
    }
}

void compare(Comparison &c, const PDAFData &a, const PDAFData &b) {
    c.field("pdaf.dataValid", a.dataValid, b.dataValid);
    c.field("pdaf.version", a.version, b.version);
    c.field("pdaf.mapWidth", a.mapWidth, b.mapWidth);
    c.field("pdaf.mapHeight", a.mapHeight, b.mapHeight);
    c.field("pdaf.dccFactor", a.dccFactor, b.dccFactor);
    c.field("pdaf.dccWidth", a.dccWidth, b.dccWidth);
    c.field("pdaf.dccHeight", a.dccHeight, b.dccHeight);
    // Both gain maps share mapWidth and mapHeight, while the DCC map has its own pair. Each side
    // brings its own grid, so a change of size makes the maps incomparable instead of pairing
    // wrong entries.
    c.map("pdaf.leftGainMap", pdaf_left_map(a), a.mapWidth, a.mapHeight, pdaf_left_map(b),
          b.mapWidth, b.mapHeight);
    c.map("pdaf.rightGainMap", pdaf_right_map(a), a.mapWidth, a.mapHeight, pdaf_right_map(b),
          b.mapWidth, b.mapHeight);
    c.map("pdaf.dccMap", pdaf_dcc_map(a), a.dccWidth, a.dccHeight, pdaf_dcc_map(b), b.dccWidth,
          b.dccHeight);
}

}  // namespace

// Plug-in names and stored values do not count: two decodes can be identical while diff.stored has
// entries.
bool RecordDiff::identical() const {
    if (!status.empty() || !records.empty() || !fields.empty()) {
        return false;
    }
    for (const auto &m : maps) {
        if (m.differs()) {
            return false;
        }
    }
    return true;
}

// NOT_AVAILABLE is no refusal; it marks a word that no decoder wrote.
bool refused_status(int32_t code) { return code != OK && code != NOT_AVAILABLE; }

std::string refusal_text(bool refusedA, bool refusedB) {
    if (!refusedA && !refusedB) {
        return {};
    }
    return std::string("refused by the plug-in in ") + (refusedA && refusedB ? "A and B"
                                                        : refusedA           ? "A"
                                                                             : "B");
}

RecordDiff diff_records(const DecodeResult &a, const DecodeResult &b) {
    RecordDiff diff;
    diff.pluginA = a.pluginName;
    diff.pluginB = b.pluginName;
    for (const auto &word : kStatusWords) {
        const int32_t codeA = a.status.*word.field, codeB = b.status.*word.field;
        if (codeA != codeB) {
            diff.status.push_back({std::string(word.name), status_name(codeA), status_name(codeB)});
        }
    }
    Comparison c(diff);
    // A set of overloads cannot be passed as an argument, so this generic lambda stands in for it
    // and picks the compare that fits the record type.
    const auto fields = [](Comparison &cmp, const auto &x, const auto &y) { compare(cmp, x, y); };
    const auto record = [&](const char *name, int32_t CalStatus::*word, const auto &x,
                            const auto &y) {
        // Has to come before c.record, which runs the comparisons that read these flags.
        c.refused(refused_status(a.status.*word), refused_status(b.status.*word));
        c.record(name, x, y, fields);
    };
    record("MnfData", &CalStatus::mnfStatus, a.mnf, b.mnf);
    record("WBData", &CalStatus::wbStatus, a.wb, b.wb);
    record("AFData", &CalStatus::afStatus, a.af, b.af);
    record("LSCData", &CalStatus::lsStatus, a.lsc, b.lsc);
    record("PDAFData", &CalStatus::pdafStatus, a.pdaf, b.pdaf);
    return diff;
}

namespace {

// A missing value becomes null, which keeps it apart from a stored 0.
Json stored_json(const std::optional<ImageValue> &value) {
    if (!value) {
        return nullptr;
    }
    return std::visit([](const auto &v) { return Json(v); }, *value);
}

// The status word of the block a stored value belongs to, as its batch
// column says.
const StatusWord &stored_word(size_t value) {
    // block is dereferenced unchecked, so every image column has to name the status word it
    // belongs to.
    return status_word(*column_info(image_value_fields()[value].column).block);
}

}  // namespace

RecordDiff diff_images(const DecodeResult &a, const ImageValues &storedA, const DecodeResult &b,
                       const ImageValues &storedB) {
    RecordDiff diff = diff_records(a, b);
    const ImageValueList listA = image_value_list(storedA), listB = image_value_list(storedB);
    const auto names = image_check_value_names();
    for (size_t i = 0; i < listA.size(); ++i) {
        // The white-balance codes are left out: the ratios beside them are
        // formed from them exactly and say the same in the ratio's terms.
        if (names[i].ends_with("Code") && names[i].starts_with("wb")) {
            continue;
        }
        const StatusWord &word = stored_word(i);
        StoredValueDifference d{std::string(names[i]),
                                std::string(word.name),
                                stored_json(listA[i]),
                                stored_json(listB[i]),
                                refused_status(a.status.*word.field),
                                refused_status(b.status.*word.field)};
        const bool held = !d.a.is_null() || !d.b.is_null();
        // For a refused block the value is listed as soon as one side holds it, even if both
        // agree, because the record comparison leaves that block's fields out. Without a refusal
        // only a change is listed: 0.5 on both sides appears in the first case and not in the
        // second.
        if (d.refusedA || d.refusedB ? held : d.a != d.b) {
            diff.stored.push_back(std::move(d));
        }
    }
    return diff;
}

}  // namespace zubcal
