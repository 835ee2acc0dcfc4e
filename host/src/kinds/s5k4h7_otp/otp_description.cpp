// An S5K4H7 OTP image as its description and back: each information and
// lens-shading page by its fields, with its own "crc" entry.
#include <zub_cal_host/image/description_reader.h>
#include <zub_cal_host/image/description_writer.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace zubcal::kinds::s5k4h7_otp {

using namespace description;

namespace {

// An information page's manufacturing fields, for describe and compose alike.
constexpr std::array<FieldPlace, 8> kMnfFields{{
    {"tableRevision", kOtpTableRevisionOffset, FieldForm::Code, 1},
    {"partNumber", kOtpPartNumberOffset, FieldForm::Chars, kOtpPartNumberLength},
    {"lensId", kOtpLensIdOffset, FieldForm::Code, 1},
    {"integrator", kOtpIntegratorOffset, FieldForm::ExactChars, 2},
    {"factoryId", kOtpFactoryIdOffset, FieldForm::ExactChars, 2},
    {"manufactureLine", kOtpManufactureLineOffset, FieldForm::Byte, 1},
    {"manufactureDate", kOtpManufactureDateOffset, FieldForm::Date, 3},
    {"serialNumber", kOtpSerialOffset, FieldForm::HexBytes, kOtpSerialLength},
}};

// compose hands each channel of lsc_of to the builder as exactly kOtpLscEntries values, so the
// shared lens-shading dimensions and the OTP ones have to agree. A change to one of them alone
// stops the build here.
static_assert(kOtpLscChannels == kLscChannels && kOtpLscEntries == kLscEntries);

}  // namespace

