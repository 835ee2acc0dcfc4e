#include "zub_cal_host/image/image_describe.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "description_fields.h"
#include "zub_cal_host/core/big_endian.h"
#include "zub_cal_host/core/hex_text.h"
#include "zub_cal_host/image/dw_image_builder.h"
#include "zub_cal_host/image/image_description.h"
#include "zub_cal_host/image/otp_image_builder.h"
#include "zub_cal_host/text/record_json.h"

namespace zubcal {
namespace {

using description::FieldForm;
using description::FieldPlace;

// Differing bytes closer than this share one "bytes" entry; a run of one
// value at least this long becomes a fill.
constexpr size_t kJoinGap = 8;
constexpr size_t kFillRun = 16;

// Printable characters as a string (a part number's trailing 0 bytes are
// its padding); anything else as {"hex": ...} over the field's whole width.
Json text_json(std::span<const uint8_t> bytes, bool padded) {
    size_t end = bytes.size();
    while (padded && end > 0 && bytes[end - 1] == 0) --end;
    for (size_t i = 0; i < end; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
            return {{"hex", hex_digits(bytes)}};
        }
    }
    return std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end));
}

Json mnf_json(std::span<const FieldPlace> fields, std::span<const uint8_t> place) {
    Json out = Json::object();
    for (const auto &field : fields) {
        const auto at = place.subspan(field.offset, field.length);
        Json &value = out[std::string(field.name)];
        switch (field.form) {
            case FieldForm::Byte:
                value = at[0];
                break;
            case FieldForm::Code:
                value = hex_number(at[0], 2);
                break;
            case FieldForm::Chars:
            case FieldForm::ExactChars:
                value = text_json(at, field.form == FieldForm::Chars);
                break;
            case FieldForm::Date:
                for (size_t i = 0; i < description::kDateParts.size(); ++i) {
                    value[std::string(description::kDateParts[i])] = at[i];
                }
                break;
            case FieldForm::HexBytes:
                value = hex_digits(at);
                break;
        }
    }
    return out;
}

// Q2.14 ratios: code / 16384 is exact in a double and reads back as itself.
Json codes_json(std::span<const uint8_t> bytes, size_t at) {
    return {{"rOverG", be16(bytes, at) / 16384.0},
            {"bOverG", be16(bytes, at + 2) / 16384.0},
            {"grOverGb", be16(bytes, at + 4) / 16384.0}};
}

Json values_json(std::span<const uint8_t> bytes, size_t at, size_t count) {
    Json out = Json::array();
    for (size_t i = 0; i < count; ++i) out.push_back(be16(bytes, at + 2 * i));
    return out;
}

static_assert(kDwLscChannels == kOtpLscChannels && kDwLscEntries == kOtpLscEntries);

Json lsc_json(std::span<const uint8_t> bytes, size_t at) {
    Json channels = Json::array();
    for (size_t c = 0; c < kDwLscChannels; ++c) {
        channels.push_back(values_json(bytes, at + c * kDwLscEntries * 2, kDwLscEntries));
    }
    return {{"channels", channels}};
}

Json reference_json(uint16_t stored, uint16_t crc) {
    return stored == crc ? Json(description::kSealedReference) : Json(hex_number(stored, 4));
}

Json gain_map_json(std::span<const uint8_t> image) {
    const uint16_t width = be16(image, kDwGainMapSizeOffset);
    const uint16_t height = be16(image, kDwGainMapSizeOffset + 2);
    const size_t entries = size_t{width} * height;
    Json out = {{"width", width}, {"height", height}};
    if (kDwGainMapsOffset + 2 * entries * 2 > image.size()) {
        out["headerOnly"] = true;
    } else if (entries > 0) {
        out["left"] = values_json(image, kDwGainMapsOffset, entries);
        out["right"] = values_json(image, kDwGainMapsOffset + 2 * entries, entries);
    }
    return out;
}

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

