// What the history commands and the history page read alike: a history
// that must exist already, and the control charts of its parameters.
#pragma once

#include <zub_cal_host/history/database.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <memory>
#include <string>
#include <vector>

namespace zubcal::tool {

// A history is read where it is: a SQLite file that is not there is a
// mistyped name, not a new history. Throws Error naming it.
std::unique_ptr<history::Database> open_existing_history(const std::string &where);

// The charts of `parameters` in order, one per plug-in whose images held a
// parameter (as the lot statistics keep the kinds apart); with `skipEmpty`,
// a parameter no lot holds has no chart.
std::vector<history::TrendChart> history_charts(history::Database &db,
                                                const std::vector<LotParameter> &parameters,
                                                size_t baseline, bool skipEmpty);

// Whether any chart flags a lot.
bool any_rule_broken(const std::vector<history::TrendChart> &charts);

}  // namespace zubcal::tool
