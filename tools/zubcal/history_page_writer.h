// zubcal report --db DB -o PAGE with no inputs: the lot history's page,
// its lots, a control chart per parameter and the serials repeated across
// lots.
#pragma once

#include <zub_cal_host/history/lot_trend.h>

#include <ostream>
#include <string>

#include "history_charts.h"
#include "output_file.h"

namespace zubcal::tool {

// Writes the page of the history at `db` (which must exist) whole into
// `out` (the file `output`), `when` under its title beside the history's name, and a line on
// `text` of what it shows. Returns the exit status: 1 when a chart flags a
// lot or a serial repeats, as the history commands do.
int write_history_page(const std::string &db, const DatabaseOptions &database,
                       const history::TrendSettings &settings, const std::string &when,
                       const std::string &output, OutputFile &out, std::ostream &text);

}  // namespace zubcal::tool
