// The history page of a small fixture: a row per rule break and per lot,
// names and serials escaped, nothing that reaches outside the page. The
// real browser opens the same page (tests/browser).
#include <gtest/gtest.h>
#include <zub_cal_host/report/history_page.h>

#include <regex>

#include "generated_history.h"
#include "history_fixture.h"

namespace zubcal::history {
namespace {

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(HistoryPage, ShowsEveryLotBreakAndRepeatOfTheFixture) {
    const report::HistoryPageInput in = history_fixture();
    const std::string page = report::history_page_html(in);

    size_t breaks = 0;
    for (const TrendChart &c : in.charts) breaks += c.breaks.size();
    ASSERT_GT(breaks, 1u);
    EXPECT_EQ(count(page, "<tr class=\"break\""), breaks);
    const size_t all = breaks + in.yield->breaks.size();
    EXPECT_NE(page.find("data-breaks=\"" + std::to_string(all) + "\""), std::string::npos);
    EXPECT_NE(page.find("data-parameter=\"wbUnitRG\" data-lot=\"lot-21\" data-chart=\"I\" "
                        "data-rule=\"1\""),
              std::string::npos);
    EXPECT_NE(page.find("data-parameter=\"afStroke\" data-lot=\"lot-23\" data-chart=\"S\" "
                        "data-rule=\"1\""),
              std::string::npos);
    EXPECT_EQ(count(page, "<tr class=\"lot\""), in.lots.size());
    // Two pictures per parameter a lot holds, one of the yield.
    EXPECT_EQ(count(page, "<img "), 2 * 2 + 1u);
    EXPECT_NE(page.find("data-parameter=\"dccMean\" data-limits=\"false\""), std::string::npos);

    EXPECT_NE(page.find("line &quot;B&quot; &lt;2&gt;"), std::string::npos);
    EXPECT_NE(page.find("data-serial=\"SN&#39;0042;--\" data-images=\"2\" data-contents=\"2\""),
              std::string::npos)
        << page.substr(page.find("tr class=\"repeat\""), 200);
    EXPECT_NE(page.find("data-serial=\"SN7\" data-images=\"2\" data-contents=\"1\""),
              std::string::npos);
    EXPECT_EQ(page.find("<y>"), std::string::npos);
    // A retest within one lot is apart from the repeats across lots.
    const size_t retests = page.find("<h3 id=\"retests\">");
    ASSERT_NE(retests, std::string::npos);
    EXPECT_GT(page.find("data-serial=\"SN9\""), retests);
    EXPECT_LT(page.find("data-serial=\"SN7\""), retests);
    // The verdict leads, and every chart is a link away.
    EXPECT_LT(page.find("id=\"history\""), page.find("id=\"yield\""));
    EXPECT_NE(page.find("<a href=\"#chart-wbUnitRG\">wbUnitRG</a> <span class=\"fail\">("),
              std::string::npos);

    // Self-contained: no script, nothing fetched.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_FALSE(std::regex_search(page, std::regex(R"((src|href)="(?!data:|#))")));
}

// Long lists are cut, and say how many rows they leave out.
TEST(HistoryPage, LongListsAreCutAndSaySo) {
    report::HistoryPageInput in = history_fixture();
    const SerialRepeat across = in.repeats[0];
    in.repeats.clear();
    for (int i = 0; i < 30; ++i) {
        SerialRepeat r = across;
        r.serial = "S" + std::to_string(100 + i);
        in.repeats.push_back(r);
    }
    const std::string page = report::history_page_html(in);
    EXPECT_EQ(count(page, "<tr class=\"repeat\""), 20u);
    EXPECT_NE(page.find("and 10 more serials"), std::string::npos);
}

// A factory's page, 40 lots and 32 charts, stays a page a mail or a browser
// takes at once: its labels are text, not a copy of each glyph's outline
// in every chart (4.3 MB so).
TEST(HistoryPage, FortyLotsOfThirtyTwoChartsStayWellUnderTwoMegabytes) {
    const report::HistoryPageInput in = generated_history(40);
    ASSERT_EQ(in.charts.size(), kGeneratedChartCount);
    const std::string page = report::history_page_html(in);
    EXPECT_EQ(count(page, "<img "), 2 * kGeneratedChartCount + 1u);

    EXPECT_LT(page.size(), 1'500'000u);
}

}  // namespace
}  // namespace zubcal::history
