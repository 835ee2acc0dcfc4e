// libFuzzer target for the image description reader (`zubcal compose`): any
// text, read as JSON, goes to compose_image.
//
// - Text that is no JSON is dropped; nothing here may throw past the target.
// - A refused description must throw DescriptionError with a JSON pointer
//   that resolves inside the document ("" is the document itself); any other
//   exception is a finding.
// - An accepted description must give an image of its kind's size in which
//   every field it gives holds the value it gives, at the offset the image
//   builders' layout names (read here on its own, not through the reader),
//   with every CRC reference it leaves alone sealed. The plug-in then
//   decodes the image on a just-loaded instance, and wherever a block
//   decodes, the record must carry the described values: auto-focus
//   positions, lens-shading tables, the PDAF header and maps, the
//   manufacturing fields the decoder prints as they are stored.
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/crc16.h>
#include <zub_cal_host/image/image_description.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/load/fresh_plugin.h>
#include <zub_cal_host/load/guarded_image.h>
#include <zub_cal_host/text/record_json.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "fuzz_device.h"
#include "plugin_fuzzer.h"

namespace zubcal::fuzz {
namespace {

// ---- the description's values, read on their own ------------------------
//
// Only accepted descriptions are read here, so every value has one of the
// forms the format allows; a form the reader took and this reading does not
// know throws, which the target reports.

uint64_t integer(const Json &v) {
    // The JSON parser stores non-negative numbers as unsigned, so the signed branch takes the
    // negative ones, which wrap: -1 becomes all ones and is 0xFFFF once a caller narrows it to 16
    // bits. What is left must be a string with a two-character prefix before its hex digits:
    // "0x1F" is cut to "1F" and gives 31. A value of another type, or text with no digits there,
    // throws, and run() reports that.
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer()) return static_cast<uint64_t>(v.get<int64_t>());
    return std::stoull(v.get<std::string>().substr(2), nullptr, 16);
}

// Fixed point with 14 fraction bits: 1.0 becomes 16384 (0x4000), and 0.64 becomes 10485.76,
// rounded to 10486 (0x28F6). Sixteen bits hold the result only for ratios below 4, so this relies
// on the reader having refused larger ones.
uint16_t q214(const Json &v) { return static_cast<uint16_t>(std::round(v.get<double>() * 16384)); }

// 0.85 becomes 850. Rounding matters because the product of a decimal fraction can land just under
// the whole number, where a plain cast would lose one.
uint16_t thousandths(const Json &v) {
    return static_cast<uint16_t>(std::round(v.get<double>() * 1000));
}

// Returns a pointer into the document, not a copy, so it is good for as long as the document is. A
// key given as null still yields a pointer; nullptr means that the key is absent or that `object`
// is no JSON object.
const Json *member(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::vector<uint8_t> hex_values(const std::string &hex) {
    std::vector<uint8_t> out;
    // Comparing i + 1 with the size keeps an empty string out of the loop and leaves an unpaired
    // last digit unread: "0a1F" gives 0x0A, 0x1F.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A text field's bytes: its characters, or {"hex": ...}.
std::string text_value(const Json &v) {
    if (v.is_string()) return v.get<std::string>();
    const std::vector<uint8_t> bytes = hex_values(v.at("hex").get<std::string>());
    // Built from a range, so a zero byte given in hex stays in the string instead of ending it.
    return {bytes.begin(), bytes.end()};
}

// A crc entry that asks for the block's own CRC.
bool sealed_entry(const Json &v) { return v.is_string() && v.get<std::string>() == "sealed"; }

// A width x height map: its values, or the radial form (`centre` in the
// middle of the grid, `corner` in its corners, rounded along the square of
// the distance from the middle).
std::vector<uint16_t> map_values(const Json &v, size_t width, size_t height) {
    // The explicit form is returned as long as it was written, without a look at width or height.
    // Callers index up to width * height, so they depend on the reader having accepted only lists
    // of the right length.
    std::vector<uint16_t> out;
    if (v.is_array()) {
        for (const auto &e : v) out.push_back(static_cast<uint16_t>(integer(e)));
        return out;
    }
    const Json &r = v.at("radial");
    const double centre = static_cast<double>(integer(r.at("centre")));
    const double corner = static_cast<double>(integer(r.at("corner")));
    // Values come out row by row. For a 3 x 3 grid with centre 100 and corner 200 the middle entry
    // is 100, the corners are 200, and the entry in the middle of an edge is 150, since its
    // squared distance 1 is half of the corner's 2.
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const double dx = static_cast<double>(x) - (static_cast<double>(width) - 1) / 2;
            const double dy = static_cast<double>(y) - (static_cast<double>(height) - 1) / 2;
            const double cx = (static_cast<double>(width) - 1) / 2;
            const double cy = (static_cast<double>(height) - 1) / 2;
            const double far = cx * cx + cy * cy;
            // On a 1 x 1 grid the corner is the middle and `far` is 0; the test then gives the
            // centre value instead of dividing zero by zero.
            const double t = far > 0 ? (dx * dx + dy * dy) / far : 0;
            out.push_back(static_cast<uint16_t>(std::lround(centre + (corner - centre) * t)));
        }
    }
    return out;
}

// Four lens-shading channels of 221 values, in stored order.
std::vector<std::vector<uint16_t>> lsc_values(const Json &v) {
    std::vector<std::vector<uint16_t>> out;
    if (const Json *channels = member(v, "channels")) {
        for (const auto &c : *channels) {
            out.push_back(map_values(c, kLscGridWidth, kLscGridHeight));
        }
        return out;
    }
    // Here "centre" and "corner" are lists with one value per channel, unlike the single numbers
    // of map_values. Each pair is wrapped again as a one-channel radial map, so that both forms
    // share the same arithmetic; a list shorter than four makes at() throw.
    const Json &r = v.at("radial");
    for (size_t c = 0; c < 4; ++c) {
        Json one = {
            {"radial", {{"centre", r.at("centre").at(c)}, {"corner", r.at("corner").at(c)}}}};
        out.push_back(map_values(one, kLscGridWidth, kLscGridHeight));
    }
    return out;
}

// ---- what the image must hold -------------------------------------------

// The bytes the description sets, in the order the reader writes them: a
// later field that shares bytes with an earlier one wins (a gain map that
// runs past its block lies under the block's reference and the DCC fields).
// check() then holds the image to every byte's last value.
class ImageRules {
  public:
    // Both arguments are kept by reference and must outlive the rules; run() holds them in a local
    // declared earlier and in a member.
    ImageRules(const std::vector<uint8_t> &image, const std::string &text)
        : image_(image), text_(text) {}

