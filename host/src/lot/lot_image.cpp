// A lot image's values from a batch row, and those worked out of its own.
#include <zub_cal/cal_status.h>
#include <zub_cal_host/lot/lot_stats.h>

#include <nlohmann/json.hpp>

namespace zubcal {

std::optional<double> lsc_corner_ratio(const LscTableSummary &table) {
    if (table.centre == 0) return std::nullopt;
    double corners = 0;
    for (float c : table.corners) corners += c;
    return corners / static_cast<double>(table.corners.size()) / table.centre;
}

void add_row_values(LotImage &m, const LotRowNumber &number) {
    // Values read from the image bytes are there whatever the CRC said;
    // they describe the module only when the block's CRC held.
    const auto crcHeld = [&](BatchColumn block) {
        const std::optional<int32_t> &code = m.status[status_index(block)];
        return code && (*code == OK || *code == LIMIT_FAILURE);
    };

    if (crcHeld(BatchColumn::WbStatus)) {
        const auto rg = number(BatchColumn::WbGoldenRG), bg = number(BatchColumn::WbGoldenBG),
                   grgb = number(BatchColumn::WbGoldenGrGb);
        if (rg && bg && grgb) m.wbGolden = std::array<double, 3>{*rg, *bg, *grgb};
    }
    for (size_t i = 0; i < kLotParameterCount; ++i) {
        const LotParameterInfo &p = kLotParameters[i];
        if (!p.column) continue;
        const bool held = p.reading != LotReading::FromImage || crcHeld(p.block);
        if (held) m.values[i] = number(*p.column);
        // A row without the stored value may still have the decoded one.
        if (!m.values[i] && p.fallback) m.values[i] = number(*p.fallback);
        if (held && p.low) {
            const auto lo = number(*p.low), hi = number(*p.high);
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
