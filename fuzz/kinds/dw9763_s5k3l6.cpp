// The fuzz target of zub_dw9763_s5k3l6_eeprom: its seed images and its rules: every decoder clears
// its whole record first, so a failed call leaves it all zero.
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "kind_fuzzing.h"

namespace zubcal::fuzz {
namespace {

// Cuts the bytes of one member out of a raw record, for tests that look at bytes and not at
// values. The record must be a whole Record, since subspan does not check its bounds.
template <class Record, class Field>
std::span<const uint8_t> field(std::span<const uint8_t> record, Field Record::*member) {
    const Record *r = nullptr;
    const auto offset = reinterpret_cast<size_t>(&(r->*member));
    return record.subspan(offset, sizeof(Field));
}

// Copies the bytes into a real object, because the span promises no alignment for Record. The span
// must hold at least sizeof(Record) bytes.
template <class Record>
Record as(std::span<const uint8_t> record) {
    Record r;
    std::memcpy(&r, record.data(), sizeof r);
    return r;
}

// The layout is written out here as plain numbers, so check_pdaf() tests map ends without asking
// the plug-in or the image builder.
constexpr uint32_t kImageSize = 5351;
constexpr uint32_t kGainMapStart = 4361;  // first left-map entry
constexpr uint32_t kDccMapStart = 5253;   // first DCC entry

// One row per decoder: its slot, name, record size, status word and listed status codes.
// LIMIT_FAILURE stands only in the rows for focus and white balance.
constexpr Decoder kDecoders[] = {
    {Slot::Mnf, "format_mnf_data", sizeof(MnfData), &CalStatus::mnfStatus,
     codes_of({OK, CRC_FAILURE, UNKNOWN_FAILURE}), true},
    {Slot::Af, "format_afc", sizeof(AFData), &CalStatus::afStatus,
     codes_of({OK, CRC_FAILURE, LIMIT_FAILURE, UNKNOWN_FAILURE}), true},
    {Slot::Wb, "format_wbdata", sizeof(WBData), &CalStatus::wbStatus,
     codes_of({OK, CRC_FAILURE, LIMIT_FAILURE, UNKNOWN_FAILURE}), true},
    {Slot::Lsc, "format_lsc", sizeof(LSCData), &CalStatus::lsStatus,
     codes_of({OK, CRC_FAILURE, UNKNOWN_FAILURE}), true},
    {Slot::Pdaf, "format_pdaf", sizeof(PDAFData), &CalStatus::pdafStatus,
     codes_of({OK, CRC_FAILURE, UNKNOWN_FAILURE}), false},
};

// Like the other check_ functions, runs only on a call that returned OK. It walks the whole record
// from byte 0 in steps of MNF_FIELD_SIZE, so the reserved bytes, already known to be zero, pass as
// empty text.
void check_mnf(const Call &c) {
    const auto r = as<MnfData>(c.record);
    require(all_bytes(field(c.record, &MnfData::reserved), 0), "MnfData.reserved written");
    const std::span<const uint8_t> whole = c.record;
    for (size_t f = 0; f < sizeof r / MNF_FIELD_SIZE; ++f) {
        require(terminated(whole.subspan(f * MNF_FIELD_SIZE, MNF_FIELD_SIZE)),
                "MnfData field at byte ", f * MNF_FIELD_SIZE, " has no terminating NUL");
    }
}

void check_af(const Call &c) {
    const auto r = as<AFData>(c.record);
    // Equal positions are refused too. As infPos is the smaller one, the 1023 limit on macroPos
    // below covers both.
    require(r.infPos < r.macroPos, "AFData accepted infPos ", r.infPos, " >= macroPos ",
            r.macroPos);
    require(r.macroPos <= 1023, "AFData macroPos ", r.macroPos, " is no 10-bit code");
    // The comparison is exact, so the f suffix matters: 0.35 as a double differs from the float
    // nearest to it.
    require(r.presetValue1 == 0.35f && r.presetValue2 == -0.3f, "AFData preset values");
    require(all_bytes(field(c.record, &AFData::reserved0), 0) &&
                all_bytes(field(c.record, &AFData::reserved1), 0),
            "AFData reserved bytes written");
}

void check_wb(const Call &c) {
    const auto r = as<WBData>(c.record);
    require(r.presetCode == 3, "WBData.presetCode ", r.presetCode);
    // 12 bytes are three floats, so rOverG, bOverG and grOverGb must stay next to each other in
    // WBData. A division by zero would show here as infinity or NaN.
    require(finite_floats(c.record.subspan(offsetof(WBData, rOverG), 12)),
            "WBData holds a quotient that is not a finite number: ", r.rOverG, " ", r.bOverG, " ",
            r.grOverGb);
    require(all_bytes(field(c.record, &WBData::reserved), 0), "WBData reserved bytes written");
}

void check_gain_tables(std::span<const uint8_t> record) {
    const auto tables = field(record, &LSCData::gainTables);
    require(finite_floats(tables), "LSCData holds a gain that is not a finite number");
    for (size_t i = 0; i < tables.size(); i += 4) {
        float g;
        std::memcpy(&g, tables.data() + i, 4);
        // The range is tested before the cast, because converting a float outside uint32_t is
        // undefined. The round trip then finds fractions: 1005.5 becomes 1005 and no longer
        // matches.
        require(g >= 0.0f && g <= 65535.0f && g == static_cast<float>(static_cast<uint32_t>(g)),
                "LSCData gain ", g, " is no 16-bit value");
    }
}

void check_lsc(const Call &c) {
    const auto r = as<LSCData>(c.record);
    require(r.presetCode == 3 && r.tableSize == LSC_TABLE_ENTRIES, "LSCData header");
    require(all_bytes(field(c.record, &LSCData::reserved0), 0) &&
                all_bytes(field(c.record, &LSCData::reserved1), 0),
            "LSCData reserved bytes written");
    check_gain_tables(c.record);
}

void check_pdaf(const Call &c) {
    const auto r = as<PDAFData>(c.record);
    // Widened before multiplying, so that the product is not computed in a signed int. n and m
    // count the entries of one gain map and of the DCC map.
    const uint32_t n = uint32_t{r.mapWidth} * r.mapHeight;
    const uint32_t m = uint32_t{r.dccWidth} * r.dccHeight;
    require(r.mapWidth <= 25 && r.mapHeight <= 19 && m <= PDAF_DCC_MAP_CAPACITY,
            "PDAFData accepted a gain map of ", r.mapWidth, "x", r.mapHeight, " and a DCC map of ",
            r.dccWidth, "x", r.dccHeight);
    // A gain map entry takes 2 bytes and there are two maps, hence 4 * n. For 17x13, n is 221 and
    // the maps end at 4361 + 884 = 5245; an 8x6 DCC map ends at 5253 + 96 = 5349. A 25x19 map
    // keeps to the limits above but would end at 6261, past 5351.
    require(kGainMapStart + 4 * n <= kImageSize && kDccMapStart + 2 * m <= kImageSize,
            "PDAFData accepted maps that end past the image");
    const auto left = field(c.record, &PDAFData::leftGainMap);
    const auto right = field(c.record, &PDAFData::rightGainMap);
    const auto dcc = field(c.record, &PDAFData::dccMap);
    // Entries are packed from the start of each array, whatever the capacity: with 17x13 the bytes
    // from 442 on must be zero.
    require(all_bytes(left.subspan(2 * n), 0) && all_bytes(right.subspan(2 * n), 0) &&
                all_bytes(dcc.subspan(2 * m), 0),
            "PDAFData entries written past the map sizes");
    require(all_bytes(field(c.record, &PDAFData::reserved0), 0) &&
                all_bytes(field(c.record, &PDAFData::reserved1), 0) &&
                all_bytes(field(c.record, &PDAFData::reserved2), 0),
            "PDAFData reserved bytes written");
}

// After a refused map size the header fields stay in the record.
bool only_pdaf_header(std::span<const uint8_t> record) {
    // Works on a copy, blanks the two six-byte runs of header fields and wants zero everywhere
    // else, so a single map entry left behind gives false.
    std::vector<uint8_t> rest(record.begin(), record.end());
    for (auto [offset, length] : {std::pair{offsetof(PDAFData, version), size_t{6}},
                                  std::pair{offsetof(PDAFData, dccFactor), size_t{6}}}) {
        std::fill_n(rest.begin() + static_cast<std::ptrdiff_t>(offset), length, 0);
    }
    return all_bytes(rest, 0);
}

// Ties the table and the checks above to the fuzzer. It has no fields, so nothing carries over
// from one checked call to the next.
class DwRules : public PluginRules {
  public:
    PluginKind kind() const override { return PluginKind::Dw9763S5k3l6; }
    std::span<const Decoder> decoders() const override { return kDecoders; }
    // These are the status words that no row of kDecoders names; a new decoder that reports in one
    // of them must take it off this list.
    bool unusedWord(int32_t CalStatus::*w) const override {
        return w == &CalStatus::dualStatus || w == &CalStatus::oisStatus ||
               w == &CalStatus::stereoCalStatus;
    }
    void checkTable(const EEPROMLibraryAPIs &t, uint8_t pattern) const override {
        require(t.pluginWord1 == 1 && t.pluginWord2 == 0, "table words 1 and 2");
        require(t.format_lsc && t.format_wbdata && t.format_afc && t.format_pdaf &&
                    t.format_mnf_data && t.get_cal_status,
                "a slot of the table is null");
        // Bytes 0-3, 12-15 and 40-55 of the table belong to the host and must still hold `pattern`
        // after the entry point ran.
        const auto *b = reinterpret_cast<const uint8_t *>(&t);
        require(all_bytes({b, 4}, pattern) && all_bytes({b + 12, 4}, pattern) &&
                    all_bytes({b + 40, 16}, pattern),
                "the entry point wrote a byte of the host's");
    }
    bool clearsRecords() const override { return true; }
    // The builder starts from the given bytes, so their content stays and the CRC references are
    // made to fit it.
    void seal(std::vector<uint8_t> &image) const override {
        image = DwImageBuilder(image).seal().image();
    }

