// Control charts as the text `history trend` writes: per parameter, the
// centre line and sigma of its baseline, a table of its lots (n, mean, sd,
// Cpk, yield and each chart's limits) and every rule break in words.
#pragma once

#include <zub_cal_host/history/lot_trend.h>

#include <string>
#include <vector>

namespace zubcal::history {

std::string trend_text(const TrendChart &chart);
// Every chart, a blank line between them.
std::string trend_text(const std::vector<TrendChart> &charts);

}  // namespace zubcal::history