    // The bits of `mask` of the byte at `offset` are those of `value`.
    void byte(uint32_t offset, uint8_t value, const char *what, uint8_t mask = 0xFF) {
        // The range is tested when a rule is recorded, because check() indexes the image without
        // testing again.
        require(offset < image_.size(), what, ": byte ", offset, " lies outside the image");
        // A later rule replaces value, mask and name together. Masks are not merged: a rule for
        // some bits, recorded over a rule for the whole byte, drops the demand on the other bits.
        // `what` is kept as a pointer, so callers pass string literals.
        expected_[offset] = Expected{value, mask, what};
    }
    // The most significant byte comes first. The two halves are separate rules, so a later field
    // may replace just one of them.
    void be16(uint32_t offset, uint16_t value, const char *what) {
        byte(offset, static_cast<uint8_t>(value >> 8), what);
        byte(offset + 1, static_cast<uint8_t>(value), what);
    }
    void chars(uint32_t offset, const std::string &s, size_t width, const char *what) {
        // A short text is held to zero padding up to `width` and a longer one is compared up to
        // `width`: "AB" in a field of four demands 41 42 00 00.
        for (size_t i = 0; i < width; ++i) {
            byte(offset + static_cast<uint32_t>(i), i < s.size() ? static_cast<uint8_t>(s[i]) : 0,
                 what);
        }
    }
    void hexBytes(uint32_t offset, const std::string &hex, const char *what) {
        // Unlike chars() there is no padding: only as many bytes as the digits describe get a
        // rule.
        for (size_t i = 0; i < hex.size() / 2; ++i) {
            byte(offset + static_cast<uint32_t>(i),
                 static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)), what);
        }
    }
    // Must run after the last rule is recorded, since an earlier rule may still be replaced until
    // then. Offsets are visited in ascending order, so the first mismatch reported is the lowest
    // one.
    void check() const {
        for (const auto &[offset, e] : expected_) {
            require((image_[offset] & e.mask) == (e.value & e.mask), e.what, ": image byte ",
                    offset, " holds ", unsigned{image_[offset]}, ", the description gives ",
                    unsigned{e.value}, " (mask ", unsigned{e.mask}, ") in ", text_);
        }
    }
    const std::vector<uint8_t> &image() const { return image_; }

  private:
    struct Expected {
        uint8_t value;
        uint8_t mask;
        const char *what;
    };
    const std::vector<uint8_t> &image_;
    const std::string &text_;
    // Sparse on purpose of the format: an offset without an entry belongs to no described value
    // and is not compared.
    std::map<uint32_t, Expected> expected_;
};

// "bytes": written over the fields, under the references (which sealing or
// the "crc" entries write after them).
void check_raw_bytes(ImageRules &rules, const Json &doc, const std::vector<bool> &isReference) {
    // Call this after the field rules, so that these bytes replace theirs. References are left out
    // here, and skipping one does not shift the bytes behind it: bytes[i] still belongs to offset
    // + i.
    const Json *stretches = member(doc, "bytes");
    if (stretches == nullptr) return;
    for (const auto &s : *stretches) {
        const auto offset = static_cast<uint32_t>(integer(s.at("offset")));
        const Json *hex = member(s, "hex");
        // A stretch is either given digit by digit or as `length` copies of `fill`. The
        // parentheses matter: they choose the constructor that takes a count and a value, where
        // braces would make a two-element list.
        const std::vector<uint8_t> bytes =
            hex ? hex_values(hex->get<std::string>())
                : std::vector<uint8_t>(integer(s.at("length")),
                                       static_cast<uint8_t>(integer(s.at("fill"))));
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            // at() throws when a stretch runs past the image, and run() turns that into a finding.
            if (!isReference.at(offset + i)) rules.byte(offset + i, bytes[i], "bytes");
        }
    }
}

