// A DW9763/S5K3L6 EEPROM image as its description and back: every field of
// the layout by name, the six block references under "crc".
#include <zub_cal_host/image/description_reader.h>
#include <zub_cal_host/image/description_writer.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zubcal::kinds::dw9763_s5k3l6 {

using namespace description;

namespace {

// The manufacturing block's fields, for describe and compose alike.
constexpr std::array<FieldPlace, 9> kMnfFields{{
    {"tableRevision", kDwTableRevisionOffset, FieldForm::Code, 1},
    {"partNumber", kDwPartNumberOffset, FieldForm::Chars, kDwPartNumberLength},
    {"actuatorId", kDwActuatorIdOffset, FieldForm::Code, 1},
    {"lensId", kDwLensIdOffset, FieldForm::Code, 1},
    {"integrator", kDwIntegratorOffset, FieldForm::ExactChars, 2},
    {"factoryId", kDwFactoryIdOffset, FieldForm::ExactChars, 2},
    {"manufactureLine", kDwManufactureLineOffset, FieldForm::Byte, 1},
    {"manufactureDate", kDwManufactureDateOffset, FieldForm::Date, 3},
    {"serialNumber", kDwSerialOffset, FieldForm::HexBytes, kDwSerialLength},
}};

// describe_fields gives lsc_json only an offset, and compose views each channel from lsc_of as
// exactly kDwLscEntries values, so the shared table dimensions have to equal this layout's. A
// mismatch stops the build instead of shifting tables.
static_assert(kDwLscChannels == kLscChannels && kDwLscEntries == kLscEntries);

// Width and height come from the image itself and can be anything up to 65535, so the maps are
// listed only when both fit. A size with a zero in it yields just width and height, with neither
// maps nor "headerOnly".
Json gain_map_json(std::span<const uint8_t> image) {
    const uint16_t width = be16(image, kDwGainMapSizeOffset);
    const uint16_t height = be16(image, kDwGainMapSizeOffset + 2);
    // Widened before multiplying: two uint16_t operands would be promoted to int, which 65535 x
    // 65535 overflows on platforms with a 32-bit int.
    const size_t entries = size_t{width} * height;
    Json out = {{"width", width}, {"height", height}};
    // Two maps of two-byte entries: 17x13 has 221 entries, so the pair takes 884 bytes.
    // "headerOnly" lets such a description be composed again, since dw_pdaf refuses a size that
    // runs past the image unless this flag is set.
    if (kDwGainMapsOffset + 2 * entries * 2 > image.size()) {
        out["headerOnly"] = true;
    } else if (entries > 0) {
        out["left"] = values_json(image, kDwGainMapsOffset, entries);
        // The right map follows the left without a gap; for 17x13 it starts 442 bytes after
        // kDwGainMapsOffset.
        out["right"] = values_json(image, kDwGainMapsOffset + 2 * entries, entries);
    }
    return out;
}

// A map that is empty or does not fit is left out while its size stays. No "headerOnly" flag is
// needed here, because dw_pdaf writes only the size when "map" is absent.
Json dcc_json(std::span<const uint8_t> image) {
    const uint16_t width = be16(image, kDwDccMapSizeOffset);
    const uint16_t height = be16(image, kDwDccMapSizeOffset + 2);
    const size_t entries = size_t{width} * height;
    Json out = {{"factor", be16(image, kDwDccFactorOffset)}, {"width", width}, {"height", height}};
    if (entries > 0 && kDwDccMapOffset + entries * 2 <= image.size()) {
        out["map"] = values_json(image, kDwDccMapOffset, entries);
    }
    return out;
}

}  // namespace

Json describe_fields(std::span<const uint8_t> image) {
    // Built before any field is read: the constructor throws unless the image has exactly
    // kDwImageBytes bytes, and the plain image[...] reads below rely on that length.
    const DwImageBuilder b(image);
    const DwWbLimitBytes limits = b.wbLimits();
    return {
        {"kind", plugin_info(PluginKind::Dw9763S5k3l6).shortName},
        {"mnf", mnf_json(kMnfFields, image)},
        {"af", {{"infPos", b.afInfinity()}, {"macroPos", b.afMacro()}}},
        {"wb",
         {{"limits",
           {{"rOverGMin", limits.rOverGMin / 1000.0},
            {"rOverGMax", limits.rOverGMax / 1000.0},
            {"bOverGMin", limits.bOverGMin / 1000.0},
            {"bOverGMax", limits.bOverGMax / 1000.0}}},
          {"golden", codes_json(image, kDwWbGoldenOffset)},
          {"unit", codes_json(image, kDwWbUnitOffset)}}},
        {"lsc", lsc_json(image, kDwLscTablesOffset)},
        {"pdaf",
         {{"dccCalMode", image[kDwPdafModesOffset]},
          {"gainCalMode", image[kDwPdafModesOffset + 1]},
          {"orientation", image[kDwPdafModesOffset + 2]},
          {"version", be16(image, kDwPdafVersionOffset)},
          {"gainMap", gain_map_json(image)},
          {"dcc", dcc_json(image)}}},
    };
}

