// A lot image from a batch row.
#include <zub_cal_host/lot_stats.h>

namespace zubcal {
namespace {

std::optional<double> number(const Json &values, const std::string &key) {
    const auto found = values.find(key);
    if (found == values.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<std::string> text(const Json &values, const std::string &key) {
    const auto found = values.find(key);
    if (found == values.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<LotWindow> window(const Json &values, const std::string &low,
                                const std::string &high) {
    const auto lo = number(values, low), hi = number(values, high);
    if (!lo || !hi) return std::nullopt;
    return LotWindow{*lo, *hi};
}

}  // namespace

std::optional<double> lsc_corner_ratio(const LscTableSummary &table) {
    if (table.centre == 0) return std::nullopt;
    double corners = 0;
    for (float c : table.corners) corners += c;
    return corners / static_cast<double>(table.corners.size()) / table.centre;
}

LotImage lot_image_from_row(const Json &row) {
    LotImage m;
    if (const auto file = text(row, "file")) m.file = *file;
    if (const auto plugin = text(row, "plugin")) m.plugin = *plugin;
    if (const auto error = text(row, "error")) m.error = *error;
    m.ok = row.value("ok", false);
    const Json status = row.value("status", Json::object());
    for (const auto &[word, name] : status.items()) {
        if (name.is_string()) m.status.emplace_back(word, name.get<std::string>());
    }
    const Json values = row.value("values", Json::object());
    // Values read from the image bytes are there whatever the CRC said;
    // they describe the module only when the block's CRC held.
    const auto crcHeld = [&](const char *word) {
        const std::string s = status.value(word, "");
        return s == "OK" || s == "LIMIT_FAILURE";
    };

    m.serialNumber = text(values, "serialNumber");
    if (crcHeld("wbStatus")) {
        m.wbUnitRG = number(values, "wbUnitRG");
        m.wbUnitBG = number(values, "wbUnitBG");
        m.wbUnitGrGb = number(values, "wbUnitGrGb");
        m.wbRGWindow = window(values, "wbRGLow", "wbRGHigh");
        m.wbBGWindow = window(values, "wbBGLow", "wbBGHigh");
        const auto rg = number(values, "wbGoldenRG"), bg = number(values, "wbGoldenBG"),
                   grgb = number(values, "wbGoldenGrGb");
        if (rg && bg && grgb) m.wbGolden = std::array<double, 3>{*rg, *bg, *grgb};
    }
    m.rOverG = number(values, "rOverG");
    m.bOverG = number(values, "bOverG");
    if (crcHeld("afStatus")) {
        m.afInf = number(values, "afInfCode");
        m.afMacro = number(values, "afMacroCode");
    }
    // A row without the stored codes still has the decoded positions.
    if (!m.afInf || !m.afMacro) {
        m.afInf = number(values, "infPos");
        m.afMacro = number(values, "macroPos");
    }
    for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
        m.lscCentre[k] = number(values, "lscCentre" + std::to_string(k));
        m.lscCornerRatio[k] = number(values, "lscCornerRatio" + std::to_string(k));
    }
    m.pdafLeftMean = number(values, "pdafLeftMean");
    m.pdafRightMean = number(values, "pdafRightMean");
    m.dccMean = number(values, "dccMean");
    return m;
}

}  // namespace zubcal