// The manufacturing fields both layouts share, at `base` plus the field
// offsets of the layout.
struct MnfOffsets {
    // The layouts below fill this struct by position. The offsets share one type, so two swapped
    // entries would still compile and make the checks look at the wrong bytes.
    uint32_t tableRevision, partNumber, lensId, integrator, factoryId, line, date, serial;
    size_t partLength;
};

// A field the description leaves out gets no rule here, so whatever the builder put in its place
// is accepted. Offsets are relative to `base`: 0 for the EEPROM, the start of the page for the
// OTP.
void check_mnf_bytes(ImageRules &rules, const Json &mnf, uint32_t base, const MnfOffsets &o) {
    if (const Json *v = member(mnf, "tableRevision")) {
        rules.byte(base + o.tableRevision, static_cast<uint8_t>(integer(*v)), "tableRevision");
    }
    if (const Json *v = member(mnf, "partNumber")) {
        rules.chars(base + o.partNumber, text_value(*v), o.partLength, "partNumber");
    }
    if (const Json *v = member(mnf, "lensId")) {
        rules.byte(base + o.lensId, static_cast<uint8_t>(integer(*v)), "lensId");
    }
    if (const Json *v = member(mnf, "integrator")) {
        rules.chars(base + o.integrator, text_value(*v), 2, "integrator");
    }
    if (const Json *v = member(mnf, "factoryId")) {
        rules.chars(base + o.factoryId, text_value(*v), 2, "factoryId");
    }
    if (const Json *v = member(mnf, "manufactureLine")) {
        rules.byte(base + o.line, static_cast<uint8_t>(integer(*v)), "manufactureLine");
    }
    if (const Json *v = member(mnf, "manufactureDate")) {
        // The date is three consecutive single bytes. The year byte holds what follows the "20" in
        // the printed date, so 2024 is described as 24. All three parts are read with at(), which
        // throws if one is absent.
        rules.byte(base + o.date, static_cast<uint8_t>(integer(v->at("year"))), "year");
        rules.byte(base + o.date + 1, static_cast<uint8_t>(integer(v->at("month"))), "month");
        rules.byte(base + o.date + 2, static_cast<uint8_t>(integer(v->at("day"))), "day");
    }
    if (const Json *v = member(mnf, "serialNumber")) {
        rules.hexBytes(base + o.serial, v->get<std::string>(), "serialNumber");
    }
}

void check_codes(ImageRules &rules, const Json *codes, uint32_t offset, const char *what) {
    // Accepting nullptr lets callers hand over the result of member() directly.
    if (codes == nullptr) return;
    const char *names[3] = {"rOverG", "bOverG", "grOverGb"};
    // The order of the names is the order of the 16-bit codes in the image: rOverG at +0, bOverG
    // at +2, grOverGb at +4. A missing name leaves its slot without a rule and does not move the
    // ones behind it.
    for (uint32_t i = 0; i < 3; ++i) {
        if (const Json *v = member(*codes, names[i])) {
            rules.be16(offset + 2 * i, q214(*v), what);
        }
    }
}

// A text field of the record: the bytes before its NUL.
std::string text(const char (&field)[MNF_FIELD_SIZE]) {
    // strnlen keeps the read inside the field even when a decoder left no NUL in it; the whole
    // field is then taken as the text.
    return std::string(field, strnlen(field, MNF_FIELD_SIZE));
}

// The manufacturing fields the decoders print as stored, from the image
// bytes of the (chosen) page.
void check_mnf_record(const MnfData &r, const uint8_t *fields, const MnfOffsets &o,
                      size_t serialLength) {
    // The expected texts are formed from the image, not from the description, so this also holds
    // for fields that were left out or overwritten by "bytes". The buffer is wider than a record
    // field, so an expectation is not cut to the field's size.
    char expect[MNF_FIELD_SIZE * 3];
    std::snprintf(expect, sizeof expect, "0x%x", unsigned{fields[o.tableRevision]});
    require(text(r.tableRevision) == expect, "record tableRevision ", text(r.tableRevision));
    // The record text starts with "SC", and the stored characters follow up to the first zero byte
    // or the full length: 41 42 00 43 is expected as "SCAB".
    std::string part = "SC";
    for (size_t i = 0; i < o.partLength && fields[o.partNumber + i] != 0; ++i) {
        part += static_cast<char>(fields[o.partNumber + i]);
    }
    require(text(r.partNumber) == part, "record partNumber ", text(r.partNumber), ", stored ",
            part);
    std::string factory;
    for (size_t i = 0; i < 2 && fields[o.factoryId + i] != 0; ++i) {
        factory += static_cast<char>(fields[o.factoryId + i]);
    }
    require(text(r.factoryId) == factory, "record factoryId ", text(r.factoryId));
    std::snprintf(expect, sizeof expect, "%u", unsigned{fields[o.line]});
    require(text(r.manufactureLine) == expect, "record manufactureLine ", text(r.manufactureLine));
    // Numbers are printed without zero padding: the bytes 24, 5, 7 are expected as "2024/5/7".
    std::snprintf(expect, sizeof expect, "20%u/%u/%u", unsigned{fields[o.date]},
                  unsigned{fields[o.date + 1]}, unsigned{fields[o.date + 2]});
    require(text(r.manufactureDate) == expect, "record manufactureDate ", text(r.manufactureDate));
    std::string serial;
    // Two lower-case digits per byte, leading zero kept: 0A F0 is expected as "0af0".
    for (size_t i = 0; i < serialLength; ++i) {
        std::snprintf(expect, sizeof expect, "%02x", unsigned{fields[o.serial + i]});
        serial += expect;
    }
    require(text(r.serialNumber) == serial, "record serialNumber ", text(r.serialNumber));
}

