// Control charts over lots: limits against the textbook constants, each
// Western Electric rule tripped alone, sequences that must not trip, and
// the baselines that give no limits.
#include <gtest/gtest.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/history/trend_text.h>

#include <cmath>
#include <vector>

namespace zubcal::history {
namespace {

constexpr LotParameter kRG = lot_parameter("wbUnitRG");

// The trend rules are tried through mean, sd and n; min and max are only put one either side of
// the mean to fill the point.
TrendPoint point(double mean, double sd, uint64_t n = 4) {
    TrendPoint p;
    p.n = n;
    p.mean = mean;
    p.sd = sd;
    p.min = mean - 1;
    p.max = mean + 1;
    return p;
}

// Names count from 1 while chart indexes count from 0, so index 20 is L21. Nine of ten passed
// gives the 90.0% yield the output test looks for.
void name_lots(std::vector<TrendPoint> &points) {
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].lot.name = "L" + std::to_string(i + 1);
        points[i].lot.images = 10;
        points[i].lot.passed = 9;
    }
}

// Twenty lots of four whose sd make sigma exactly 1 (sd = c4(4)), their
// means alternating 0.1 either side of 10: centre 10, a mean's sigma 0.5,
// and no run longer than one.
std::vector<TrendPoint> quiet_baseline() {
    // An even index gives 10.05 and an odd one 9.95, so the baseline ends below the centre at
    // index 19. A run above the centre that follows therefore starts at index 20.
    std::vector<TrendPoint> points;
    for (int i = 0; i < 20; ++i) points.push_back(point(i % 2 ? 9.95 : 10.05, c4(4)));
    return points;
}

// The baseline, then lots of the given means (sd as the baseline's).
TrendChart after_baseline(const std::vector<double> &means) {
    // The given means take the indexes from 20 on. The baseline length of 20 keeps them out of the
    // limits they are judged by.
    std::vector<TrendPoint> points = quiet_baseline();
    for (const double m : means) points.push_back(point(m, c4(4)));
    name_lots(points);
    return trend_chart(kRG, points, 20);
}

using Flag = std::tuple<size_t, ChartKind, TrendRule>;
// Keeps the order of the breaks, so comparing with a list checks place, chart, rule and order, and
// that there are no others.
std::vector<Flag> flags(const TrendChart &chart) {
    std::vector<Flag> out;
    for (const RuleBreak &b : chart.breaks) out.emplace_back(b.lot, b.chart, b.rule);
    return out;
}

TEST(LotTrend, C4AndTheLimitsOfOneSubgroupSizeMatchTheTextbookConstants) {
    EXPECT_NEAR(c4(2), 0.7979, 1e-4);
    EXPECT_NEAR(c4(5), 0.9400, 1e-4);
    EXPECT_NEAR(c4(25), 0.9896, 1e-4);
    // n = 5, s-bar 2, x-double-bar 50: A3 1.427, B3 0, B4 2.089.
    // n = 10: A3 0.975, B3 0.284, B4 1.716.
    for (const auto &[n, a3, b3, b4] :
         {std::tuple{5, 1.427, 0.0, 2.089}, std::tuple{10, 0.975, 0.284, 1.716}}) {
        // The two sds average to 2 and the two means to 50, the s-bar and x-double-bar named
        // above. For n = 5 the lower X-bar limit is 50 - 1.427 * 2 = 47.146.
        std::vector<TrendPoint> points = {point(49, 1.5, n), point(51, 2.5, n)};
        const TrendChart chart = trend_chart(kRG, points, 20);
        ASSERT_EQ(chart.state, BaselineState::limits);
        // Twenty baseline lots were asked for and two are there: limits are still given, but the
        // chart says that the baseline is short.
        EXPECT_TRUE(chart.baselineShort());
        EXPECT_EQ(chart.baselineLots, 2u);
        ASSERT_TRUE(chart.xbar[0] && chart.s[1]);
        EXPECT_NEAR(chart.xbar[0]->centre, 50, 1e-12);
        // The printed constants are rounded to three decimals, an error of up to 0.0005 that
        // doubles with s-bar 2; the tolerance of 0.002 covers it.
        EXPECT_NEAR(chart.xbar[0]->lower, 50 - a3 * 2, 2e-3) << n;
        EXPECT_NEAR(chart.xbar[1]->upper, 50 + a3 * 2, 2e-3) << n;
        EXPECT_NEAR(chart.s[1]->centre, 2, 1e-12) << n;
        EXPECT_NEAR(chart.s[1]->lower, b3 * 2, 2e-3) << n;
        EXPECT_NEAR(chart.s[1]->upper, b4 * 2, 2e-3) << n;
        EXPECT_TRUE(chart.breaks.empty());
    }
}

