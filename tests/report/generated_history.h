// A factory's history as its page shows it: LOTS lots of 200 to 2,000
// images, dated a day apart, of two kinds of module (EEPROM "dw" and OTP
// "otp", so a parameter both hold has a chart for each: 32 charts of the
// 19 parameters, kGeneratedChartCount as the table grows), every
// lot mean with ordinary lot-to-lot variation, a shift from two thirds of
// the way on in a few parameters, and serials repeated across lots and
// retested within one, more of both than a table shows.
#pragma once

#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_parameters.h>
#include <zub_cal_host/report/history_page.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zubcal::history {

// The parameters an OTP module does not hold (auto-focus, PDAF, DCC), by
// name: a parameter added to the table anywhere charts for both kinds and
// shifts no other parameter's kinds.
inline constexpr std::array kEepromOnlyParameters{
    lot_parameter("infPos"),       lot_parameter("macroPos"),      lot_parameter("afStroke"),
    lot_parameter("pdafLeftMean"), lot_parameter("pdafRightMean"), lot_parameter("dccMean")};

inline bool eeprom_only(LotParameter p) {
    return std::find(kEepromOnlyParameters.begin(), kEepromOnlyParameters.end(), p) !=
           kEepromOnlyParameters.end();
}

// The history's charts: one per parameter and kind that holds it.
inline constexpr size_t kGeneratedChartCount =
    2 * kLotParameterCount - kEepromOnlyParameters.size();

inline report::HistoryPageInput generated_history(size_t lotCount) {
    report::HistoryPageInput in;
    in.where = "factory-history.db  2026-12-18 04:00:00";
    std::mt19937_64 random(30);
    std::uniform_int_distribution<uint64_t> size(200, 2000);
    std::normal_distribution<double> unit(0, 1);
    for (size_t i = 0; i < lotCount; ++i) {
        LotRecord lot;
        char name[48], date[48];
        std::snprintf(name, sizeof name, "L2026-%03zu-%c", 100 + i, "ABC"[i % 3]);
        std::snprintf(date, sizeof date, "2026-%02u-%02uT08:00:00Z", unsigned(3 + i / 28 % 9),
                      unsigned(1 + i % 28));
        lot.name = name;
        lot.station = "line-" + std::to_string(1 + i % 3);
        lot.date = lot.importedAt = date;
        lot.images = size(random);
        lot.passed = lot.images - lot.images / 50 - random() % 8;
        in.lots.push_back(lot);
    }
    for (LotParameter p = 0; p < kLotParameterCount; ++p) {
        for (const char *plugin : {"dw", "otp"}) {
            if (plugin[1] == 't' && eeprom_only(p)) continue;
            const double centre = 1 + double(p) * 10, within = 0.01 * centre;
            std::vector<TrendPoint> points;
            for (size_t i = 0; i < lotCount; ++i) {
                TrendPoint t;
                t.lot = in.lots[i];
                t.plugin = plugin;
                t.n = t.lot.passed;
                const bool shifted = p % 4 == 0 && i >= lotCount * 2 / 3;
                t.mean = centre + 0.15 * within * unit(random) + (shifted ? 0.6 * within : 0);
                t.sd = within * (1 + 0.05 * unit(random));
                t.min = t.mean - 3 * t.sd;
                t.max = t.mean + 3 * t.sd;
                points.push_back(t);
            }
            in.charts.push_back(trend_chart(p, std::move(points)));
        }
    }
    in.yield = yield_chart(in.lots);
    const auto image = [&](size_t lot, const std::string &serial, size_t copy) {
        StoredImage s;
        s.lot = in.lots[lot % lotCount];
        s.file =
            "/data/lots/" + s.lot.name + "/module_" + serial + "_" + std::to_string(copy) + ".bin";
        s.sha256 = std::string(64, "0123456789abcdef"[(lot + copy) % 16]);
        s.plugin = "dw";
        s.serial = serial;
        s.ok = true;
        return s;
    };
    for (size_t r = 0; r < 60; ++r) {
        const std::string serial = "4B3C2D1E" + std::to_string(10000000 + r * 7919);
        // Across lots, then within one.
        const size_t lot = r * 7, other = r < 45 ? lot + 1 + r % 5 : lot;
        in.repeats.push_back(
            {"dw", serial, {image(lot, serial, 1), image(other, serial, 2)}, r % 2 ? 1u : 2u});
    }
    return in;
}

}  // namespace zubcal::history
