#include "zub_cal_host/image/image_description.h"

#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "description_fields.h"
#include "zub_cal_host/core/plugin_kinds.h"
#include "zub_cal_host/image/dw_image_builder.h"
#include "zub_cal_host/image/otp_image_builder.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal {
namespace {

std::string escape_key(const std::string &key) {
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// A value in the description and where it sits.
struct Node {
    const Json &value;
    std::string pointer;

    [[noreturn]] void fail(const std::string &problem) const {
        throw DescriptionError(pointer, problem);
    }

    // An integer, written as a JSON number or as a "0x.." hexadecimal string.
    uint64_t integer(uint64_t min, uint64_t max) const {
        uint64_t v = 0;
        if (value.is_number_unsigned()) {
            v = value.get<uint64_t>();
        } else if (value.is_number_integer()) {
            const int64_t signedValue = value.get<int64_t>();
            if (signedValue < 0) {
                fail(std::to_string(signedValue) + " is out of range " + range(min, max));
            }
            v = static_cast<uint64_t>(signedValue);
        } else if (value.is_string()) {
            const std::string s = value.get<std::string>();
            const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
                             s.size() <= 18 &&
                             s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
            if (!hex) {
                fail("\"" + s + "\" is not an integer (a number or \"0x\" and hex digits)");
            }
            v = std::stoull(s.substr(2), nullptr, 16);
        } else {
            fail("expected an integer");
        }
        if (v < min || v > max) {
            fail(std::to_string(v) + " is out of range " + range(min, max));
        }
        return v;
    }

    double number() const {
        if (!value.is_number()) {
            fail("expected a number");
        }
        const double v = value.get<double>();
        if (!std::isfinite(v)) {
            fail("expected a finite number");
        }
        return v;
    }

    bool flag() const {
        if (!value.is_boolean()) {
            fail("expected true or false");
        }
        return value.get<bool>();
    }

    std::string text() const {
        if (!value.is_string()) {
            fail("expected a string");
        }
        return value.get<std::string>();
    }

    const Json::array_t &array(size_t minSize, size_t maxSize) const {
        if (!value.is_array()) {
            fail("expected an array");
        }
        const auto &a = value.get_ref<const Json::array_t &>();
        if (a.size() < minSize || a.size() > maxSize) {
            fail("has " + std::to_string(a.size()) + " entries; expected " +
                 (minSize == maxSize ? std::to_string(minSize) : range(minSize, maxSize)));
        }
        return a;
    }

    Node at(size_t index) const { return {value.at(index), pointer + "/" + std::to_string(index)}; }

    static std::string range(uint64_t min, uint64_t max) {
        return std::to_string(min) + ".." + std::to_string(max);
    }
};

// An object whose every key must be known: reading a field marks it known,
// done() refuses the first key nobody read.
class Object {
  public:
    explicit Object(const Node &node) : node_(node) {
        if (!node.value.is_object()) {
            node.fail("expected an object");
        }
    }
    ~Object() = default;

    std::optional<Node> get(const std::string &key) {
        known_.insert(key);
        const auto it = node_.value.find(key);
        if (it == node_.value.end()) {
            return std::nullopt;
        }
        return Node{*it, node_.pointer + "/" + escape_key(key)};
    }

    void done() const {
        for (const auto &[key, ignored] : node_.value.items()) {
            if (!known_.contains(key)) {
                throw DescriptionError(node_.pointer + "/" + escape_key(key), "unknown field");
            }
        }
    }

    const Node &node() const { return node_; }

  private:
    Node node_;
    std::set<std::string> known_;
};

// Runs a builder setter, turning its refusal into an error at `node`.
void apply(const Node &node, const std::function<void()> &set) {
    try {
        set();
    } catch (const DescriptionError &) {
        throw;
    } catch (const std::exception &e) {
        node.fail(e.what());
    }
}

uint8_t byte_of(const Node &n) { return static_cast<uint8_t>(n.integer(0, 0xFF)); }

// A Q2.14 ratio: value = code / 16384, the nearest code is stored.
uint16_t q214_of(const Node &n) {
    const double v = n.number();
    const double code = std::round(v * 16384.0);
    if (code < 0 || code > 0xFFFF) {
        n.fail(number_text(v) + " is out of range 0..3.99994 (a Q2.14 ratio)");
    }
    return static_cast<uint16_t>(code);
}

// A limit in thousandths: the nearest thousandth is stored.
uint32_t thousandths_of(const Node &n, uint32_t maxCode) {
    const double v = n.number();
    const double code = std::round(v * 1000.0);
    if (code < 0 || code > maxCode) {
        n.fail(number_text(v) + " is out of range 0.." + number_text(maxCode / 1000.0) +
               " (thousandths)");
    }
    return static_cast<uint32_t>(code);
}

// Bytes as hexadecimal text, two digits each ("0123abcd"), minSize to
// maxSize of them.
std::vector<uint8_t> hex_bytes_of(const Node &n, size_t minSize, size_t maxSize) {
    const std::string s = n.text();
    if (s.size() % 2 != 0 || s.size() < 2 * minSize || s.size() > 2 * maxSize ||
        s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        n.fail(minSize == maxSize ? "expected " + std::to_string(minSize) + " bytes as " +
                                        std::to_string(2 * minSize) + " hexadecimal digits"
                                  : "expected " + Node::range(minSize, maxSize) +
                                        " bytes as hexadecimal digits, two each");
    }
    std::vector<uint8_t> out(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

std::string chars_of(const Node &n, size_t minSize, size_t maxSize) {
    const std::string s = n.text();
    if (s.size() < minSize || s.size() > maxSize) {
        n.fail("\"" + s + "\" has " + std::to_string(s.size()) + " characters; expected " +
               (minSize == maxSize ? std::to_string(minSize) : Node::range(minSize, maxSize)));
    }
    return s;
}

// Values over a width x height grid that change with the square of the
// distance from the grid's centre: `centre` there, `corner` in the corners.
std::vector<uint16_t> radial_values(double centre, double corner, size_t width, size_t height) {
    const double cx = (static_cast<double>(width) - 1) / 2;
    const double cy = (static_cast<double>(height) - 1) / 2;
    const double far = cx * cx + cy * cy;
    std::vector<uint16_t> out;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const double dx = static_cast<double>(x) - cx;
            const double dy = static_cast<double>(y) - cy;
            const double t = far > 0 ? (dx * dx + dy * dy) / far : 0;
            out.push_back(static_cast<uint16_t>(std::lround(centre + (corner - centre) * t)));
        }
    }
    return out;
}

// A map of width x height 16-bit entries: an explicit array, or
// {"radial": {"centre": c, "corner": k}}, which rises (or falls) with the
// square of the distance from the grid's centre, from c there to k in the
// corners.
std::vector<uint16_t> map_of(const Node &n, size_t width, size_t height) {
    const size_t entries = width * height;
    if (n.value.is_array()) {
        const auto &a = n.array(entries, entries);
        std::vector<uint16_t> out;
        for (size_t i = 0; i < a.size(); ++i) {
            out.push_back(static_cast<uint16_t>(n.at(i).integer(0, 0xFFFF)));
        }
        return out;
    }
    Object o(n);
    const auto radial = o.get("radial");
    o.done();
    if (!radial) {
        n.fail("expected an array of " + std::to_string(entries) + " values or {\"radial\": ...}");
    }
    Object r(*radial);
    const auto centre = r.get("centre");
    const auto corner = r.get("corner");
    r.done();
    if (!centre || !corner) {
        radial->fail("needs \"centre\" and \"corner\"");
    }
    return radial_values(static_cast<double>(centre->integer(0, 0xFFFF)),
                         static_cast<double>(corner->integer(0, 0xFFFF)), width, height);
}

// Four lens-shading channels of 221 values in stored order: {"channels":
// [[...], ...]} or {"radial": {"centre": [4], "corner": [4]}} on the 17x13
// grid.
std::array<std::vector<uint16_t>, 4> lsc_of(const Node &n) {
    Object o(n);
    const auto channels = o.get("channels");
    const auto radial = o.get("radial");
    o.done();
    std::array<std::vector<uint16_t>, 4> out;
    if (channels && !radial) {
        channels->array(4, 4);
        for (size_t c = 0; c < 4; ++c) {
            out[c] = map_of(channels->at(c), kLscGridWidth, kLscGridHeight);
        }
        return out;
    }
    if (radial && !channels) {
        Object r(*radial);
        const auto centre = r.get("centre");
        const auto corner = r.get("corner");
        r.done();
        if (!centre || !corner) {
            radial->fail("needs \"centre\" and \"corner\", four values each");
        }
        centre->array(4, 4);
        corner->array(4, 4);
        for (size_t c = 0; c < 4; ++c) {
            out[c] = radial_values(static_cast<double>(centre->at(c).integer(0, 0xFFFF)),
                                   static_cast<double>(corner->at(c).integer(0, 0xFFFF)),
                                   kLscGridWidth, kLscGridHeight);
        }
        return out;
    }
    n.fail("needs either \"channels\" or \"radial\"");
}

struct Date {
    uint8_t year, month, day;
};

Date date_of(const Node &n) {
    Object o(n);
    const auto y = o.get("year");
    const auto m = o.get("month");
    const auto d = o.get("day");
    o.done();
    if (!y || !m || !d) {
        n.fail("needs \"year\" (within the century), \"month\" and \"day\"");
    }
    return {byte_of(*y), byte_of(*m), byte_of(*d)};
}

// The characters of a text field, or {"hex": "..."} for bytes that are not
// text.
std::string text_bytes_of(const Node &n, size_t minSize, size_t maxSize) {
    if (!n.value.is_object()) {
        return chars_of(n, minSize, maxSize);
    }
    Object o(n);
    const auto hex = o.get("hex");
    o.done();
    if (!hex) {
        n.fail("needs \"hex\": the bytes as hexadecimal digits");
    }
    const std::vector<uint8_t> bytes = hex_bytes_of(*hex, minSize, maxSize);
    return {bytes.begin(), bytes.end()};
}

// The manufacturing fields of `fields`, written at their offsets in `place`.
void mnf_fields(Object &o, std::span<const description::FieldPlace> fields,
                std::span<uint8_t> place) {
    using description::FieldForm;
    for (const auto &field : fields) {
        const auto n = o.get(std::string(field.name));
        if (!n) continue;
        const auto at = place.subspan(field.offset, field.length);
        switch (field.form) {
            case FieldForm::Byte:
            case FieldForm::Code:
                at[0] = byte_of(*n);
                break;
            case FieldForm::Chars:
            case FieldForm::ExactChars: {
                const size_t min = field.form == FieldForm::ExactChars ? field.length : 0;
                const std::string chars = text_bytes_of(*n, min, field.length);
                std::fill(at.begin(), at.end(), 0);
                std::copy(chars.begin(), chars.end(), at.begin());
                break;
            }
            case FieldForm::Date: {
                const Date d = date_of(*n);
                at[0] = d.year;
                at[1] = d.month;
                at[2] = d.day;
                break;
            }
            case FieldForm::HexBytes: {
                const std::vector<uint8_t> bytes = hex_bytes_of(*n, field.length, field.length);
                std::copy(bytes.begin(), bytes.end(), at.begin());
                break;
            }
        }
    }
    o.done();
}

// "bytes": stretches of the image written as they are, over the fields and
// before sealing; {"offset": N, "hex": "..."} or {"offset": N, "length": L,
// "fill": B}.
void raw_bytes(const Node &n, std::span<uint8_t> image) {
    const auto &entries = n.array(0, image.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Node entry = n.at(i);
        Object o(entry);
        const auto offset = o.get("offset");
        const auto hex = o.get("hex");
        const auto fill = o.get("fill");
        const auto length = o.get("length");
        o.done();
        if (!offset || (hex.has_value() == (fill.has_value() || length.has_value())) ||
            fill.has_value() != length.has_value()) {
            entry.fail("needs \"offset\" and either \"hex\" or \"fill\" with \"length\"");
        }
        const size_t first = offset->integer(0, image.size());
        const std::vector<uint8_t> bytes =
            hex ? hex_bytes_of(*hex, 0, image.size())
                : std::vector<uint8_t>(length->integer(0, image.size()), byte_of(*fill));
        if (first + bytes.size() > image.size()) {
            entry.fail("ends at byte " + std::to_string(first + bytes.size()) +
                       ", past the image's " + std::to_string(image.size()) + " bytes");
        }
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(first));
    }
}

// A crc entry: the reference to keep, or "sealed" for the block's CRC.
std::optional<uint16_t> reference_of(const Node &n) {
    if (n.value.is_string() && n.value.get<std::string>() == description::kSealedReference) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(n.integer(0, 0xFFFF));
}

// ---- EEPROM --------------------------------------------------------------

template <class Codes>
Codes wb_codes_of(const Node &n) {
    Object o(n);
    Codes codes;
    if (auto v = o.get("rOverG")) codes.rOverG = q214_of(*v);
    if (auto v = o.get("bOverG")) codes.bOverG = q214_of(*v);
    if (auto v = o.get("grOverGb")) codes.grOverGb = q214_of(*v);
    o.done();
    return codes;
}

void dw_wb(Object &o, DwImageBuilder &b) {
    if (auto n = o.get("limits")) {
        Object l(*n);
        DwWbLimitBytes limits;
        if (auto v = l.get("rOverGMin"))
            limits.rOverGMin = static_cast<uint8_t>(thousandths_of(*v, 255));
        if (auto v = l.get("rOverGMax"))
            limits.rOverGMax = static_cast<uint8_t>(thousandths_of(*v, 255));
        if (auto v = l.get("bOverGMin"))
            limits.bOverGMin = static_cast<uint8_t>(thousandths_of(*v, 255));
        if (auto v = l.get("bOverGMax"))
            limits.bOverGMax = static_cast<uint8_t>(thousandths_of(*v, 255));
        l.done();
        b.setWbLimits(limits);
    }
    if (auto n = o.get("golden")) b.setWbGolden(wb_codes_of<DwWbCodes>(*n));
    if (auto n = o.get("unit")) b.setWbUnit(wb_codes_of<DwWbCodes>(*n));
    o.done();
}

void dw_af(Object &o, DwImageBuilder &b) {
    if (auto n = o.get("infPos")) {
        b.setAfInfinity(static_cast<uint16_t>(n->integer(0, kDwAfPositionMax)));
    }
    if (auto n = o.get("macroPos")) {
        b.setAfMacro(static_cast<uint16_t>(n->integer(0, kDwAfPositionMax)));
    }
    o.done();
}

// Refuses a width x height map whose bytes would end at `end`, past the
// image.
void fail_past_image(const Node &n, const char *what, uint16_t width, uint16_t height, size_t end) {
    if (end > kDwImageBytes) {
        n.fail(std::string(what) + " of " + std::to_string(width) + "x" + std::to_string(height) +
               " end at byte " + std::to_string(end) + ", past the image's " +
               std::to_string(kDwImageBytes) + " bytes");
    }
}

void dw_pdaf(Object &o, DwImageBuilder &b) {
    uint8_t modes[3] = {0, 0, 0};
    const char *modeNames[3] = {"dccCalMode", "gainCalMode", "orientation"};
    for (int i = 0; i < 3; ++i) {
        if (auto n = o.get(modeNames[i])) modes[i] = byte_of(*n);
    }
    b.setPdafModes(modes[0], modes[1], modes[2]);
    if (auto n = o.get("version")) b.setPdafVersion(static_cast<uint16_t>(n->integer(0, 0xFFFF)));
    if (auto n = o.get("gainMap")) {
        Object g(*n);
        const auto w = g.get("width");
        const auto h = g.get("height");
        const uint16_t width = w ? static_cast<uint16_t>(w->integer(0, 0xFFFF)) : 0;
        const uint16_t height = h ? static_cast<uint16_t>(h->integer(0, 0xFFFF)) : 0;
        b.setGainMapSize(width, height);
        const auto left = g.get("left");
        const auto right = g.get("right");
        const auto headerOnly = g.get("headerOnly");
        g.done();
        // Only the size: the maps' bytes, if any, come from "bytes".
        if (headerOnly && headerOnly->flag()) {
            if (left || right) headerOnly->fail("give either the maps or \"headerOnly\"");
        } else {
            const size_t entries = size_t{width} * height;
            // Both maps are written (zeros where not given), so they must end
            // inside the image; refused before a map of up to 2^32 entries is
            // built.
            fail_past_image(*n, "gain maps", width, height, kDwGainMapsOffset + 2 * entries * 2);
            const std::vector<uint16_t> l =
                left ? map_of(*left, width, height) : std::vector<uint16_t>(entries, 0);
            const std::vector<uint16_t> r =
                right ? map_of(*right, width, height) : std::vector<uint16_t>(entries, 0);
            apply(*n, [&] { b.setGainMaps(l, r); });
        }
    }
    if (auto n = o.get("dcc")) {
        Object d(*n);
        if (auto f = d.get("factor")) b.setDccFactor(static_cast<uint16_t>(f->integer(0, 0xFFFF)));
        const auto w = d.get("width");
        const auto h = d.get("height");
        const uint16_t width = w ? static_cast<uint16_t>(w->integer(0, 0xFFFF)) : 0;
        const uint16_t height = h ? static_cast<uint16_t>(h->integer(0, 0xFFFF)) : 0;
        b.setDccMapSize(width, height);
        const auto map = d.get("map");
        d.done();
        if (map) {
            fail_past_image(*map, "DCC map", width, height,
                            kDwDccMapOffset + size_t{width} * height * 2);
            const std::vector<uint16_t> m = map_of(*map, width, height);
            apply(*map, [&] { b.setDccMap(m); });
        }
    }
    o.done();
}

std::vector<uint8_t> compose_dw(Object &doc, bool seal) {
    DwImageBuilder b;
    if (auto n = doc.get("mnf")) {
        Object o(*n);
        mnf_fields(o, description::kDwMnfFields, b.bytes());
    }
    if (auto n = doc.get("af")) {
        Object o(*n);
        dw_af(o, b);
    }
    if (auto n = doc.get("wb")) {
        Object o(*n);
        dw_wb(o, b);
    }
    if (auto n = doc.get("lsc")) {
        const auto channels = lsc_of(*n);
        for (size_t c = 0; c < channels.size(); ++c) {
            b.setLscChannel(
                c, std::span<const uint16_t, kDwLscEntries>(channels[c].data(), kDwLscEntries));
        }
    }
    if (auto n = doc.get("pdaf")) {
        Object o(*n);
        dw_pdaf(o, b);
    }
    if (auto n = doc.get("bytes")) raw_bytes(*n, b.bytes());
    if (seal) {
        b.seal();
    }
    if (auto n = doc.get("crc")) {
        Object o(*n);
        for (const auto &block : kDwBlocks) {
            const auto v = o.get(std::string(block.name));
            if (!v) continue;
            if (const auto ref = reference_of(*v)) {
                b.bytes()[block.reference] = static_cast<uint8_t>(*ref >> 8);
                b.bytes()[block.reference + 1] = static_cast<uint8_t>(*ref & 0xFF);
            } else {
                b.sealBlock(block.id);
            }
        }
        o.done();
    }
    doc.done();
    return b.image();
}

// ---- OTP -----------------------------------------------------------------

void otp_wb(Object &o, OtpImageBuilder &b, size_t p) {
    const auto limits = o.get("limits");
    const auto limitBytes = o.get("limitBytes");
    if (limits && limitBytes) {
        limitBytes->fail("give either \"limits\" or \"limitBytes\"");
    }
    if (limits) {
        Object l(*limits);
        OtpWbLimits v;
        if (auto n = l.get("rOverGMin"))
            v.rOverGMin = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        if (auto n = l.get("rOverGMax"))
            v.rOverGMax = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        if (auto n = l.get("bOverGMin"))
            v.bOverGMin = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        if (auto n = l.get("bOverGMax"))
            v.bOverGMax = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        l.done();
        apply(*limits, [&] { b.setWbLimits(p, v); });
    }
    if (limitBytes) {
        limitBytes->array(kOtpWbLimitBytes, kOtpWbLimitBytes);
        std::array<uint8_t, kOtpWbLimitBytes> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = byte_of(limitBytes->at(i));
        }
        b.setWbLimitBytes(p, bytes);
    }
    if (auto n = o.get("golden")) b.setWbGolden(p, wb_codes_of<OtpWbCodes>(*n));
    if (auto n = o.get("unit")) b.setWbUnit(p, wb_codes_of<OtpWbCodes>(*n));
    o.done();
}