TEST(LotTrend, LotsOfDifferentSizesGetLimitsFromTheirOwnN) {
    // sigma 1 from both (sd / c4 = 1), centre weighed by n: (4*9 + 16*11) / 20.
    std::vector<TrendPoint> points = {point(9, c4(4), 4), point(11, c4(16), 16), point(10.6, 0, 1)};
    const TrendChart chart = trend_chart(kRG, points);
    ASSERT_EQ(chart.state, BaselineState::limits);
    EXPECT_NEAR(chart.sigma, 1, 1e-12);
    // The third lot's mean is 10.6 as well, so the centre comes out the same with or without it.
    EXPECT_NEAR(chart.centre, 10.6, 1e-12);
    EXPECT_NEAR(chart.xbar[0]->upper - chart.centre, 1.5, 1e-12);   // 3 / sqrt(4)
    EXPECT_NEAR(chart.xbar[1]->upper - chart.centre, 0.75, 1e-12);  // 3 / sqrt(16)
    // A lot of one image has a mean on the X-bar chart and no sd for the S chart.
    EXPECT_NEAR(chart.xbar[2]->upper - chart.centre, 3, 1e-12);
    // One image has no spread, so this lot gets no S limits and is not among the baseline lots
    // used for sigma.
    EXPECT_FALSE(chart.s[2]);
    EXPECT_EQ(chart.baselineUsed, 2u);
}

