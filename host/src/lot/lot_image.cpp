// A lot image from a batch row.
#include <zub_cal_host/lot/lot_stats.h>

namespace zubcal {
namespace {

std::optional<double> number(const Json &values, std::string_view key) {
    const auto found = values.find(key);
    if (found == values.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<std::string> text(const Json &values, std::string_view key) {
    const auto found = values.find(key);
    if (found == values.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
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
    add_row_values(m, {[&](std::string_view key) { return number(values, key); },
                       [&](std::string_view key) { return text(values, key); }});
    return m;
}

void add_row_values(LotImage &m, const LotRowValues &values) {
    const auto &number = values.number;
    // Values read from the image bytes are there whatever the CRC said;
    // they describe the module only when the block's CRC held.
    const auto crcHeld = [&](std::string_view word) {
        for (const auto &[w, name] : m.status) {
            if (w == word) return name == "OK" || name == "LIMIT_FAILURE";
        }
        return false;
    };
    const auto window = [&](std::string_view low,
                            std::string_view high) -> std::optional<LotWindow> {
        const auto lo = number(low), hi = number(high);
        if (!lo || !hi) return std::nullopt;
        return LotWindow{*lo, *hi};
    };

    m.serialNumber = values.text("serialNumber");
    if (crcHeld("wbStatus")) {
        m.wbUnitRG = number("wbUnitRG");
        m.wbUnitBG = number("wbUnitBG");
        m.wbUnitGrGb = number("wbUnitGrGb");
        m.wbRGWindow = window("wbRGLow", "wbRGHigh");
        m.wbBGWindow = window("wbBGLow", "wbBGHigh");
        const auto rg = number("wbGoldenRG"), bg = number("wbGoldenBG"),
                   grgb = number("wbGoldenGrGb");
        if (rg && bg && grgb) m.wbGolden = std::array<double, 3>{*rg, *bg, *grgb};
    }
    m.rOverG = number("rOverG");
    m.bOverG = number("bOverG");
    if (crcHeld("afStatus")) {
        m.afInf = number("afInfCode");
        m.afMacro = number("afMacroCode");
    }
    // A row without the stored codes still has the decoded positions.
    if (!m.afInf || !m.afMacro) {
        m.afInf = number("infPos");
        m.afMacro = number("macroPos");
    }
    static constexpr std::string_view kCentres[] = {"lscCentre0", "lscCentre1", "lscCentre2",
                                                    "lscCentre3"};
    static constexpr std::string_view kCornerRatios[] = {"lscCornerRatio0", "lscCornerRatio1",
                                                         "lscCornerRatio2", "lscCornerRatio3"};
    static_assert(std::size(kCentres) == LSC_TABLE_COUNT);
    for (size_t k = 0; k < LSC_TABLE_COUNT; ++k) {
        m.lscCentre[k] = number(kCentres[k]);
        m.lscCornerRatio[k] = number(kCornerRatios[k]);
    }
    m.pdafLeftMean = number("pdafLeftMean");
    m.pdafRightMean = number("pdafRightMean");
    m.dccMean = number("dccMean");
}

}  // namespace zubcal