Json describe_dw_fields(std::span<const uint8_t> image) {
    const DwImageBuilder b(image);
    const DwWbLimitBytes limits = b.wbLimits();
    return {
        {"kind", "dw"},
        {"mnf", mnf_json(description::kDwMnfFields, image)},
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

Json dw_references(std::span<const uint8_t> image) {
    const DwImageBuilder b(image);
    Json out = Json::object();
    for (const auto &block : kDwBlocks) {
        out[std::string(block.name)] =
            reference_json(b.storedReference(block.id), b.blockCrc(block.id));
    }
    return out;
}

Json describe_otp_fields(std::span<const uint8_t> image) {
    const OtpImageBuilder b(image);
    const auto references = [&](OtpPageKind kind, size_t p) {
        Json out = Json::object();
        for (const auto &crc : kOtpCrcs) {
            if (crc.page == kind) {
                out[std::string(crc.name)] =
                    reference_json(b.storedReference(crc.id, p), b.blockCrc(crc.id, p));
            }
        }
        return out;
    };
    Json info = Json::array();
    Json lsc = Json::array();
    for (size_t p = 0; p < kOtpPageCount; ++p) {
        const auto page = image.subspan(OtpImageBuilder::pageOffset(OtpPageKind::Info, p),
                                        otp_page_table(OtpPageKind::Info).stride);
        const auto limits = page.subspan(kOtpWbLimitsOffset, kOtpWbLimitBytes);
        info.push_back({{"flag", hex_number(page[kOtpFlagOffset], 2)},
                        {"mnf", mnf_json(description::kOtpMnfFields, page)},
                        {"wb",
                         {{"limitBytes", Json(std::vector<uint8_t>(limits.begin(), limits.end()))},
                          {"golden", codes_json(page, kOtpWbGoldenOffset)},
                          {"unit", codes_json(page, kOtpWbUnitOffset)}}},
                        {"crc", references(OtpPageKind::Info, p)}});
        const auto lscPage = image.subspan(OtpImageBuilder::pageOffset(OtpPageKind::Lsc, p),
                                           otp_page_table(OtpPageKind::Lsc).stride);
        lsc.push_back({{"flag", hex_number(lscPage[kOtpFlagOffset], 2)},
                       {"lsc", lsc_json(lscPage, kOtpLscTablesOffset)},
                       {"crc", references(OtpPageKind::Lsc, p)}});
    }
    return {{"kind", "otp"}, {"infoPages", info}, {"lscPages", lsc}};
}

// Image offsets of the reference bytes, which the "crc" entries give.
std::vector<bool> reference_bytes(PluginKind kind) {
    std::vector<bool> out(plugin_info(kind).imageSize, false);
    const auto mark = [&](uint32_t at) { out[at] = out[at + 1] = true; };
    switch (kind) {
        case PluginKind::Dw9763S5k3l6:
            for (const auto &block : kDwBlocks) mark(block.reference);
            break;
        case PluginKind::S5k4h7Otp:
            for (const auto &crc : kOtpCrcs) {
                for (size_t p = 0; p < kOtpPageCount; ++p) {
                    mark(OtpImageBuilder::pageOffset(crc.page, p, crc.reference));
                }
            }
            break;
    }
    return out;
}

// One "bytes" stretch, as fills for long runs of one value and hex between.
void add_stretch(Json &entries, std::span<const uint8_t> image, size_t first, size_t end) {
    size_t hexFirst = first;
    const auto flush_hex = [&](size_t until) {
        if (until > hexFirst) {
            entries.push_back({{"offset", hexFirst},
                               {"hex", hex_digits(image.subspan(hexFirst, until - hexFirst))}});
        }
    };
    for (size_t i = first; i < end;) {
        size_t run = i + 1;
        while (run < end && image[run] == image[i]) ++run;
        if (run - i >= kFillRun) {
            flush_hex(i);
            entries.push_back(
                {{"offset", i}, {"length", run - i}, {"fill", hex_number(image[i], 2)}});
            hexFirst = run;
        }
        i = run;
    }
    flush_hex(end);
}

// The bytes where the image differs from what its fields compose to, apart
// from the references, joined into stretches.
Json uncovered_bytes(std::span<const uint8_t> image, const Json &fields, PluginKind kind) {
    const std::vector<uint8_t> composed = compose_image(fields, false);
    const std::vector<bool> isReference = reference_bytes(kind);
    const auto differs = [&](size_t j) { return composed[j] != image[j] && !isReference[j]; };
    Json entries = Json::array();
    size_t i = 0;
    while (i < image.size()) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        for (size_t j = end; j < image.size() && j < end + kJoinGap; ++j) {
            if (differs(j)) end = j + 1;
        }
        add_stretch(entries, image, i, end);
        i = end;
    }
    return entries;
}

}  // namespace

Json describe_image(std::span<const uint8_t> image, PluginKind kind) {
    const PluginInfo &info = plugin_info(kind);
    if (image.size() != info.imageSize) {
        throw std::invalid_argument(std::to_string(image.size()) + " bytes is not the size of " +
                                    kind_image_text(info));
    }
    // The references go last, after the bytes no field covers.
    Json out;
    Json references;
    switch (kind) {
        case PluginKind::Dw9763S5k3l6:
            out = describe_dw_fields(image);
            references = dw_references(image);
            break;
        case PluginKind::S5k4h7Otp:
            out = describe_otp_fields(image);
            break;
    }
    Json uncovered = uncovered_bytes(image, out, kind);
    if (!uncovered.empty()) {
        out["bytes"] = std::move(uncovered);
    }
    if (!references.is_null()) {
        out["crc"] = std::move(references);
    }
    if (compose_image(out) != std::vector<uint8_t>(image.begin(), image.end())) {
        throw std::logic_error("the description of this image does not compose back to it");
    }
    return out;
}

}  // namespace zubcal
