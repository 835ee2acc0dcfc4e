/*
 * Turns an image back into its JSON description and proves that the description composes to the
 * same bytes. describe_image takes the kind's fields and references, then composes the fields
 * alone and compares the result with the image. Bytes that come out different are kept as raw
 * "bytes" entries, so nothing in the image is lost even where no field covers it. The smaller
 * functions each render one piece of an image in a form that the reading side accepts.
 */
#include "zub_cal_host/image/image_describe.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "zub_cal_host/image/description_writer.h"
#include "zub_cal_host/image/image_kind.h"
#include "zub_cal_host/text/record_json.h"

namespace zubcal::description {

// Padded text loses its trailing zeros: 41 42 00 00 gives "AB", and a field of zeros gives "".
// Without padding the same zeros count as unprintable and the field becomes hex.
Json text_json(std::span<const uint8_t> bytes, bool padded) {
    size_t end = bytes.size();
    while (padded && end > 0 && bytes[end - 1] == 0) --end;
    for (size_t i = 0; i < end; ++i) {
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
            // The hex form takes the whole field, trailing zeros included, not just the part
            // before `end`.
            return {{"hex", hex_digits(bytes)}};
        }
    }
    return std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end));
}

Json mnf_json(std::span<const FieldPlace> fields, std::span<const uint8_t> place) {
    Json out = Json::object();
    for (const auto &field : fields) {
        const auto at = place.subspan(field.offset, field.length);
        // Indexing creates the key with a null value, which the Date case below turns into an
        // object by its first part.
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
                for (size_t i = 0; i < kDateParts.size(); ++i) {
                    value[std::string(kDateParts[i])] = at[i];
                }
                break;
            case FieldForm::HexBytes:
                value = hex_digits(at);
                break;
        }
    }
    return out;
}

// Ratios are stored in 1/16384 steps: code 24576 gives 1.5. Dividing by a power of two is exact in
// a double, so q214_of gets the same code back.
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

// The channels lie one after another, each kLscEntries values of two bytes.
Json lsc_json(std::span<const uint8_t> bytes, size_t at) {
    Json channels = Json::array();
    for (size_t c = 0; c < kLscChannels; ++c) {
        channels.push_back(values_json(bytes, at + c * kLscEntries * 2, kLscEntries));
    }
    return {{"channels", channels}};
}

// A reference that does not match is written as its stored number, so composing reproduces it
// instead of repairing it.
Json reference_json(uint16_t stored, uint16_t crc) {
    return stored == crc ? Json(kSealedReference) : Json(hex_number(stored, 4));
}

}  // namespace zubcal::description

namespace zubcal {
namespace {

// Differing bytes closer than this share one "bytes" entry; a run of one
// value at least this long becomes a fill.
constexpr size_t kJoinGap = 8;
constexpr size_t kFillRun = 16;

// One "bytes" stretch, as fills for long runs of one value and hex between.
void add_stretch(Json &entries, std::span<const uint8_t> image, size_t first, size_t end) {
    // Start of the bytes not yet written out. Short runs stay pending here: from offset 10, two
    // mixed bytes, twenty FF and one 03 give hex at 10, a fill of length 20 at 12 and hex at 32.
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
Json uncovered_bytes(std::span<const uint8_t> image, const Json &fields, const ImageKindOps &kind) {
    // Composed unsealed, and read below at each index of the image, so it must be at least as long
    // as the image.
    const std::vector<uint8_t> composed = compose_kind_image(fields, kind, false);
    std::vector<bool> isReference(image.size(), false);
    kind.markReferences(isReference);
    const auto differs = [&](size_t j) { return composed[j] != image[j] && !isReference[j]; };
    Json entries = Json::array();
    size_t i = 0;
    while (i < image.size()) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // The window moves on with each difference found. Differences at 100, 105 and 120 give the
        // stretches 100-105 and 120, since after 105 the search ends at 113.
        for (size_t j = end; j < image.size() && j < end + kJoinGap; ++j) {
            if (differs(j)) end = j + 1;
        }
        add_stretch(entries, image, i, end);
        i = end;
    }
    return entries;
}

}  // namespace

Json describe_image(std::span<const uint8_t> image, const ImageKindOps &kind) {
    const PluginInfo &info = plugin_info(kind.kind);
    if (image.size() != info.imageSize) {
        throw std::invalid_argument(std::to_string(image.size()) + " bytes is not the size of " +
                                    kind_image_text(info));
    }
    // The references go last, after the bytes no field covers.
    Json out = kind.describeFields(image);
    Json references = kind.describeReferences(image);
    // Must run before "bytes" and "crc" are added to `out`, so that the comparison sees what the
    // fields alone produce.
    Json uncovered = uncovered_bytes(image, out, kind);
    if (!uncovered.empty()) {
        out["bytes"] = std::move(uncovered);
    }
    if (!references.is_null()) {
        out["crc"] = std::move(references);
    }
    // Sealing is on here, so references described as "sealed" are computed again and must equal
    // the stored ones.
    if (compose_kind_image(out, kind, true) != std::vector<uint8_t>(image.begin(), image.end())) {
        throw std::logic_error("the description of this image does not compose back to it");
    }
    return out;
}

}  // namespace zubcal