    void checkCall(const Call &c) override {
        // MnfData begins with a text field. The other records begin with a 4-byte dataValid, which
        // must be exactly 1 after OK and 0 after a failure.
        if (c.decoder.slot != Slot::Mnf) {
            int32_t dataValid;
            std::memcpy(&dataValid, c.record.data(), 4);
            require(dataValid == (c.status == OK ? 1 : 0), c.decoder.name, " dataValid ", dataValid,
                    " with status ", c.status);
        }
        if (c.status != OK) {
            // The one exception to the all-zero rule: a PDAF image of the right size whose map
            // size was refused, such as 26x1. The slot is tested first because only_pdaf_header()
            // uses offsets of PDAFData, which may lie outside a shorter record.
            const bool headerKept = c.decoder.slot == Slot::Pdaf && c.sizeRight &&
                                    c.status == UNKNOWN_FAILURE && only_pdaf_header(c.record);
            require(headerKept || all_bytes(c.record, 0), c.decoder.name,
                    " left a non-zero record after failing with ", c.status);
            // The checks below expect an accepted record; a cleared one would fail them, for
            // example with infPos 0 not below macroPos 0.
            return;
        }
        // There is no default, so a slot without a case here would get no check of its content.
        switch (c.decoder.slot) {
            case Slot::Mnf:
                check_mnf(c);
                break;
            case Slot::Af:
                check_af(c);
                break;
            case Slot::Wb:
                check_wb(c);
                break;
            case Slot::Lsc:
                check_lsc(c);
                break;
            case Slot::Pdaf:
                check_pdaf(c);
                break;
        }
    }
};

}  // namespace

namespace dw9763_s5k3l6 {

namespace {

// Every block valid: named identifiers, the worked white-balance example,
// distinct lens-shading values and maps that fill their blocks exactly.
DwImageBuilder dw_good() {
    // The builder is returned unsealed; seed_images() seals it after its change.
    DwImageBuilder b;
    const std::array<uint8_t, kDwSerialLength> serial{0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
                                                      0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                                      0x76, 0x54, 0x32, 0x10};
    b.setTableRevision(0x12)
        .setPartNumber("3L6A0001")
        .setActuatorId(0x30)
        .setLensId(0x42)
        .setIntegrator("SU")
        .setFactoryId("CN")
        .setManufactureLine(3)
        .setManufactureDate(24, 5, 17)
        .setSerialNumber(serial)
        .setAfInfinity(102)
        .setAfMacro(403)
        .setWbLimits({50, 50, 30, 30})
        .setWbGolden({0x2000, 0x2800, 0x4000})
        .setWbUnit({0x2100, 0x2666, 0x4010});
    for (size_t c = 0; c < kDwLscChannels; ++c) {
        for (size_t e = 0; e < kDwLscEntries; ++e) {
            b.setLscEntry(c, e, static_cast<uint16_t>(1000 * c + e));
        }
    }
    b.setPdafModes(1, 2, 3).setPdafVersion(7).setGainMapSize(17, 13).setDccFactor(9).setDccMapSize(
        8, 6);
    // No value occurs in two maps: the left one holds 0 to 0xDC, the right one 0x8000 to 0x80DC
    // and the DCC map 0x100 to 0x12F.
    for (size_t j = 0; j < 17 * 13; ++j) {
        b.setGainMapEntry(DwGainMap::Left, j, static_cast<uint16_t>(j));
        b.setGainMapEntry(DwGainMap::Right, j, static_cast<uint16_t>(0x8000 + j));
    }
    for (size_t j = 0; j < 8 * 6; ++j) {
        b.setDccMapEntry(j, static_cast<uint16_t>(0x100 + j));
    }
    return b;
}

}  // namespace

Images seed_images() {
    Images images;
    auto add = [&](const std::string &name, const std::function<void(DwImageBuilder &)> &change,
                   bool seal = true) {
        DwImageBuilder b = dw_good();
        change(b);
        if (seal) {
            b.seal();
        }
        images.emplace_back(name, b.image());
    };
    add("good", [](DwImageBuilder &) {});
    add(
        "unsealed", [](DwImageBuilder &) {}, false);
    add("af-reversed", [](DwImageBuilder &b) { b.setAfInfinity(500); });
    // The first unit value, 7372, is 820 below its golden value of 8192, about 10 percent; the
    // good image is 256 above it, about 3 percent.
    add("wb-off-limits", [](DwImageBuilder &b) { b.setWbUnit({0x1CCC, 0x2666, 0x4010}); });
    add("wb-golden-zero", [](DwImageBuilder &b) { b.setWbGolden({0x2000, 0x2800, 0}); });
    // Fails on width alone: 26 is over the limit of 25, though the maps would end at 4361 + 104 =
    // 4465, well inside the image.
    add("pdaf-wide", [](DwImageBuilder &b) { b.setGainMapSize(26, 1); });
    add("pdaf-past-image", [](DwImageBuilder &b) { b.setGainMapSize(25, 19); });
    // 100 entries would end at 5253 + 200 = 5453, past the 5351 bytes of the image.
    add("dcc-past-image", [](DwImageBuilder &b) { b.setDccMapSize(10, 10); });
    add("mnf-unknown-ids",
        [](DwImageBuilder &b) { b.setActuatorId(0x77).setLensId(0x77).setIntegrator("ZZ"); });
    // Zero blocks hold zero CRC references, so every block passes its CRC.
    images.emplace_back("zero", std::vector<uint8_t>(kDwImageBytes, 0));
    return images;
}

// The object is made at the first call and lives until the program ends, so the reference stays
// valid and later calls return the same one.
PluginRules &rules() {
    static DwRules rules;
    return rules;
}

}  // namespace dw9763_s5k3l6
}  // namespace zubcal::fuzz