// Offsets from the start of the image, as this layout is used with base 0.
constexpr MnfOffsets kDwMnf{kDwTableRevisionOffset,   kDwPartNumberOffset, kDwLensIdOffset,
                            kDwIntegratorOffset,      kDwFactoryIdOffset,  kDwManufactureLineOffset,
                            kDwManufactureDateOffset, kDwSerialOffset,     kDwPartNumberLength};
// Offsets from the start of an information page; add the page's own offset before use.
constexpr MnfOffsets kOtpMnf{
    kOtpTableRevisionOffset,   kOtpPartNumberOffset, kOtpLensIdOffset,
    kOtpIntegratorOffset,      kOtpFactoryIdOffset,  kOtpManufactureLineOffset,
    kOtpManufactureDateOffset, kOtpSerialOffset,     kOtpPartNumberLength};

// Every decoder once on a just-loaded instance; the records and the report.
struct Decoded {
    // The target keeps one of these across inputs and decode() does not clear the records, so a
    // record may still hold values from an earlier input. Look at a record only after the status
    // of the same run says that its block was decoded.
    MnfData mnf{};
    WBData wb{};
    AFData af{};
    LSCData lsc{};
    PDAFData pdaf{};
    CalStatus status{};
};

void decode(FreshPlugin &plugin, const std::vector<uint8_t> &bytes, Decoded &d) {
    // Renewing comes first, so that the statuses read at the end stem from this image and not from
    // the one before.
    const EEPROMLibraryAPIs t = plugin.renew().apis();
    const GuardedImage image(bytes);
    const auto size = static_cast<uint32_t>(image.size());
    // A plug-in may leave a decoder out. Its entry is then null, the call is skipped and its
    // record is left as it was.
    if (t.format_mnf_data) t.format_mnf_data(image.data(), size, &d.mnf);
    if (t.format_wbdata) t.format_wbdata(image.data(), size, &d.wb);
    if (t.format_afc) t.format_afc(image.data(), size, &d.af);
    if (t.format_lsc) t.format_lsc(image.data(), size, &d.lsc);
    if (t.format_pdaf) t.format_pdaf(image.data(), size, &d.pdaf);
    // Read after the decoders have run, because they are what sets the statuses.
    t.get_cal_status(&d.status);
}

uint16_t be16_at(const std::vector<uint8_t> &image, uint32_t offset) {
    // High byte first: 12 34 reads as 0x1234. The offset is not tested, so offset + 1 must lie
    // inside the image.
    return static_cast<uint16_t>(image[offset] << 8 | image[offset + 1]);
}

// ---- EEPROM ---------------------------------------------------------------