// Pairs the reference stored in the image with the CRC computed from the block's present bytes, so
// a block whose contents no longer match stays visible in the description.
Json describe_references(std::span<const uint8_t> image) {
    const DwImageBuilder b(image);
    Json out = Json::object();
    for (const auto &block : kDwBlocks) {
        out[std::string(block.name)] =
            reference_json(b.storedReference(block.id), b.blockCrc(block.id));
    }
    return out;
}

namespace {

void dw_wb(Object &o, DwImageBuilder &b) {
    if (auto n = o.get("limits")) {
        Object l(*n);
        DwWbLimitBytes limits;
        // The ceiling of 255 thousandths is what one byte can hold, so 0.255 is the largest limit
        // and the cast loses nothing.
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
    if (auto n = o.get("golden")) b.setWbGolden(description::wb_codes_of<DwWbCodes>(*n));
    if (auto n = o.get("unit")) b.setWbUnit(description::wb_codes_of<DwWbCodes>(*n));
    o.done();
}

// Both ranges use kDwAfPositionMax, the bound putAfPosition enforces, so a bad number is refused
// while its node is still at hand. An absent key leaves the bytes as they were, zero in compose's
// fresh image.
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

// Sizes are written before maps, because the builder's map setters read width and height back from
// the image to check counts and place entries. Mode keys that are absent are written as 0.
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
        // An absent width or height counts as 0, which makes the entry count 0, so the gain maps
        // are then expected to be empty.
        const uint16_t width = w ? static_cast<uint16_t>(w->integer(0, 0xFFFF)) : 0;
        const uint16_t height = h ? static_cast<uint16_t>(h->integer(0, 0xFFFF)) : 0;
        b.setGainMapSize(width, height);
        const auto left = g.get("left");
        const auto right = g.get("right");
        const auto headerOnly = g.get("headerOnly");
        g.done();
        // Only the size: the maps' bytes, if any, come from "bytes".
        if (headerOnly && headerOnly->flag()) {
            // With the flag set, no map is written and the size is not held against the image's
            // end, so giving a map as well would contradict it. A false flag behaves like an
            // absent one.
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
        // Unlike the gain maps, an absent DCC map is not filled with zeros, so the fit is checked
        // only when there is a map to write. An 8x6 map takes 96 bytes from kDwDccMapOffset.
        if (map) {
            fail_past_image(*map, "DCC map", width, height,
                            kDwDccMapOffset + size_t{width} * height * 2);
            const std::vector<uint16_t> m = map_of(*map, width, height);
            apply(*map, [&] { b.setDccMap(m); });
        }
    }
    o.done();
}

}  // namespace

// Starts from an all-zero image, and sections absent from the description leave their bytes zero.
// The order is part of the result: named fields first, raw "bytes" next, then the seal, and
// explicit "crc" entries last, each step able to overwrite what came before.
std::vector<uint8_t> compose(Object &doc, bool seal) {
    DwImageBuilder b;
    if (auto n = doc.get("mnf")) {
        Object o(*n);
        mnf_fields(o, kMnfFields, b.bytes());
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
            // setLscChannel takes a span of fixed extent, so the channel's length has to be stated
            // here; the static_assert above ties that number to the shared table size.
            b.setLscChannel(
                c, std::span<const uint16_t, kDwLscEntries>(channels[c].data(), kDwLscEntries));
        }
    }
    if (auto n = doc.get("pdaf")) {
        Object o(*n);
        dw_pdaf(o, b);
    }
    // Applied after the named fields so that raw bytes win over them, and before sealing so that
    // the computed CRCs cover them.
    if (auto n = doc.get("bytes")) raw_bytes(*n, b.bytes());
    // Without sealing, the references keep what "bytes" put there, or zero, until "crc" sets them.
    if (seal) {
        b.seal();
    }
    // Handled after the seal, which would otherwise overwrite a reference given here. That makes
    // it possible to compose an image with a deliberately mismatching CRC.
    if (auto n = doc.get("crc")) {
        Object o(*n);
        for (const auto &block : kDwBlocks) {
            const auto v = o.get(std::string(block.name));
            // A block not named under "crc" keeps the reference it has at this point.
            if (!v) continue;
            if (const auto ref = reference_of(*v)) {
                // High byte first, the order storedReference reads: 0x1234 becomes 0x12, 0x34.
                b.bytes()[block.reference] = static_cast<uint8_t>(*ref >> 8);
                b.bytes()[block.reference + 1] = static_cast<uint8_t>(*ref & 0xFF);
            } else {
                // An entry that carries no number asks for the computed CRC, so single blocks can
                // be sealed even when seal is false.
                b.sealBlock(block.id);
            }
        }
        o.done();
    }
    doc.done();
    return b.image();
}

}  // namespace zubcal::kinds::dw9763_s5k3l6
