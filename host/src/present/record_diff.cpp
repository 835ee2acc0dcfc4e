/*
 * Compares two decode results and gathers the findings in one RecordDiff, in the order the checks
 * run. diff_records handles plug-in names and status words itself, then gives each pair of records
 * to a Comparison, which calls the compare overload for that type only if both sides hold the
 * record. The overload calls back into the Comparison with a dotted path for each member. Equal
 * fields and texts leave no entry, but a compared map is listed even when equal, so identical()
 * has to ask every map.
 */
#include "zub_cal_host/record_diff.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

namespace zubcal {
namespace {

// Floats compare by their bits: an identical decode fills identical bytes,
// and -0 against 0 or one NaN against another is a change all the same.
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
// For the other types. A float pair matches both versions exactly, and the language then prefers
// the one that is not a template, so floats keep their comparison by bits.
template <typename T>
bool same(T a, T b) {
    return a == b;
}

// Appends to a RecordDiff it does not own, which must outlive it.
class Comparison {
  public:
    explicit Comparison(RecordDiff &diff) : diff_(diff) {}

    // Both values are stored as Json, so one list can hold integers, flags and floats side by
    // side.
    template <typename T>
    void field(const std::string &path, T a, T b) {
        if (!same(a, b)) {
            diff_.fields.push_back({path, Json(a), Json(b)});
        }
    }

    // Compares what mnf_text makes of the two arrays, not their raw bytes; a byte that does not
    // change that text is no difference.
    void text(const std::string &path, const char (&a)[MNF_FIELD_SIZE],
              const char (&b)[MNF_FIELD_SIZE]) {
        std::string textA = mnf_text(a), textB = mnf_text(b);
        if (textA != textB) {
            diff_.fields.push_back({path, Json(std::move(textA)), Json(std::move(textB))});
        }
    }

    // Adds one entry for each call, equal or not, so the number of entries is also the number of
    // maps compared. Differences are B minus A.
    template <typename T>
    void map(const std::string &path, std::span<const T> a, int widthA, int heightA,
             std::span<const T> b, int widthB, int heightB) {
        MapDifference m;
        m.path = path;
        m.widthA = widthA;
        m.heightA = heightA;
        m.widthB = widthB;
        m.heightB = heightB;
        m.entriesA = a.size();
        m.entriesB = b.size();
        // The entry counts are checked along with the grids because the loop below uses a's size
        // to index b.
        m.comparable = widthA == widthB && heightA == heightB && a.size() == b.size();
        if (m.comparable) {
            m.difference.resize(a.size());
            for (size_t i = 0; i < a.size(); ++i) {
                // Widened before subtracting, so unsigned entries cannot wrap: 3 in A and 5 in B
                // give 2, and the other way round -2.
                const double d = static_cast<double>(b[i]) - static_cast<double>(a[i]);
                m.difference[i] = d;
                // Decided by same(), not by d: -0 against 0 gives a d of zero and still counts,
                // while identical NaNs give a NaN and do not.
                if (same(a[i], b[i])) {
                    continue;
                }
                ++m.differing;
                // A negative column means no differing entry so far, so the first one sets the
                // position even if its d is zero. Later ones must be strictly larger, so the
                // earliest of equals is kept.
                if (m.column < 0 || std::fabs(d) > m.maxAbs) {
                    m.maxAbs = std::fabs(d);
                    // The fallback avoids dividing by zero when no width is given and treats the
                    // map as one row. With a width of 10, entry 23 is column 3, row 2.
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
        // A record missing on both sides leaves no trace.
        if (a && b) {
            fields(*this, *a, *b);
        } else if (a || b) {
            diff_.records.push_back({name, a.has_value(), b.has_value()});
        }
    }

  private:
    RecordDiff &diff_;
};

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

// The grid is the same constant for both sides, so only the number of entries could make two gain
// tables incomparable.
void compare(Comparison &c, const LSCData &a, const LSCData &b) {
    c.field("lsc.dataValid", a.dataValid, b.dataValid);
    c.field("lsc.presetCode", a.presetCode, b.presetCode);
    c.field("lsc.tableSize", a.tableSize, b.tableSize);
    for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
        c.map<float>("lsc.gainTables[" + std::to_string(k) + "]", a.gainTables[k], kLscGridWidth,
                     kLscGridHeight, b.gainTables[k], kLscGridWidth, kLscGridHeight);
    }
}

// The grids come from the records themselves. If they differ, the size fields are reported above
// and the map is listed as not comparable, without entry-wise differences.
void compare(Comparison &c, const PDAFData &a, const PDAFData &b) {
    c.field("pdaf.dataValid", a.dataValid, b.dataValid);
    c.field("pdaf.version", a.version, b.version);
    c.field("pdaf.mapWidth", a.mapWidth, b.mapWidth);
    c.field("pdaf.mapHeight", a.mapHeight, b.mapHeight);
    c.field("pdaf.dccFactor", a.dccFactor, b.dccFactor);
    c.field("pdaf.dccWidth", a.dccWidth, b.dccWidth);
    c.field("pdaf.dccHeight", a.dccHeight, b.dccHeight);
    c.map("pdaf.leftGainMap", pdaf_left_map(a), a.mapWidth, a.mapHeight, pdaf_left_map(b),
          b.mapWidth, b.mapHeight);
    c.map("pdaf.rightGainMap", pdaf_right_map(a), a.mapWidth, a.mapHeight, pdaf_right_map(b),
          b.mapWidth, b.mapHeight);
    c.map("pdaf.dccMap", pdaf_dcc_map(a), a.dccWidth, a.dccHeight, pdaf_dcc_map(b), b.dccWidth,
          b.dccHeight);
}

}  // namespace

// Plug-in names are left out on purpose of the answer: two plug-ins that decode alike count as
// identical.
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

RecordDiff diff_records(const DecodeResult &a, const DecodeResult &b) {
    RecordDiff diff;
    diff.pluginA = a.pluginName;
    diff.pluginB = b.pluginName;
    for (const auto &word : kStatusWords) {
        // Codes are compared, and names are looked up only for the entry that is stored.
        const int32_t codeA = a.status.*word.field, codeB = b.status.*word.field;
        if (codeA != codeB) {
            diff.status.push_back({std::string(word.name), status_name(codeA), status_name(codeB)});
        }
    }
    Comparison c(diff);
    // An overload set cannot be passed as an argument; this generic lambda can, and it picks the
    // compare for each record type when called.
    const auto fields = [](Comparison &cmp, const auto &x, const auto &y) { compare(cmp, x, y); };
    c.record("MnfData", a.mnf, b.mnf, fields);
    c.record("WBData", a.wb, b.wb, fields);
    c.record("AFData", a.af, b.af, fields);
    c.record("LSCData", a.lsc, b.lsc, fields);
    c.record("PDAFData", a.pdaf, b.pdaf, fields);
    return diff;
}

}  // namespace zubcal
