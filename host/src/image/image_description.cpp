/*
 * Reads a JSON description into the codes and bytes of an image, refusing values that do not fit
 * their place. Errors carry the JSON pointer of the entry at fault, built up by Object::get as
 * readers go deeper. Object also remembers which keys were asked for, so a reader gets each key it
 * knows and then calls done(), which refuses the rest. mnf_fields and raw_bytes write straight
 * into the bytes they are given, while the other readers return values. compose_kind_image opens
 * the document and leaves the work to the kind's own compose.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <set>

#include "zub_cal_host/image/description_reader.h"
#include "zub_cal_host/image/image_kind.h"
#include "zub_cal_host/text/record_json.h"
#include "zub_cal_host/text/text_table.h"

namespace zubcal::description {

// Escapes a key for a JSON pointer, where "/" separates the steps: "a/b~c" becomes "a~1b~0c".
// Working character by character keeps an added "~" from being escaped again.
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

// Marks the key as known even when it is absent, so optional keys need no other declaration. An
// absent key gives an empty result, and the caller decides whether that is an error.
std::optional<Node> Object::get(const std::string &key) {
    known_.insert(key);
    const auto it = node_.value.find(key);
    if (it == node_.value.end()) {
        return std::nullopt;
    }
    return Node{*it, node_.pointer + "/" + escape_key(key)};
}

// Call it after the last get(): a key that is present but not yet asked for counts as unknown.
void Object::done() const {
    for (const auto &[key, ignored] : node_.value.items()) {
        if (!known_.contains(key)) {
            throw DescriptionError(node_.pointer + "/" + escape_key(key), "unknown field");
        }
    }
}

// Ties an error thrown by `set` to this node. A DescriptionError passes unchanged because it
// already has its own pointer, which may lie deeper.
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

uint16_t q214_of(const Node &n) {
    const double v = n.number();
    const double code = std::round(v * 16384.0);
    if (code < 0 || code > 0xFFFF) {
        n.fail(number_text(v) + " is out of range 0..3.99994 (a Q2.14 ratio)");
    }
    return static_cast<uint16_t>(code);
}

// `maxCode` is in thousandths, like the result: 1.234 gives 1234, and a maxCode of 4000 allows
// values up to 4.
uint32_t thousandths_of(const Node &n, uint32_t maxCode) {
    const double v = n.number();
    const double code = std::round(v * 1000.0);
    if (code < 0 || code > maxCode) {
        n.fail(number_text(v) + " is out of range 0.." + number_text(maxCode / 1000.0) +
               " (thousandths)");
    }
    return static_cast<uint32_t>(code);
}

std::vector<uint8_t> hex_bytes_of(const Node &n, size_t minSize, size_t maxSize) {
    const std::string s = n.text();
    // The digits are checked here because std::stoul below would also take a space or a sign, as
    // in "+1". With a minSize of 0 the empty string passes and gives no bytes.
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

// Sizes count bytes, not letters: a character outside ASCII takes two or more in UTF-8.
std::string chars_of(const Node &n, size_t minSize, size_t maxSize) {
    const std::string s = n.text();
    if (s.size() < minSize || s.size() > maxSize) {
        n.fail("\"" + s + "\" has " + std::to_string(s.size()) + " characters; expected " +
               (minSize == maxSize ? std::to_string(minSize) : Node::range(minSize, maxSize)));
    }
    return s;
}

namespace {

// Values over a width x height grid that change with the square of the
// distance from the grid's centre: `centre` there, `corner` in the corners.
std::vector<uint16_t> radial_values(double centre, double corner, size_t width, size_t height) {
    // The centre may fall between grid points: a width of 4 puts it at 1.5. Values are listed row
    // by row.
    const double cx = (static_cast<double>(width) - 1) / 2;
    const double cy = (static_cast<double>(height) - 1) / 2;
    const double far = cx * cx + cy * cy;
    std::vector<uint16_t> out;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const double dx = static_cast<double>(x) - cx;
            const double dy = static_cast<double>(y) - cy;
            // `t` runs from 0 at the centre to 1 in the corners. On a 3 x 3 grid from 100 to 200,
            // the middle of an edge has t = 1/2 and gets 150. A 1 x 1 grid has no distance to
            // divide by and takes the centre value.
            const double t = far > 0 ? (dx * dx + dy * dy) / far : 0;
            out.push_back(static_cast<uint16_t>(std::lround(centre + (corner - centre) * t)));
        }
    }
    return out;
}

}  // namespace

// Takes either the full list of width x height values or a radial shape to compute them from. The
// result has the same row-by-row layout in both cases.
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

// Exactly one of "channels" and "radial" must be present; both or neither fails at the end. There
// fail() must not return, as no value follows it.
std::array<std::vector<uint16_t>, 4> lsc_of(const Node &n) {
    Object o(n);
    const auto channels = o.get("channels");
    const auto radial = o.get("radial");
    o.done();
    std::array<std::vector<uint16_t>, 4> out;
    if (channels && !radial) {
        // Called for its length check alone, before the loop reads the four entries.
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
        // Unlike in map_of, centre and corner are lists here, with one value for each channel.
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

namespace {

struct Date {
    uint8_t year, month, day;
};

// Each part may be any number 0-255 and is not held to the calendar, so whatever three bytes an
// image stores can be described and read back.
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
    // The hex form obeys the same size limits as text, counted in bytes, so an ExactChars field
    // still needs its full length.
    const std::vector<uint8_t> bytes = hex_bytes_of(*hex, minSize, maxSize);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// Fields missing from the description leave their bytes in `place` as they were. The closing
// done() refuses keys outside the table, so a caller that expects others in the same object must
// get them first.
void mnf_fields(Object &o, std::span<const FieldPlace> fields, std::span<uint8_t> place) {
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
                // Clears the field first so that no old bytes remain behind a shorter text: "ABC"
                // in a field of 8 is followed by five zeros.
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

// Entries are applied in order, so where two overlap the later one wins.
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
        // Either "hex" stands alone, or "fill" and "length" come together. The first comparison
        // refuses both forms at once and neither form; the second refuses a "fill" without its
        // "length" and the reverse.
        if (!offset || (hex.has_value() == (fill.has_value() || length.has_value())) ||
            fill.has_value() != length.has_value()) {
            entry.fail("needs \"offset\" and either \"hex\" or \"fill\" with \"length\"");
        }
        // An offset equal to the image size is accepted, but then only an empty entry fits. In an
        // image of 100 bytes, offset 99 with length 2 would end at 101 and fails below.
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

// An empty result stands for "sealed", a reference to be computed; a number is a reference to be
// stored as given.
std::optional<uint16_t> reference_of(const Node &n) {
    if (n.value.is_string() && n.value.get<std::string>() == kSealedReference) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(n.integer(0, 0xFFFF));
}

}  // namespace zubcal::description

namespace zubcal {

std::vector<uint8_t> compose_kind_image(const Json &description, const ImageKindOps &kind,
                                        bool seal) {
    description::Object doc(description::Node{description, ""});
    // The kind's name has chosen these operations; it is read, not checked again.
    doc.get("kind");
    // The same `doc` is handed on, so "kind" already counts as known and a done() on it will not
    // refuse the key.
    return kind.compose(doc, seal);
}

}  // namespace zubcal