// The builder is made first because its constructor throws on an image of the wrong size. The
// subspans below rely on that check and make none of their own.
Json describe_fields(std::span<const uint8_t> image) {
    const OtpImageBuilder b(image);
    // Collects the references of one page kind. Each entry is made from both the stored reference
    // and the CRC computed over the block, so reference_json can tell whether they agree.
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
        // Cut to one page, so that the field offsets used below, which count from the start of a
        // page, can index it directly.
        const auto page = image.subspan(OtpImageBuilder::pageOffset(OtpPageKind::Info, p),
                                        otp_page_table(OtpPageKind::Info).stride);
        // The limits are written as raw bytes, not as four numbers, since neighbouring limits
        // share a byte (see setWbLimits). compose takes the same "limitBytes" member back.
        const auto limits = page.subspan(kOtpWbLimitsOffset, kOtpWbLimitBytes);
        info.push_back({{"flag", hex_number(page[kOtpFlagOffset], 2)},
                        {"mnf", mnf_json(kMnfFields, page)},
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
    return {{"kind", plugin_info(PluginKind::S5k4h7Otp).shortName},
            {"infoPages", info},
            {"lscPages", lsc}};
}

// The references sit in each page's own "crc" entry.
Json describe_references(std::span<const uint8_t>) { return nullptr; }

namespace {

// Writes the white-balance part of information page p. Members that are absent leave their bytes
// as they are.
void otp_wb(Object &o, OtpImageBuilder &b, size_t p) {
    const auto limits = o.get("limits");
    const auto limitBytes = o.get("limitBytes");
    // Both members end up in the same five bytes, so giving both would let one silently replace
    // the other.
    if (limits && limitBytes) {
        limitBytes->fail("give either \"limits\" or \"limitBytes\"");
    }
    if (limits) {
        Object l(*limits);
        OtpWbLimits v;
        // 0xFFFF is the most a limit's sixteen bits can hold, which the casts here and below
        // depend on.
        if (auto n = l.get("rOverGMin"))
            v.rOverGMin = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        if (auto n = l.get("rOverGMax"))
            v.rOverGMax = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        if (auto n = l.get("bOverGMin"))
            v.bOverGMin = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        if (auto n = l.get("bOverGMax"))
            v.bOverGMax = static_cast<uint16_t>(thousandths_of(*n, 0xFFFF));
        l.done();
        // setWbLimits throws when neighbouring limits disagree about their shared byte. It is
        // called through apply, which is also given the node the values came from.
        apply(*limits, [&] { b.setWbLimits(p, v); });
    }
    if (limitBytes) {
        // Least and most are the same, so the array has to have exactly this many elements; the
        // loop below reads that many without looking at the size.
        limitBytes->array(kOtpWbLimitBytes, kOtpWbLimitBytes);
        std::array<uint8_t, kOtpWbLimitBytes> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = byte_of(limitBytes->at(i));
        }
        b.setWbLimitBytes(p, bytes);
    }
    if (auto n = o.get("golden")) b.setWbGolden(p, description::wb_codes_of<OtpWbCodes>(*n));
    if (auto n = o.get("unit")) b.setWbUnit(p, description::wb_codes_of<OtpWbCodes>(*n));
    o.done();
}

// The "crc" member of a page: references written after sealing.
void otp_crc(const Node &n, OtpImageBuilder &b, size_t p, OtpPageKind kind) {
    Object o(n);
    // A reference that the description leaves out is not touched: it keeps what sealing wrote or,
    // without sealing, what the image already held.
    for (const auto &crc : kOtpCrcs) {
        if (crc.page != kind) continue;
        const auto v = o.get(std::string(crc.name));
        if (!v) continue;
        // A given value is stored as it is, even if it does not match the block, high byte first:
        // 0x1234 becomes 0x12, 0x34. An entry without a value has its reference computed instead,
        // even when compose was told not to seal.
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

}  // namespace

// Builds the image in a fixed order: page fields, then raw bytes, then sealing, then the
// references given in the description. Each step may overwrite the one before, so moving one
// changes which of them wins.
std::vector<uint8_t> compose(Object &doc, bool seal) {
    OtpImageBuilder b;
    // The "crc" nodes are set aside with their page numbers and applied at the very end, as
    // b.seal() would overwrite references written during the page loops.
    std::vector<std::pair<Node, size_t>> infoCrcs, lscCrcs;
    if (auto pages = doc.get("infoPages")) {
        // Fewer pages than the image has are fine. Those not listed stay zero, flag included,
        // because the builder starts from a zeroed image.
        pages->array(0, kOtpPageCount);
        for (size_t p = 0; p < pages->value.size(); ++p) {
            Object page(pages->at(p));
            const auto flag = page.get("flag");
            // A listed page counts as valid unless it says otherwise, so a description need not
            // give the flag.
            b.setInfoFlag(p, flag ? byte_of(*flag) : kOtpValidFlag);
            if (auto n = page.get("mnf")) {
                Object o(*n);
                // The span starts at the page, so the page-relative offsets of kMnfFields fit, but
                // it runs on to the end of the image; the field table itself has to stay within
                // the page.
                mnf_fields(o, kMnfFields,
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
                    // The fixed-extent span takes kOtpLscEntries values from the channel without a
                    // check at run time; the static_assert near the top of the file guards the
                    // count.
                    b.setLscChannel(p, c,
                                    std::span<const uint16_t, kOtpLscEntries>(channels[c].data(),
                                                                              kOtpLscEntries));
                }
            }
            if (auto n = page.get("crc")) lscCrcs.emplace_back(*n, p);
            page.done();
        }
    }
    // Raw bytes come after the fields, so they win where the two overlap, and before sealing, so
    // the computed references cover them.
    if (auto n = doc.get("bytes")) raw_bytes(*n, b.bytes());
    doc.done();
    if (seal) {
        b.seal();
    }
    // Runs after sealing so that a deliberately wrong reference survives in the finished image.
    for (const auto &[node, p] : infoCrcs) otp_crc(node, b, p, OtpPageKind::Info);
    for (const auto &[node, p] : lscCrcs) otp_crc(node, b, p, OtpPageKind::Lsc);
    return b.image();
}

}  // namespace zubcal::kinds::s5k4h7_otp
