// Control charts as the text `history trend` writes: the verdict first
// (which parameters and lots need attention), how the limits were made and
// of which values, then per parameter the baseline (the lots left out of it
// named), a table of its lots (n, mean, sd, Cpk and each chart's limits) and
// every rule break in words, and the lot yield's chart.
#pragma once

#include <zub_cal_host/history/lot_trend.h>

#include <optional>
#include <string>
#include <vector>

namespace zubcal::history {

std::string trend_text(const TrendChart &chart);
std::string yield_text(const YieldChart &chart);
std::string verdict_text(const TrendVerdict &verdict);
// "Values: ...": which values were charted, per block how many readings
// failed only their limits, charted or left out and why, and what the Cpk
// is of.
std::string values_line(const TrendVerdict &verdict);
// The verdict, the method, every chart (a blank line between them) and the
// yield's chart when given.
std::string trend_text(const std::vector<TrendChart> &charts,
                       const std::optional<YieldChart> &yield = std::nullopt);

}  // namespace zubcal::history
