// The image check as JSON, and the values a batch row carries from it.
#include <array>

#include "zub_cal_host/check/image_check.h"

namespace zubcal {
namespace {

constexpr std::array<std::string_view, kImageValueCount> kValueNames{
    "wbUnitRGCode",     "wbUnitBGCode", "wbUnitGrGbCode", "wbGoldenRGCode", "wbGoldenBGCode",
    "wbGoldenGrGbCode", "wbUnitRG",     "wbUnitBG",       "wbUnitGrGb",     "wbGoldenRG",
    "wbGoldenBG",       "wbGoldenGrGb", "wbRGLow",        "wbRGHigh",       "wbBGLow",
    "wbBGHigh",         "afInfCode",    "afMacroCode",    "pdafGainSize",   "pdafDccSize"};

Json crc_json(const CrcCheck &c) {
    return {{"name", c.name},           {"first", c.first}, {"length", c.length},
            {"reference", c.reference}, {"umts", c.umts},   {"arc", c.arc},
            {"matches", c.matches()}};
}

Json test_json(const LimitTest &t) {
    return {{"test", t.name},
            {"value", t.value},
            {"op", t.op},
            {"bound", t.bound},
            {"passed", t.passed}};
}

Json block_json(const BlockCheck &b) {
    Json crcs = Json::array();
    for (const auto &c : b.crcs) {
        crcs.push_back(crc_json(c));
    }
    Json tests = Json::array();
    for (const auto &t : b.tests) {
        tests.push_back(test_json(t));
    }
    return {{"word", b.word.name},
            {"status", status_name(b.status)},
            {"reason", b.reason.empty() ? Json(nullptr) : Json(b.reason)},
            {"crcs", crcs},
            {"tests", tests}};
}

Json pages_json(const std::vector<PageCheck> &pages, const std::optional<size_t> &chosen) {
    Json list = Json::array();
    for (const auto &p : pages) {
        Json page = {{"page", p.page}, {"flag", p.flag}};
        page.update(crc_json(p.crc));
        page["verdict"] = page_verdict_name(p.verdict);
        list.push_back(page);
    }
    return {{"selected", chosen ? Json(*chosen) : Json(nullptr)}, {"pages", list}};
}

std::string size_text(uint16_t w, uint16_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

std::span<const std::string_view> image_check_value_names() { return kValueNames; }

ImageValueList image_value_list(const ImageValues &values) {
    ImageValueList list;
    size_t at = 0;
    const auto put = [&](ImageValue value) { list[at++] = std::move(value); };
    if (values.wb) {
        const WbReading &wb = *values.wb;
        for (const auto codes : {&wb.unitCodes, &wb.goldenCodes}) {
            for (const uint16_t code : *codes) put(uint64_t{code});
        }
        for (const auto ratios : {&wb.unit, &wb.golden}) {
            for (const float ratio : *ratios) put(double{ratio});
        }
        for (const float bound : {wb.rgLow, wb.rgHigh, wb.bgLow, wb.bgHigh}) put(double{bound});
    }
    at = 16;
    if (values.af) {
        put(uint64_t{values.af->infPos});
        put(uint64_t{values.af->macroPos});
    }
    at = 18;
    if (values.pdaf) {
        put(size_text(values.pdaf->mapWidth, values.pdaf->mapHeight));
        put(size_text(values.pdaf->dccWidth, values.pdaf->dccHeight));
    }
    return list;
}

Json image_check_values(const ImageCheck &c) {
    const ImageValueList list = image_value_list({c.wb, c.af, c.pdaf});
    Json v = Json::object();
    for (size_t i = 0; i < list.size(); ++i) {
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
    switch (c.kind) {
        case PluginKind::Dw9763S5k3l6:
            break;
        case PluginKind::S5k4h7Otp:
            if (c.sizeRight()) {
                out["pages"] = {{"info", pages_json(c.infoPages, c.infoPage)},
                                {"lsc", pages_json(c.lscPages, c.lscPage)}};
            }
            break;
    }
    out["values"] = image_check_values(c);
    return out;
}

}  // namespace zubcal