TEST(LotTrend, EachRuleTripsAloneWhereItsPatternCompletes) {
    // z = (mean - 10) / 0.5; the baseline's last lot is 9.95 (index 19).
    struct Case {
        const char *what;
        std::vector<double> means;
        std::vector<Flag> want;
    };
    // In these cases z is 3.2 for 11.6, 2.2 for 11.1, 1.2 for 10.6 and 0.4 for 10.2. A break is
    // reported at the lot that completes the pattern: with 11.1, 9.95, 11.1 that is the third new
    // lot, index 22. Nine lots at 10.2 fill indexes 20 to 28, so the eighth is 27 and the ninth is
    // flagged again.
    const std::vector<Case> cases = {
        {"rule 1 above", {11.6}, {{20, ChartKind::xbar, TrendRule::beyond3Sigma}}},
        {"rule 1 below", {8.4}, {{20, ChartKind::xbar, TrendRule::beyond3Sigma}}},
        {"rule 2, one between",
         {11.1, 9.95, 11.1},
         {{22, ChartKind::xbar, TrendRule::twoOfThreeBeyond2}}},
        {"rule 2 below", {8.9, 8.9}, {{21, ChartKind::xbar, TrendRule::twoOfThreeBeyond2}}},
        {"rule 3, one of five inside",
         {10.6, 10.6, 9.9, 10.6, 10.6},
         {{24, ChartKind::xbar, TrendRule::fourOfFiveBeyond1}}},
        {"rule 4 and every later point of the run",
         std::vector<double>(9, 10.2),
         {{27, ChartKind::xbar, TrendRule::eightOnOneSide},
          {28, ChartKind::xbar, TrendRule::eightOnOneSide}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(flags(after_baseline(c.means)), c.want) << c.what;
    }
}

TEST(LotTrend, NearMissesTripNothing) {
    // Each case stops just short of a rule. 11.45 and 8.55 are at z 2.9 and -2.9. In the six-lot
    // case both windows of five, 20 to 24 and 21 to 25, hold only three lots beyond 1 sigma.
    const std::vector<std::pair<const char *, std::vector<double>>> cases = {
        {"the baseline alone", {}},
        {"just inside 3 sigma", {11.45, 8.55}},
        {"two beyond 2 sigma, not within three", {11.1, 9.95, 9.95, 11.1}},
        {"beyond 2 sigma on opposite sides", {11.1, 8.9}},
        {"three of five beyond 1 sigma", {10.6, 10.6, 9.9, 10.6, 9.9, 10.6}},
        {"seven in a row on one side", std::vector<double>(7, 10.2)},
    };
    for (const auto &[what, means] : cases) {
        EXPECT_TRUE(after_baseline(means).breaks.empty()) << what;
    }
}

TEST(LotTrend, SChartFlagsASpreadBeyondItsLimitsOnly) {
    std::vector<TrendPoint> points = quiet_baseline();
    // Both means sit on the centre, which keeps the X-bar chart quiet. The sd of 2.0 stays under
    // the limit but is about 2.8 sigma above the S centre, as 2.5 is about 4.1. The two-of-three
    // rule would flag that pair, so the single break expected shows that it is not applied to the
    // S chart.
    points.push_back(point(10, 2.5));  // S limit for n 4, sigma 1: 2.088
    points.push_back(point(10, 2.0));
    name_lots(points);
    const TrendChart chart = trend_chart(kRG, points, 20);
    EXPECT_EQ(flags(chart), (std::vector<Flag>{{20, ChartKind::s, TrendRule::beyond3Sigma}}));
    EXPECT_TRUE(any_rule_break({chart}));
}

TEST(LotTrend, ALotWithoutTheValueNeitherBreaksNorExtendsARun) {
    std::vector<double> means(4, 10.2);
    TrendChart chart = after_baseline(means);
    std::vector<TrendPoint> points = chart.points;
    // n 0 marks a lot without the value. Its mean of 0 would be far below the limits if it were
    // read as a measurement.
    points.push_back(point(0, 0, 0));
    for (int i = 0; i < 4; ++i) points.push_back(point(10.2, c4(4)));
    chart = trend_chart(kRG, points, 20);
    EXPECT_FALSE(chart.xbar[24] || chart.s[24]);
    // Four lots at 20 to 23 and four at 25 to 28 make eight in a row once index 24 is passed over,
    // so the rule trips at 28.
    EXPECT_EQ(flags(chart), (std::vector<Flag>{{28, ChartKind::xbar, TrendRule::eightOnOneSide}}));
}

TEST(LotTrend, BaselinesThatGiveNoLimits) {
    struct Case {
        const char *what;
        std::vector<TrendPoint> points;
        BaselineState state;
    };
    // Two lots with an sd are the least that give limits, and a lot of one image has none. In the
    // last case there are enough lots, but their sds are all 0, which leaves sigma at 0.
    const std::vector<Case> cases = {
        {"no lot holds the parameter", {}, BaselineState::tooFewLots},
        {"one lot", {point(1, 0.1)}, BaselineState::tooFewLots},
        {"lots of one image",
         {point(1, 0, 1), point(2, 0, 1), point(3, 0, 1)},
         BaselineState::tooFewLots},
        {"no spread", {point(1, 0), point(1, 0), point(5, 0)}, BaselineState::noSpread},
    };
    for (const Case &c : cases) {
        const TrendChart chart = trend_chart(kRG, c.points);
        EXPECT_EQ(chart.state, c.state) << c.what;
        EXPECT_TRUE(chart.breaks.empty()) << c.what;
        for (size_t i = 0; i < c.points.size(); ++i) EXPECT_FALSE(chart.xbar[i] || chart.s[i]);
    }
    // The baseline is only the first lots: a far-off later lot sets nothing.
    std::vector<TrendPoint> points = {point(1, 0.1), point(50, 5)};
    // With a baseline of one lot the second, which has an sd too, must not be counted to reach the
    // needed two.
    EXPECT_EQ(trend_chart(kRG, points, 1).state, BaselineState::tooFewLots);
}

TEST(TrendOutput, TextAndJsonNameEachBreakAndLeaveMissingValuesOut) {
    std::vector<TrendPoint> points = quiet_baseline();
    // Two lots at z 2.2 complete rule 2 at index 21, which is L22. The third has one image and so
    // no sd, and only L21 gets a cpk.
    points.push_back(point(11.1, c4(4)));
    points.push_back(point(11.1, c4(4)));
    points.push_back(point(10, 0, 1));
    name_lots(points);
    points[20].cpk = 1.25;
    const TrendChart chart = trend_chart(kRG, points, 20);

    const std::string text = trend_text(chart);
    EXPECT_NE(text.find("wbUnitRG: baseline 20 of 20 lots (20 with an sd), centre 10, sigma 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    L22  X-bar  rule 2: two of three beyond 2 sigma\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("1.25"), std::string::npos);
    EXPECT_NE(text.find("90.0%"), std::string::npos);

    const Json json = trend_json(std::vector<TrendChart>{chart});
    // L21 starts the pattern but is not a break itself, so one is counted.
    EXPECT_EQ(json["breaks"], 1);
    const Json &c = json["charts"][0];
    EXPECT_EQ(c["parameter"], "wbUnitRG");
    EXPECT_EQ(c["breaks"][0], (Json{{"lot", "L22"},
                                    {"chart", "X-bar"},
                                    {"rule", 2},
                                    {"text", "rule 2: two of three beyond 2 sigma"}}));
    EXPECT_EQ(c["lots"][20]["cpk"], 1.25);
    // A missing figure stays in the JSON as null, so a reader can tell it from a zero.
    EXPECT_TRUE(c["lots"][19]["cpk"].is_null());
    EXPECT_TRUE(c["lots"][22]["sd"].is_null());
    EXPECT_TRUE(c["lots"][22]["s"].is_null());
    // For one image the limit is 10 + 3 * 1 / sqrt(1) = 13.
    EXPECT_DOUBLE_EQ(c["lots"][22]["xbar"]["upper"].get<double>(), 13);
    EXPECT_EQ(c["lots"][0]["yieldPercent"], 90.0);

    // A chart without lots must still give a text and a reason for the missing limits, and count
    // as having no break.
    const TrendChart none = trend_chart(kRG, {});
    EXPECT_NE(trend_text(none).find("no lot holds it"), std::string::npos);
    EXPECT_EQ(trend_json(none)["baseline"]["why"],
              "no control limits: fewer than 2 baseline lots with an sd");
    EXPECT_FALSE(any_rule_break({none}));
}

// A lot's figures are per plug-in: a chart of one plug-in's lots says which,
// one of mixed points names none.
TEST(TrendOutput, ChartNamesItsPlugin) {
    std::vector<TrendPoint> points = quiet_baseline();
    for (TrendPoint &p : points) p.plugin = "otp";
    const TrendChart otp = trend_chart(kRG, points, 20);
    EXPECT_EQ(chart_name(otp), "wbUnitRG (otp)");
    // rfind() from position 0 matches only at the start, so the name has to open the text.
    EXPECT_EQ(trend_text(otp).rfind("wbUnitRG (otp): baseline", 0), 0u) << trend_text(otp);
    EXPECT_EQ(trend_json(otp)["plugin"], "otp");

    // One point of another plug-in is enough to drop the name, and the JSON then leaves the key
    // out altogether.
    points[3].plugin = "dw";
    const TrendChart mixed = trend_chart(kRG, points, 20);
    EXPECT_EQ(chart_name(mixed), "wbUnitRG");
    EXPECT_FALSE(trend_json(mixed).contains("plugin"));
}

}  // namespace
}  // namespace zubcal::history
