// Writes the history page of the test fixture, and what it should show as
// the JSON of `history trend --json` plus the lots and repeats, for the
// browser test to compare the page against; or the page of a generated
// factory history, with what its bytes are spent on.
//   write_history_page PAGE.html EXPECTED.json
//   write_history_page --generated LOTS PAGE.html
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/text/number_text.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "generated_history.h"
#include "history_fixture.h"

namespace {

bool write(const char *path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    return bool(out);
}

// Bytes of the page between each `open` and the `close` after it, and how
// many there are.
std::pair<size_t, size_t> spent_on(const std::string &page, const std::string &open,
                                   const std::string &close) {
    size_t bytes = 0, count = 0;
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        const size_t end = page.find(close, at);
        if (end == std::string::npos) break;
        bytes += end + close.size() - at;
        ++count;
        at = end;
    }
    return {bytes, count};
}

int write_generated(size_t lots, const char *path) {
    const zubcal::report::HistoryPageInput in = zubcal::history::generated_history(lots);
    const std::string page = zubcal::report::history_page_html(in);
    if (!write(path, page)) {
        std::cerr << "write_history_page: cannot write " << path << "\n";
        return 2;
    }
    const auto [pictures, pictureCount] = spent_on(page, "<img ", ">");
    const auto [tables, tableCount] = spent_on(page, "<table", "</table>");
    const auto [style, styleCount] = spent_on(page, "<style>", "</style>");
    std::printf("%zu lots, %zu charts: %zu bytes\n", lots, in.charts.size(), page.size());
    std::printf("  pictures  %9zu bytes in %zu (%zu each)\n", pictures, pictureCount,
                pictureCount ? pictures / pictureCount : 0);
    std::printf("  tables    %9zu bytes in %zu\n", tables, tableCount);
    std::printf("  style     %9zu bytes\n", style);
    std::printf("  the rest  %9zu bytes\n", page.size() - pictures - tables - style);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--generated") {
        return write_generated(std::stoul(argv[2]), argv[3]);
    }
    if (argc != 3) {
        std::cerr << "usage: write_history_page PAGE.html EXPECTED.json\n"
                     "       write_history_page --generated LOTS PAGE.html\n";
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
    if (!write(argv[1], zubcal::report::history_page_html(in)) ||
        !write(argv[2], expected.dump(2) + "\n")) {
        std::cerr << "write_history_page: cannot write " << argv[1] << " or " << argv[2] << "\n";
        return 2;
    }
    return 0;
}
