// The image check as JSON, and the values a batch row carries from it.
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "zub_cal_host/check/check_text_parts.h"
#include "zub_cal_host/check/image_check.h"

namespace zubcal {

// The CRC values go out as plain integers, unlike the hex of the text view.
Json crc_json(const CrcCheck &c) {
    return {{"name", c.name},           {"first", c.first}, {"length", c.length},
            {"reference", c.reference}, {"umts", c.umts},   {"arc", c.arc},
            {"matches", c.matches()}};
}

namespace {

Json test_json(const LimitTest &t) {
    return {{"test", t.name},
            {"value", t.value},
            {"op", t.op},
            {"bound", t.bound},
            {"passed", t.passed}};
}

Json block_json(const BlockCheck &b) {
    // Starting from Json::array() makes a block without CRCs or tests give [] instead of null.
    Json crcs = Json::array();
    for (const auto &c : b.crcs) {
        crcs.push_back(crc_json(c));
    }
    Json tests = Json::array();
    for (const auto &t : b.tests) {
        tests.push_back(test_json(t));
    }
    // An empty reason, as decide leaves it for an OK block, is written as null rather than as an
    // empty string.
    return {{"word", b.word.name},
            {"status", status_name(b.status)},
            {"reason", b.reason.empty() ? Json(nullptr) : Json(b.reason)},
            {"crcs", crcs},
            {"tests", tests}};
}

// The kind of a value of type T.
template <typename T>
constexpr ValueKind kind_of() {
    // The match is on the exact type, which is why the readers below spell out uint64_t{...} and
    // double{...}: a reader returning uint16_t or float would hit the static_assert.
    if constexpr (std::is_same_v<T, uint64_t>) {
        return ValueKind::Count;
    } else if constexpr (std::is_same_v<T, double>) {
        return ValueKind::Number;
    } else {
        static_assert(std::is_same_v<T, MapSize>, "an image value is a count, number or size");
        return ValueKind::Size;
    }
}

// A field of one part of the image: none when that part was not read. Its
// kind is the type its reading gives.
template <auto Part, typename Read>
constexpr ImageValueField field(BatchColumn column, Read) {
    using Reading = std::remove_cvref_t<decltype(*(ImageValues{}.*Part))>;
    // Only the reader's type is carried over. The inner lambda captures nothing and makes the
    // reader anew with Read{}, which works because the readers capture nothing either. That keeps
    // the whole table a compile-time constant.
    return {column, kind_of<std::invoke_result_t<Read, const Reading &>>(),
            [](const ImageValues &values) -> std::optional<ImageValue> {
                const auto &part = values.*Part;
                // An unread part gives no value rather than 0, since 0 could be a code the image
                // really holds.
                if (!part) return std::nullopt;
                return Read{}(*part);
            }};
}

// Pointers to members, passed as template arguments to select the part of ImageValues that a field
// reads.
constexpr auto kWb = &ImageValues::wb;
constexpr auto kAf = &ImageValues::af;
constexpr auto kPdaf = &ImageValues::pdaf;

// Stored WB codes, the ratios formed from them, the unit-ratio window, AF
// codes and PDAF sizes.
constexpr ImageValueField kFields[] = {
    field<kWb>(BatchColumn::WbUnitRGCode,
               [](const WbReading &wb) { return uint64_t{wb.unitCodes[0]}; }),
    field<kWb>(BatchColumn::WbUnitBGCode,
               [](const WbReading &wb) { return uint64_t{wb.unitCodes[1]}; }),
    field<kWb>(BatchColumn::WbUnitGrGbCode,
               [](const WbReading &wb) { return uint64_t{wb.unitCodes[2]}; }),
    field<kWb>(BatchColumn::WbGoldenRGCode,
               [](const WbReading &wb) { return uint64_t{wb.goldenCodes[0]}; }),
    field<kWb>(BatchColumn::WbGoldenBGCode,
               [](const WbReading &wb) { return uint64_t{wb.goldenCodes[1]}; }),
    field<kWb>(BatchColumn::WbGoldenGrGbCode,
               [](const WbReading &wb) { return uint64_t{wb.goldenCodes[2]}; }),
    field<kWb>(BatchColumn::WbUnitRG, [](const WbReading &wb) { return double{wb.unit[0]}; }),
    field<kWb>(BatchColumn::WbUnitBG, [](const WbReading &wb) { return double{wb.unit[1]}; }),
    field<kWb>(BatchColumn::WbUnitGrGb, [](const WbReading &wb) { return double{wb.unit[2]}; }),
    field<kWb>(BatchColumn::WbGoldenRG, [](const WbReading &wb) { return double{wb.golden[0]}; }),
    field<kWb>(BatchColumn::WbGoldenBG, [](const WbReading &wb) { return double{wb.golden[1]}; }),
    field<kWb>(BatchColumn::WbGoldenGrGb, [](const WbReading &wb) { return double{wb.golden[2]}; }),
    field<kWb>(BatchColumn::WbRGLow, [](const WbReading &wb) { return double{wb.rgLow}; }),
    field<kWb>(BatchColumn::WbRGHigh, [](const WbReading &wb) { return double{wb.rgHigh}; }),
    field<kWb>(BatchColumn::WbBGLow, [](const WbReading &wb) { return double{wb.bgLow}; }),
    field<kWb>(BatchColumn::WbBGHigh, [](const WbReading &wb) { return double{wb.bgHigh}; }),
    field<kAf>(BatchColumn::AfInfCode, [](const AfReading &af) { return uint64_t{af.infPos}; }),
    field<kAf>(BatchColumn::AfMacroCode, [](const AfReading &af) { return uint64_t{af.macroPos}; }),
    field<kPdaf>(BatchColumn::PdafGainSize,
                 [](const PdafReading &p) {
                     return MapSize{p.mapWidth, p.mapHeight};
                 }),
    field<kPdaf>(BatchColumn::PdafDccSize,
                 [](const PdafReading &p) {
                     return MapSize{p.dccWidth, p.dccHeight};
                 }),
};
static_assert(std::size(kFields) == kImageValueCount, "one field per image column");
// Field i fills image column i, with values of the column's kind.
static_assert(
    [] {
        // Runs at compile time. Names and value lists are matched to the batch columns by
        // position, so a field added or moved here without the same change in kBatchColumns stops
        // the build instead of putting values under the wrong column.
        for (size_t i = 0; i < kImageValueCount; ++i) {
            const BatchColumnInfo &c = kBatchColumns[kFirstImageColumn + i];
            if (kFields[i].column != c.id || kFields[i].kind != c.kind || !kFields[i].value)
                return false;
        }
        return true;
    }(),
    "the image values in the order of their batch columns, each of its column's kind");

// Static storage lets image_check_value_names return a span that stays valid after the call. Entry
// i names value i of image_value_list.
constexpr std::array<std::string_view, kImageValueCount> kValueNames = [] {
    std::array<std::string_view, kImageValueCount> names;
    for (size_t i = 0; i < kImageValueCount; ++i) names[i] = kFields[i].name();
    return names;
}();

}  // namespace

std::string map_size_text(const MapSize &size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The JSON library finds this overload by argument-dependent lookup, so the generic visitors that
// turn an ImageValue into JSON accept a MapSize as well. It comes out as a string such as "17x13",
// not as an object.
void to_json(Json &out, const MapSize &size) { out = map_size_text(size); }

std::span<const ImageValueField, kImageValueCount> image_value_fields() { return kFields; }

std::span<const std::string_view> image_check_value_names() { return kValueNames; }

// A missing value keeps its slot as an empty optional, so two lists can be compared index by
// index, as diff_images does.
ImageValueList image_value_list(const ImageValues &values) {
    ImageValueList list;
    for (size_t i = 0; i < kImageValueCount; ++i) list[i] = kFields[i].value(values);
    return list;
}

Json image_check_values(const ImageCheck &c) {
    // The braces fill ImageValues by position, so this order has to follow the order of its
    // members.
    const ImageValueList list = image_value_list({c.wb, c.af, c.pdaf});
    // An object from the start, so that a check that read nothing gives {} and not null.
    Json v = Json::object();
    for (size_t i = 0; i < list.size(); ++i) {
        // Missing values are left out altogether, so a reader must expect absent keys here. The
        // comparison of two images writes null for them instead.
        if (list[i]) {
            std::visit([&](const auto &value) { v[std::string(kValueNames[i])] = value; },
                       *list[i]);
        }
    }
    return v;
}

Json image_check_json(const ImageCheck &c) {
    Json blocks = Json::array();
    for (const auto &b : c.blocks) {
        blocks.push_back(block_json(b));
    }
    Json out = {
        {"plugin", plugin_info(c.kind).shortName}, {"imageSize", c.imageSize},
        {"expectedSize", c.expectedSize},          {"ok", c.allOk()},
        {"status", record_json(c.status)},         {"blocks", blocks},
    };
    // The kind adds its own keys to the common part. "values" is assigned afterwards, so an entry
    // of that name set by the kind would be replaced.
    c.kindOps->addCheckJson(c, out);
    out["values"] = image_check_values(c);
    return out;
}

}  // namespace zubcal
