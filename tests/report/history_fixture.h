// A small lot history, as the storage would give it: 24 lots, a mean that
// jumps beyond its limits and then runs on one side, a spread that jumps on
// another parameter, a parameter no lot holds, and serials repeated across
// lots by the same bytes and by different images, and within one lot.
#pragma once

#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/report/history_page.h>

#include <cmath>
#include <string>
#include <vector>

namespace zubcal::history {

inline report::HistoryPageInput history_fixture() {
    report::HistoryPageInput in;
    in.where = "history.db  2026-12-18 04:00:00";
    for (int i = 0; i < 24; ++i) {
        LotRecord lot;
        lot.name = "lot-" + std::to_string(i + 1);
        lot.station = i % 3 ? "line A" : "line \"B\" <2>";
        lot.importedAt = "2026-11-" + std::to_string(10 + i / 2) + "T08:00:00Z";
        lot.images = 200 + static_cast<uint64_t>(i);
        lot.passed = lot.images - static_cast<uint64_t>(i % 5);
        in.lots.push_back(lot);
    }
    std::vector<TrendPoint> rg, stroke, none;
    for (int i = 0; i < 24; ++i) {
        TrendPoint p;
        p.lot = in.lots[static_cast<size_t>(i)];
        p.n = p.lot.passed;
        // Alternating about 0.512 through the baseline; lot 21 far above;
        // lots 17-24 all above the centre line.
        p.mean =
            0.512 + (i % 2 ? -0.0001 : 0.0001) + (i == 20 ? 0.002 : 0) + (i >= 16 ? 0.0003 : 0);
        p.sd = 0.004 + (i % 3) * 0.0002;
        p.min = p.mean - 3 * p.sd;
        p.max = p.mean + 3 * p.sd;
        p.cpk = 1.6 - 0.01 * i;
        rg.push_back(p);
        TrendPoint s = p;
        s.mean = 310 + (i % 4);
        s.sd = i == 22 ? 30 : 12 + (i % 2);
        s.cpk.reset();
        stroke.push_back(s);
    }
    in.charts.push_back(trend_chart(lot_parameter("wbUnitRG"), rg));
    in.charts.push_back(trend_chart(lot_parameter("afStroke"), stroke));
    in.charts.push_back(trend_chart(lot_parameter("dccMean"), none));
    in.yield = yield_chart(in.lots);

    const auto image = [&](size_t lot, std::string file, std::string sha) {
        StoredImage s;
        s.lot = in.lots[lot];
        s.file = std::move(file);
        s.sha256 = std::move(sha);
        s.plugin = "dw";
        s.serial = "SN'0042;--";
        s.ok = true;
        return s;
    };
    const std::string a(64, 'a'), b(64, 'b');
    in.repeats.push_back(
        {"dw", "SN'0042;--", {image(2, "a/\"x\".bin", a), image(9, "b/<y>.bin", b)}, 2});
    SerialRepeat same{"dw", "SN7", {image(4, "c/z.bin", a), image(5, "c/z.bin", a)}, 1};
    same.images[0].serial = same.images[1].serial = "SN7";
    in.repeats.push_back(same);
    // A module retested within one lot.
    SerialRepeat retest{"dw", "SN9", {image(6, "d/r1.bin", a), image(6, "d/r2.bin", b)}, 2};
    retest.images[0].serial = retest.images[1].serial = "SN9";
    in.repeats.push_back(retest);
    return in;
}

}  // namespace zubcal::history
