// Control charts as the JSON of `history trend --json`:
//   {"verdict": {"parameters", "parametersWithLimits", "breaks",
//     "attention": [{"parameter", "lots": [...], "breaks"}],
//     "yield": {"judged", "lotsFlagged"}, "lots": [{"lot", "flagged": [...]}],
//     "limitFailures": [{"block", "test", "charted", "readings", "lots", "text",
//       "why"}]},
//    "method", "methodText", "values", "valuesText",
//    "charts": [{"parameter", "plugin"?, "limitTest", "limitFailuresCharted", "baseline":
//    {"wanted", "lots", "used",
//       "excluded": [...], "copies": [...], "removed": [...], "short", "limits",
//       "why"?},
//     "centre"?, "sigmaWithin"?, "sigmaBetween"?, "movingRange"?,
//     "lots": [{"name", "station", "date", "importedAt", "copyOf", "images", "passed",
//       "yieldPercent", "n", "limitFailures", "mean", "sd", "min", "max", "cpk",
//       "meanLimits": {"lower", "centre", "upper"} | null, "s": ... | null}],
//     "breaks": [{"lot", "chart", "rule", "text"}]}],
//    "yield"?: {"baseline": ..., "centre"?, "sigmaZ"?,
//      "lots": [{"name", "copyOf", "images", "passed", "yield", "filesOfNoImageSize",
//        "limits"}],
//      "breaks": [...]},
//    "breaks": total}
// A value that is not there (sd of a lot of one, Cpk of an unlimited
// parameter, limits of a chart without them) is null.
#pragma once

#include <zub_cal_host/core/json.h>
#include <zub_cal_host/history/lot_trend.h>

#include <optional>
#include <vector>

namespace zubcal::history {

Json trend_json(const TrendChart &chart);
Json yield_json(const YieldChart &chart);
Json verdict_json(const TrendVerdict &verdict);
Json trend_json(const std::vector<TrendChart> &charts,
                const std::optional<YieldChart> &yield = std::nullopt);

}  // namespace zubcal::history