// The "crc" member of a page: references written after sealing.
void otp_crc(const Node &n, OtpImageBuilder &b, size_t p, OtpPageKind kind) {
    Object o(n);
    for (const auto &crc : kOtpCrcs) {
        if (crc.page != kind) continue;
        const auto v = o.get(std::string(crc.name));
        if (!v) continue;
        if (const auto ref = reference_of(*v)) {
            const uint32_t at = OtpImageBuilder::pageOffset(kind, p, crc.reference);
            b.bytes()[at] = static_cast<uint8_t>(*ref >> 8);
            b.bytes()[at + 1] = static_cast<uint8_t>(*ref & 0xFF);
        } else {
            b.sealBlock(crc.id, p);
        }
    }
    o.done();
}

std::vector<uint8_t> compose_otp(Object &doc, bool seal) {
    OtpImageBuilder b;
    std::vector<std::pair<Node, size_t>> infoCrcs, lscCrcs;
    if (auto pages = doc.get("infoPages")) {
        pages->array(0, kOtpPageCount);
        for (size_t p = 0; p < pages->value.size(); ++p) {
            Object page(pages->at(p));
            const auto flag = page.get("flag");
            b.setInfoFlag(p, flag ? byte_of(*flag) : kOtpValidFlag);
            if (auto n = page.get("mnf")) {
                Object o(*n);
                mnf_fields(o, description::kOtpMnfFields,
                           b.bytes().subspan(OtpImageBuilder::pageOffset(OtpPageKind::Info, p)));
            }
            if (auto n = page.get("wb")) {
                Object o(*n);
                otp_wb(o, b, p);
            }
            if (auto n = page.get("crc")) infoCrcs.emplace_back(*n, p);
            page.done();
        }
    }
    if (auto pages = doc.get("lscPages")) {
        pages->array(0, kOtpPageCount);
        for (size_t p = 0; p < pages->value.size(); ++p) {
            Object page(pages->at(p));
            const auto flag = page.get("flag");
            b.setLscFlag(p, flag ? byte_of(*flag) : kOtpValidFlag);
            if (auto n = page.get("lsc")) {
                const auto channels = lsc_of(*n);
                for (size_t c = 0; c < channels.size(); ++c) {
                    b.setLscChannel(p, c,
                                    std::span<const uint16_t, kOtpLscEntries>(channels[c].data(),
                                                                              kOtpLscEntries));
                }
            }
            if (auto n = page.get("crc")) lscCrcs.emplace_back(*n, p);
            page.done();
        }
    }
    if (auto n = doc.get("bytes")) raw_bytes(*n, b.bytes());
    doc.done();
    if (seal) {
        b.seal();
    }
    for (const auto &[node, p] : infoCrcs) otp_crc(node, b, p, OtpPageKind::Info);
    for (const auto &[node, p] : lscCrcs) otp_crc(node, b, p, OtpPageKind::Lsc);
    return b.image();
}

// The short names a description's "kind" takes, quoted: "dw" or "otp".
std::string kind_choices() {
    std::string text;
    for (size_t i = 0; i < kPluginKindCount; ++i) {
        if (i > 0) text += i + 1 == kPluginKindCount ? " or " : ", ";
        text += '"' + std::string(kPluginKinds[i].shortName) + '"';
    }
    return text;
}

}  // namespace

std::vector<uint8_t> compose_image(const Json &description, bool seal) {
    const Node root{description, ""};
    Object doc(root);
    const auto kind = doc.get("kind");
    if (!kind) {
        root.fail("needs \"kind\": " + kind_choices());
    }
    const std::string k = kind->text();
    const std::optional<PluginKind> chosen = plugin_by_name(k, KindName::Short);
    if (!chosen) {
        kind->fail("\"" + k + "\" is no image kind; expected " + kind_choices());
    }
    switch (*chosen) {
        case PluginKind::Dw9763S5k3l6:
            return compose_dw(doc, seal);
        case PluginKind::S5k4h7Otp:
            return compose_otp(doc, seal);
    }
    return {};
}

}  // namespace zubcal
