// Writes the history page of the test fixture, and what it should show as
// the JSON of `history trend --json` plus the lots and repeats, for the
// browser test to compare the page against.
//   write_history_page PAGE.html EXPECTED.json
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/text/number_text.h>

#include <fstream>
#include <iostream>

#include "history_fixture.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: write_history_page PAGE.html EXPECTED.json\n";
        return 2;
    }
    const zubcal::report::HistoryPageInput in = zubcal::history::history_fixture();
    zubcal::Json expected = zubcal::history::trend_json(in.charts, in.yield);
    for (const auto &lot : in.lots) {
        expected["lots"].push_back(
            {{"name", lot.name},
             {"images", lot.images},
             {"passed", lot.passed},
             {"yieldPercent", zubcal::percent_value(lot.passed, lot.images)}});
    }
    for (const auto &r : in.repeats) {
        expected["repeats"].push_back({{"plugin", r.plugin},
                                       {"serial", r.serial},
                                       {"images", r.images.size()},
                                       {"contents", r.distinctContents}});
    }
    std::ofstream page(argv[1], std::ios::binary), json(argv[2], std::ios::binary);
    page << zubcal::report::history_page_html(in);
    json << expected.dump(2) << "\n";
    page.close();
    json.close();
    if (!page || !json) {
        std::cerr << "write_history_page: cannot write " << argv[1] << " or " << argv[2] << "\n";
        return 2;
    }
    return 0;
}
