// The image check as JSON, and the values a batch row carries from it.
#include <array>

#include "zub_cal_host/image_check.h"

namespace zubcal {
namespace {

constexpr std::array<std::string_view, 20> kValueNames{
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

Json image_check_values(const ImageCheck &c) {
    Json v = Json::object();
    if (c.wb) {
        const WbReading &wb = *c.wb;
        const char *ratios[] = {"RG", "BG", "GrGb"};
        for (size_t i = 0; i < 3; ++i) {
            v["wbUnit" + std::string(ratios[i]) + "Code"] = wb.unitCodes[i];
        }
        for (size_t i = 0; i < 3; ++i) {
            v["wbGolden" + std::string(ratios[i]) + "Code"] = wb.goldenCodes[i];
        }
        for (size_t i = 0; i < 3; ++i) {
            v["wbUnit" + std::string(ratios[i])] = wb.unit[i];
        }
        for (size_t i = 0; i < 3; ++i) {
            v["wbGolden" + std::string(ratios[i])] = wb.golden[i];
        }
        v["wbRGLow"] = wb.rgLow;
        v["wbRGHigh"] = wb.rgHigh;
        v["wbBGLow"] = wb.bgLow;
        v["wbBGHigh"] = wb.bgHigh;
    }
    if (c.af) {
        v["afInfCode"] = c.af->infPos;
        v["afMacroCode"] = c.af->macroPos;
    }
    if (c.pdaf) {
        v["pdafGainSize"] = size_text(c.pdaf->mapWidth, c.pdaf->mapHeight);
        v["pdafDccSize"] = size_text(c.pdaf->dccWidth, c.pdaf->dccHeight);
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
    if (c.kind == PluginKind::S5k4h7Otp && c.sizeRight()) {
        out["pages"] = {{"info", pages_json(c.infoPages, c.infoPage)},
                        {"lsc", pages_json(c.lscPages, c.lscPage)}};
    }
    out["values"] = image_check_values(c);
    return out;
}

}  // namespace zubcal