void check_dw(const Json &doc, ImageRules &rules, const Decoded &d) {
    // Two kinds of checks are interleaved here: rules on image bytes are collected for run() to
    // check at the end, while decoded records are compared at once. The order of the rules is part
    // of the result, because later ones replace earlier ones.
    const std::vector<uint8_t> &image = rules.image();
    if (const Json *mnf = member(doc, "mnf")) {
        check_mnf_bytes(rules, *mnf, 0, kDwMnf);
        if (const Json *v = member(*mnf, "actuatorId")) {
            rules.byte(kDwActuatorIdOffset, static_cast<uint8_t>(integer(*v)), "actuatorId");
        }
    }
    // Outside the "mnf" branch, as a block the description does not mention can decode too, and
    // the expectation comes from the image.
    if (d.status.mnfStatus == OK) check_mnf_record(d.mnf, image.data(), kDwMnf, kDwSerialLength);

    if (const Json *af = member(doc, "af")) {
        const uint32_t offsets[2] = {kDwAfInfinityOffset, kDwAfMacroOffset};
        const char *names[2] = {"infPos", "macroPos"};
        // A position left out is expected to decode as 0, though its bytes get no rule.
        uint16_t positions[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (const Json *v = member(*af, names[i])) {
                positions[i] = static_cast<uint16_t>(integer(*v));
                // A position is ten bits, left-aligned in two bytes: 601 is stored as 0x96 (601 >>
                // 2 = 150) and 0x40 (its two low bits, 01, at the top). The mask 0xC0 leaves the
                // six unused bits of the second byte unchecked.
                rules.byte(offsets[i], static_cast<uint8_t>(positions[i] >> 2), names[i]);
                rules.byte(offsets[i] + 1, static_cast<uint8_t>(positions[i] << 6), names[i], 0xC0);
            }
        }
        if (d.status.afStatus == OK) {
            require(d.af.infPos == positions[0] && d.af.macroPos == positions[1],
                    "auto focus decoded as ", d.af.infPos, "/", d.af.macroPos, ", described ",
                    positions[0], "/", positions[1]);
        }
    }

    if (const Json *wb = member(doc, "wb")) {
        if (const Json *limits = member(*wb, "limits")) {
            const char *names[4] = {"rOverGMin", "rOverGMax", "bOverGMin", "bOverGMax"};
            for (uint32_t i = 0; i < 4; ++i) {
                if (const Json *v = member(*limits, names[i])) {
                    // One byte per limit, which takes the low eight bits of the thousandths: 0.2
                    // gives 200 (0xC8), while 0.85 gives 850 (0x352) and is held to 0x52.
                    rules.byte(kDwWbLimitsOffset + i, static_cast<uint8_t>(thousandths(*v)),
                               names[i]);
                }
            }
        }
        check_codes(rules, member(*wb, "golden"), kDwWbGoldenOffset, "golden");
        check_codes(rules, member(*wb, "unit"), kDwWbUnitOffset, "unit");
    }

    if (const Json *lsc = member(doc, "lsc")) {
        const auto channels = lsc_values(*lsc);
        for (uint32_t c = 0; c < channels.size(); ++c) {
            for (uint32_t e = 0; e < kDwLscEntries; ++e) {
                // The tables lie back to back with two bytes per entry, so each channel starts 2 *
                // kDwLscEntries bytes after the one before.
                rules.be16(kDwLscTablesOffset + 2 * (c * kDwLscEntries + e), channels[c][e],
                           "lens shading");
                // The decoder hands each table over reversed.
                if (d.status.lsStatus == OK) {
                    // Comparing floats for equality is exact here, as a float represents every
                    // 16-bit integer.
                    require(d.lsc.gainTables[c][kDwLscEntries - 1 - e] ==
                                static_cast<float>(channels[c][e]),
                            "lens shading channel ", c, " entry ", e, " decoded as ",
                            d.lsc.gainTables[c][kDwLscEntries - 1 - e], ", described ",
                            channels[c][e]);
                }
            }
        }
    }

    if (const Json *pdaf = member(doc, "pdaf")) {
        const char *modes[3] = {"dccCalMode", "gainCalMode", "orientation"};
        for (uint32_t i = 0; i < 3; ++i) {
            const Json *v = member(*pdaf, modes[i]);
            // A mode left out is held to 0, unlike most other fields, which go unchecked when
            // absent.
            rules.byte(kDwPdafModesOffset + i, v ? static_cast<uint8_t>(integer(*v)) : 0, modes[i]);
        }
        // The header reaches the record whenever both PDAF CRCs hold, the
        // maps only when they fit.
        const bool header = d.status.pdafStatus == OK || d.status.pdafStatus == UNKNOWN_FAILURE;
        if (const Json *v = member(*pdaf, "version")) {
            rules.be16(kDwPdafVersionOffset, static_cast<uint16_t>(integer(*v)), "version");
            if (header) require(d.pdaf.version == integer(*v), "PDAF version ", d.pdaf.version);
        }
        if (const Json *g = member(*pdaf, "gainMap")) {
            const Json *w = member(*g, "width");
            const Json *h = member(*g, "height");
            // A dimension left out counts as 0, and the size fields are checked even then.
            const auto width = static_cast<uint16_t>(w ? integer(*w) : 0);
            const auto height = static_cast<uint16_t>(h ? integer(*h) : 0);
            rules.be16(kDwGainMapSizeOffset, width, "gain-map width");
            rules.be16(kDwGainMapSizeOffset + 2, height, "gain-map height");
            if (header) {
                require(d.pdaf.mapWidth == width && d.pdaf.mapHeight == height,
                        "gain-map size decoded as ", d.pdaf.mapWidth, "x", d.pdaf.mapHeight);
            }
            // Widened before multiplying: 65535 * 65535 does not fit the int that two 16-bit
            // factors are promoted to.
            const size_t entries = size_t{width} * height;
            const Json *headerOnly = member(*g, "headerOnly");
            const bool maps = headerOnly == nullptr || !headerOnly->get<bool>();
            const Json *sides[2] = {member(*g, "left"), member(*g, "right")};
            const uint16_t *records[2] = {d.pdaf.leftGainMap, d.pdaf.rightGainMap};
            for (size_t s = 0; s < 2; ++s) {
                // When the maps are written, a side left out is expected as all zeros. With
                // headerOnly set and no side given the list is empty, and values[j] is not read
                // below.
                const std::vector<uint16_t> values =
                    sides[s] ? map_values(*sides[s], width, height)
                             : std::vector<uint16_t>(maps ? entries : 0, 0);
                // Without maps and without an accepted block there is nothing to compare. Leaving
                // early also matters for time, since a header alone can claim billions of entries.
                if (!maps && d.status.pdafStatus != OK) continue;
                for (size_t j = 0; j < entries; ++j) {
                    // The right map follows the left one directly, so its place depends on the
                    // described size: for 8 x 6 it starts 48 entries, or 96 bytes, after the left
                    // one.
                    const auto at =
                        static_cast<uint32_t>(kDwGainMapsOffset + 2 * (s * entries + j));
                    if (maps) rules.be16(at, values[j], "gain map");
                    if (d.status.pdafStatus == OK) {
                        // Compared with the image instead of the described value, because a later
                        // field or "bytes" may have replaced part of the map.
                        require(records[s][j] == be16_at(image, at), "gain map ", s, " entry ", j,
                                " decoded as ", records[s][j], ", stored ", be16_at(image, at));
                    }
                }
            }
        }
        if (const Json *dcc = member(*pdaf, "dcc")) {
            const Json *f = member(*dcc, "factor");
            const Json *w = member(*dcc, "width");
            const Json *h = member(*dcc, "height");
            const auto factor = static_cast<uint16_t>(f ? integer(*f) : 0);
            const auto width = static_cast<uint16_t>(w ? integer(*w) : 0);
            const auto height = static_cast<uint16_t>(h ? integer(*h) : 0);
            // No rule when the factor is left out: its bytes may then hold the end of a long gain
            // map. For the same reason the decoded factor is compared with the image below. Width
            // and height get a rule in either case.
            if (f) rules.be16(kDwDccFactorOffset, factor, "DCC factor");
            rules.be16(kDwDccMapSizeOffset, width, "DCC width");
            rules.be16(kDwDccMapSizeOffset + 2, height, "DCC height");
            if (header) {
                require(d.pdaf.dccFactor == be16_at(image, kDwDccFactorOffset) &&
                            d.pdaf.dccWidth == width && d.pdaf.dccHeight == height,
                        "DCC header decoded as ", d.pdaf.dccFactor, " ", d.pdaf.dccWidth, "x",
                        d.pdaf.dccHeight);
            }
            if (const Json *map = member(*dcc, "map")) {
                const std::vector<uint16_t> values = map_values(*map, width, height);
                // The length of the list, not width * height, bounds this loop, so a list is
                // covered exactly as far as it goes.
                for (size_t j = 0; j < values.size(); ++j) {
                    const auto at = static_cast<uint32_t>(kDwDccMapOffset + 2 * j);
                    rules.be16(at, values[j], "DCC map");
                    if (d.status.pdafStatus == OK) {
                        require(d.pdaf.dccMap[j] == be16_at(image, at), "DCC entry ", j,
                                " decoded as ", d.pdaf.dccMap[j], ", stored ", be16_at(image, at));
                    }
                }
            }
        }
    }
    std::vector<bool> isReference(image.size(), false);
    for (const auto &block : kDwBlocks) {
        // A reference takes two bytes, and both must be kept from the raw stretches.
        isReference[block.reference] = isReference[block.reference + 1] = true;
    }
    check_raw_bytes(rules, doc, isReference);
    // Sealed last, then the references the description sets.
    for (const auto &block : kDwBlocks) {
        // Computed over the finished image, so it covers raw bytes and padding as well as fields.
        // If it were recorded before the other rules, a gain map running over the reference would
        // replace it.
        const uint16_t crc = crc16_umts(std::span(image).subspan(block.first, block.length));
        rules.be16(block.reference, crc, "sealed reference");
    }
    if (const Json *crc = member(doc, "crc")) {
        for (const auto &block : kDwBlocks) {
            // The temporary string supplies the terminating NUL and lives until the end of this
            // statement, which is long enough for the lookup. A "sealed" entry keeps the rule
            // recorded just above.
            const Json *v = member(*crc, std::string(block.name).c_str());
            if (v && !sealed_entry(*v)) {
                rules.be16(block.reference, static_cast<uint16_t>(integer(*v)), "crc reference");
            }
        }
    }
}

