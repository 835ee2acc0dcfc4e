// The lot history's page: the verdict (the parameters and lots needing
// attention first), yield per lot (a Laney p' chart), a control chart per
// parameter (the lot means and S, limits and flagged lots) and the serials repeated across
// lots, as one self-contained HTML page in the style of the lot report
// (report_page.h). Values a reader or a program may want to check carry
// data- attributes:
//   #history         data-lots, data-breaks, data-repeats
//   tr.lot           data-lot, data-station, data-images, data-passed,
//                    data-yield-percent, data-no-image-size (files of no
//                    image size, not counted in the yield)
//   section.chart    data-parameter, data-limits ("true"/"false")
//   tr.break         data-parameter, data-lot, data-chart, data-rule
//   tr.repeat        data-plugin, data-serial, data-images, data-contents
#pragma once

#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/history/lot_trend.h>

#include <optional>
#include <string>
#include <vector>

namespace zubcal::report {

struct HistoryPageInput {
    std::string where;                     // the database and the time of the page, under the title
    std::vector<history::LotRecord> lots;  // oldest first
    std::vector<history::TrendChart> charts;   // in parameter order
    std::optional<history::YieldChart> yield;  // the lots' yield chart
    std::vector<history::SerialRepeat> repeats;
};

std::string history_page_html(const HistoryPageInput &input);

}  // namespace zubcal::report
