// Reading an image description (image_description.h): a value and its JSON
// pointer, objects whose every key must be read, and the readers of the
// field forms every kind shares. Each kind's compose reads its fields with
// these, so an error names the offending field the same way for all kinds.
#pragma once

#include <zub_cal_host/image/description_fields.h>
#include <zub_cal_host/image/image_description.h>

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace zubcal::description {

std::string escape_key(const std::string &key);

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

    std::optional<Node> get(const std::string &key);
    void done() const;

    const Node &node() const { return node_; }

  private:
    Node node_;
    std::set<std::string> known_;
};

// Runs a builder setter, turning its refusal into an error at `node`.
void apply(const Node &node, const std::function<void()> &set);

uint8_t byte_of(const Node &n);
// A Q2.14 ratio: value = code / 16384, the nearest code is stored.
uint16_t q214_of(const Node &n);
// A limit in thousandths: the nearest thousandth is stored.
uint32_t thousandths_of(const Node &n, uint32_t maxCode);
// Bytes as hexadecimal text, two digits each ("0123abcd"), minSize to
// maxSize of them.
std::vector<uint8_t> hex_bytes_of(const Node &n, size_t minSize, size_t maxSize);
std::string chars_of(const Node &n, size_t minSize, size_t maxSize);
// A map of width x height 16-bit entries: an explicit array, or
// {"radial": {"centre": c, "corner": k}}, which rises (or falls) with the
// square of the distance from the grid's centre, from c there to k in the
// corners.
std::vector<uint16_t> map_of(const Node &n, size_t width, size_t height);
// Four lens-shading channels of 221 values in stored order: {"channels":
// [[...], ...]} or {"radial": {"centre": [4], "corner": [4]}} on the 17x13
// grid.
std::array<std::vector<uint16_t>, 4> lsc_of(const Node &n);
// The manufacturing fields of `fields`, written at their offsets in `place`.
void mnf_fields(Object &o, std::span<const FieldPlace> fields, std::span<uint8_t> place);
// "bytes": stretches of the image written as they are, over the fields and
// before sealing; {"offset": N, "hex": "..."} or {"offset": N, "length": L,
// "fill": B}.
void raw_bytes(const Node &n, std::span<uint8_t> image);
// A crc entry: the reference to keep, or "sealed" for the block's CRC.
std::optional<uint16_t> reference_of(const Node &n);

// R/G, B/G and Gr/Gb as Q2.14 codes into any kind's codes record.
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

}  // namespace zubcal::description