// ---- OTP --------------------------------------------------------------------

// Page p of a description's page list (nullptr when the list has no such
// page), with the page's flag byte held to the description: its own "flag",
// else valid for a described page and 0 for one left out.
const Json *described_page(ImageRules &rules, const Json *pages, OtpPageKind kind, size_t p,
                           const char *flagName) {
    const Json *page = pages != nullptr && p < pages->size() ? &pages->at(p) : nullptr;
    const Json *flag = page ? member(*page, "flag") : nullptr;
    rules.byte(OtpImageBuilder::pageOffset(kind, p) + kOtpFlagOffset,
               flag ? static_cast<uint8_t>(integer(*flag)) : (page ? kOtpValidFlag : 0), flagName);
    return page;
}

void check_otp(const Json &doc, ImageRules &rules, const Decoded &d) {
    const std::vector<uint8_t> &image = rules.image();
    // The page the plug-in chose, by the host's reading of the page search
    // (which fuzz_verify_agrees holds to the plug-in).
    const ImageCheck check = check_image(image, kind_ops(PluginKind::S5k4h7Otp).check);

    const Json *infoPages = member(doc, "infoPages");
    for (size_t p = 0; p < kOtpPageCount; ++p) {
        const Json *page =
            described_page(rules, infoPages, OtpPageKind::Info, p, "information page flag");
        // Skipped only after described_page() has recorded the flag rule, so a page left out is
        // still held to a flag of 0.
        if (page == nullptr) continue;
        const uint32_t base = OtpImageBuilder::pageOffset(OtpPageKind::Info, p);
        const Json *crc = member(*page, "crc");
        for (const auto &c : kOtpCrcs) {
            if (c.page != OtpPageKind::Info) continue;
            const uint32_t at = OtpImageBuilder::pageOffset(OtpPageKind::Info, p, c.reference);
            const Json *v = crc ? member(*crc, std::string(c.name).c_str()) : nullptr;
            // The ranges in kOtpCrcs are relative to a page, hence pageOffset() for the start of
            // the data as well as for the reference. An integer in "crc" replaces the sealed
            // value; "sealed" or no entry keeps it.
            const uint16_t sealed = crc16_umts(std::span(image).subspan(
                OtpImageBuilder::pageOffset(OtpPageKind::Info, p, c.first), c.length));
            rules.be16(at, v && !sealed_entry(*v) ? static_cast<uint16_t>(integer(*v)) : sealed,
                       "page reference");
        }
        if (const Json *mnf = member(*page, "mnf")) check_mnf_bytes(rules, *mnf, base, kOtpMnf);
        if (const Json *wb = member(*page, "wb")) {
            if (const Json *bytes = member(*wb, "limitBytes")) {
                // Recorded before "limits", so that where both are given the named limits replace
                // the bytes they cover.
                for (uint32_t i = 0; i < kOtpWbLimitBytes; ++i) {
                    rules.byte(base + kOtpWbLimitsOffset + i,
                               static_cast<uint8_t>(integer(bytes->at(i))), "limitBytes");
                }
            }
            if (const Json *limits = member(*wb, "limits")) {
                const char *names[4] = {"rOverGMin", "rOverGMax", "bOverGMin", "bOverGMax"};
                for (uint32_t i = 0; i < 4; ++i) {
                    if (const Json *v = member(*limits, names[i])) {
                        // The 16-bit limits start one byte apart, so each one's high byte replaces
                        // the low byte of the one before. With 0.85 (0x0352) followed by 1.0
                        // (0x03E8) the first three bytes are 03 03 E8. The loop must therefore run
                        // upwards.
                        rules.be16(base + kOtpWbLimitsOffset + i, thousandths(*v), names[i]);
                    }
                }
            }
            check_codes(rules, member(*wb, "golden"), base + kOtpWbGoldenOffset, "golden");
            check_codes(rules, member(*wb, "unit"), base + kOtpWbUnitOffset, "unit");
        }
    }
    if (d.status.mnfStatus == OK) {
        // Must come before the page number is used: a decoder that reports OK where the host finds
        // no valid page is a finding in itself.
        require(check.infoPage.has_value(), "mnfStatus OK without a valid information page");
        const uint32_t base = OtpImageBuilder::pageOffset(OtpPageKind::Info, *check.infoPage);
        check_mnf_record(d.mnf, image.data() + base, kOtpMnf, kOtpSerialLength);
    }

    const Json *lscPages = member(doc, "lscPages");
    for (size_t p = 0; p < kOtpPageCount; ++p) {
        const Json *page =
            described_page(rules, lscPages, OtpPageKind::Lsc, p, "lens-shading page flag");
        if (page == nullptr) continue;
        const uint32_t base = OtpImageBuilder::pageOffset(OtpPageKind::Lsc, p);
        const OtpCrcInfo &c = otp_crc_info(OtpCrcId::Lsc);
        const Json *crc = member(*page, "crc");
        const Json *v = crc ? member(*crc, "lsc") : nullptr;
        const uint16_t sealed = crc16_umts(std::span(image).subspan(base + c.first, c.length));
        rules.be16(base + c.reference,
                   v && !sealed_entry(*v) ? static_cast<uint16_t>(integer(*v)) : sealed,
                   "page reference");
        const Json *lsc = member(*page, "lsc");
        if (lsc == nullptr) continue;
        const auto channels = lsc_values(*lsc);
        // Pages that were not chosen get image rules but do not reach the record. An empty lscPage
        // compares unequal to every p, so no page counts as chosen then.
        const bool chosen = d.status.lsStatus == OK && check.lscPage == p;
        for (uint32_t ch = 0; ch < channels.size(); ++ch) {
            for (uint32_t e = 0; e < kOtpLscEntries; ++e) {
                rules.be16(base + kOtpLscTablesOffset + 2 * (ch * kOtpLscEntries + e),
                           channels[ch][e], "lens shading");
                if (chosen) {
                    // Entries are compared in stored order here; this layout's tables are not
                    // reversed, unlike the EEPROM's.
                    require(d.lsc.gainTables[ch][e] == static_cast<float>(channels[ch][e]),
                            "lens shading page ", p, " channel ", ch, " entry ", e, " decoded as ",
                            d.lsc.gainTables[ch][e], ", described ", channels[ch][e]);
                }
            }
        }
    }
    std::vector<bool> isReference(image.size(), false);
    for (const auto &c : kOtpCrcs) {
        // References are marked on all pages, including ones the description leaves out, so a raw
        // stretch across such a page records no rule for them.
        for (size_t p = 0; p < kOtpPageCount; ++p) {
            const uint32_t at = OtpImageBuilder::pageOffset(c.page, p, c.reference);
            isReference[at] = isReference[at + 1] = true;
        }
    }
    check_raw_bytes(rules, doc, isReference);
}

