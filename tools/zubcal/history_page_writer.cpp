#include "history_page_writer.h"

#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/history_queries.h>
#include <zub_cal_host/report/history_page.h>
#include <zub_cal_host/text/number_text.h>

#include "commands.h"
#include "history_charts.h"

namespace zubcal::tool {

int write_history_page(const std::string &db, const DatabaseOptions &database,
                       const history::TrendSettings &settings, const std::string &when,
                       const std::string &output, OutputFile &out, std::ostream &text) {
    const auto history = open_existing_history(db, database);
    std::vector<LotParameter> parameters;
    for (LotParameter p = 0; p < kLotParameterCount; ++p) parameters.push_back(p);

    report::HistoryPageInput page;
    page.where = history->name() + ", " + when;
    page.lots = history::history_lots(*history);
    check_excluded_lots(page.lots, settings);
    page.charts = history_charts(*history, parameters, settings, true);
    page.yield = history::yield_chart(page.lots, settings);
    page.repeats = history::serial_repeats(*history);
    out.write(report::history_page_html(page));
    out.commit();

    const size_t breaks = history::trend_verdict(page.charts, page.yield).breaks;
    text << "wrote " << file_name_text(output) << ": "
         << count_text(page.lots.size(), "lot", "lots") << ", "
         << count_text(page.charts.size(), "chart", "charts") << ", "
         << count_text(breaks, "rule break", "rule breaks") << ", "
         << count_text(page.repeats.size(), "repeated serial", "repeated serials") << '\n';
    return breaks > 0 || !page.repeats.empty() ? kExitFailed : kExitOk;
}

}  // namespace zubcal::tool
