// A lot image from a batch row, and the values worked out of an image's own.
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

    m.serialNumber = values.text("serialNumber");
    if (crcHeld("wbStatus")) {
        const auto rg = number("wbGoldenRG"), bg = number("wbGoldenBG"),
                   grgb = number("wbGoldenGrGb");
        if (rg && bg && grgb) m.wbGolden = std::array<double, 3>{*rg, *bg, *grgb};
    }
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        const LotParameterInfo &p = kLotParameters[i];
        if (p.rowKey.empty()) continue;
        const bool held = p.crcBlock.empty() || crcHeld(p.crcBlock);
        if (held) m.values[i] = number(p.rowKey);
        // A row without the stored value may still have the decoded one.
        if (!m.values[i] && !p.fallbackKey.empty()) m.values[i] = number(p.fallbackKey);
        if (held && !p.lowKey.empty()) {
            const auto lo = number(p.lowKey), hi = number(p.highKey);
            if (lo && hi) m.windows[i] = LotWindow{*lo, *hi};
        }
    }
}

LotValues lot_parameter_values(const LotImage &image) {
    LotValues v = image.values;
    // Worked-out parameters come after what they are worked out from.
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        if (kLotParameters[i].derive != nullptr) v[i] = kLotParameters[i].derive(v);
    }
    return v;
}

std::optional<double> lot_af_stroke(const LotValues &v) {
    const auto inf = v[lot_parameter("infPos")], macro = v[lot_parameter("macroPos")];
    if (!inf || !macro) return std::nullopt;
    return *macro - *inf;
}

}  // namespace zubcal