// Each kind's rules, in the kinds table's order.
constexpr auto kKindRules = std::to_array({check_dw, check_otp});
// Catches a missing entry, but not two entries in the wrong order.
static_assert(kKindRules.size() == kPluginKindCount, "a kind's description rules");

// ---- the target -------------------------------------------------------------

class DescriptionFuzzer {
  public:
    DescriptionFuzzer() {
        // The property stays unset: the entry point leaves the debug flag at
        // its load-time value, and only the decoders' own dumps are written.
        device_.setDebugProperty(nullptr);
        // Each plug-in is set up once and then renewed per input in decode(). The array holds
        // optionals because a plug-in needs its path when it is constructed, which happens here.
        for (const PluginKind kind : kAllPluginKinds) {
            plugins_[static_cast<size_t>(kind)].emplace(plugin_path(kind),
                                                        PluginRenewal::RestoreState);
        }
    }

    void run(std::span<const uint8_t> data) {
        text_.assign(data.begin(), data.end());
        // With exceptions off a syntax error comes back as a discarded value, which is tested
        // next.
        const Json doc = Json::parse(text_, nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded()) return;

        std::vector<uint8_t> image;
        try {
            // The refusal has its own handler ahead of the general ones, so it is checked for a
            // good pointer and not reported as an unexpected exception.
            image = compose_image(doc);
        } catch (const DescriptionError &e) {
            checkPointer(doc, e);
            return;
        } catch (const std::exception &e) {
            report_finding("compose_image threw " + std::string(typeid(e).name()) + " (" +
                           e.what() + ") for " + text_);
        } catch (...) {
            report_finding("compose_image threw something that is no exception for " + text_);
        }

        // A composed image's kind is one of the short names.
        const std::optional<PluginKind> chosen = plugin_by_name(doc.at("kind").get<std::string>());
        // Tested before the optional is read, and the size below is tested before any decoder or
        // rule uses the image.
        require(chosen.has_value(), "compose_image took a kind of no plug-in: ", text_);
        const PluginKind kind = *chosen;
        require(image.size() == plugin_info(kind).imageSize, "an image of ", image.size(),
                " bytes for ", text_);
        // Decoding comes before the rules, which consult the statuses to decide which records to
        // compare.
        decode(plugin(kind), image, decoded_);
        ImageRules rules(image, text_);
        // Reading the values can throw on a wrong JSON type, a missing key or text that is no
        // number. For an accepted description that means that the reader and this target disagree
        // about the format, so it is reported instead of escaping.
        try {
            kKindRules[static_cast<size_t>(kind)](doc, rules, decoded_);
            // Held back until the kind's function has recorded everything, so that bytes shared by
            // several fields are compared with their last value.
            rules.check();
        } catch (const std::exception &e) {
            report_finding("the reader accepted a value this target cannot read (" +
                           std::string(e.what()) + "): " + text_);
        }
    }

