// Control charts as the JSON of `history trend --json`:
//   {"charts": [{"parameter", "baseline": {"wanted", "lots", "withSd",
//     "short", "limits", "why"?}, "centre"?, "sigma"?,
//     "lots": [{"name", "station", "importedAt", "images", "passed",
//       "yieldPercent", "n", "mean", "sd", "min", "max", "cpk",
//       "xbar": {"lower", "centre", "upper"} | null, "s": ... | null}],
//     "breaks": [{"lot", "chart", "rule", "text"}]}],
//    "breaks": total}
// A value that is not there (sd of a lot of one, Cpk of an unlimited
// parameter, limits of a chart without them) is null.
#pragma once

#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/text/record_json.h>

#include <vector>

namespace zubcal::history {

Json trend_json(const TrendChart &chart);
Json trend_json(const std::vector<TrendChart> &charts);

}  // namespace zubcal::history