  private:
    FreshPlugin &plugin(PluginKind kind) { return *plugins_[static_cast<size_t>(kind)]; }

    void checkPointer(const Json &doc, const DescriptionError &e) const {
        const std::string &pointer = e.pointer();
        if (pointer.empty()) return;
        try {
            // Constructing the pointer throws when the text is malformed: "mnf" without its
            // leading slash ends in the handler below, whereas "/mnf/lensId" is well formed and is
            // then looked up in the document.
            const Json::json_pointer at(pointer);
            require(doc.contains(at), "refusal at ", pointer, ", which is not in ", text_, ": ",
                    e.what());
        } catch (const Json::exception &bad) {
            report_finding("refusal at \"" + pointer + "\", which is no JSON pointer (" +
                           bad.what() + "): " + e.what());
        }
    }

    // Declared before the plug-ins, so it is constructed first and destroyed after them: the
    // device root and property file exist for as long as a plug-in is loaded.
    FuzzDevice device_;
    std::array<std::optional<FreshPlugin>, kPluginKindCount> plugins_;  // one per kind
    // A member, so that findings can quote the input; the rules refer to it while they run.
    std::string text_;
    Decoded decoded_;
};

}  // namespace
}  // namespace zubcal::fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // libFuzzer calls this once before the first input, so reporting is set up before the fuzzer
    // object loads any plug-in.
    zubcal::fuzz::initialize_reporting();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Constructed on the first input and kept for the process, so the plug-ins are not loaded
    // again for each input.
    static zubcal::fuzz::DescriptionFuzzer fuzzer;
    fuzzer.run({data, size});
    // Dropped and refused inputs return 0 too, which lets libFuzzer keep them in the corpus when
    // they reach new code.
    return 0;
}
