// Control charts over lots: the limits against their formulas, each Western
// Electric rule tripped alone, the Phase I baseline, and on generated
// histories of large lots with ordinary lot-to-lot variation, that the
// charts stay near their nominal false-alarm rate on a stable line and
// catch a shift of a few lot-to-lot sds within a few lots.
#include <gtest/gtest.h>
#include <zub_cal_host/history/lot_trend.h>
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/history/trend_text.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace zubcal::history {
namespace {

constexpr LotParameter kRG = lot_parameter("wbUnitRG");
constexpr LotParameter kBG = lot_parameter("wbUnitBG");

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

void name_lots(std::vector<TrendPoint> &points) {
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].lot.name = "L" + std::to_string(i + 1);
        points[i].lot.importedAt = "2026-01-01T00:00:" + std::to_string(10 + i) + "Z";
        points[i].lot.images = 10;
        points[i].lot.passed = 9;
    }
}

TrendSettings xbar_s() {
    TrendSettings s;
    s.method = ChartMethod::xbarS;
    return s;
}

// Twenty lots of four whose pooled sd makes the within-lot sigma exactly 1
// (sd = c4 of the pooled 60 degrees of freedom plus one), their means
// alternating 0.05 either side of 10: on the X-bar chart, centre 10, a
// mean's sigma 0.5, and no run longer than one.
const double kUnitSd = c4(61);
std::vector<TrendPoint> quiet_baseline() {
    std::vector<TrendPoint> points;
    for (int i = 0; i < 20; ++i) points.push_back(point(i % 2 ? 9.95 : 10.05, kUnitSd));
    return points;
}

// The baseline, then lots of the given means, on the X-bar chart.
TrendChart after_baseline(const std::vector<double> &means) {
    std::vector<TrendPoint> points = quiet_baseline();
    for (const double m : means) points.push_back(point(m, kUnitSd));
    name_lots(points);
    return trend_chart(kRG, points, xbar_s());
}

using Flag = std::tuple<size_t, ChartKind, TrendRule>;
// Keeps the order of the breaks, so comparing with a list checks place, chart, rule and order, and
// that there are no others.
std::vector<Flag> flags(const TrendChart &chart) {
    std::vector<Flag> out;
    for (const RuleBreak &b : chart.breaks) out.emplace_back(b.lot, b.chart, b.rule);
    return out;
}

TEST(LotTrend, C4MatchesTheTextbookConstants) {
    EXPECT_NEAR(c4(2), 0.7979, 1e-4);
    EXPECT_NEAR(c4(5), 0.9400, 1e-4);
    EXPECT_NEAR(c4(25), 0.9896, 1e-4);
    EXPECT_NEAR(c4(100000), 1, 1e-5);  // no overflow for a lot of any size
}

// Two lots of one retested module (n = 2) beside lots of 300: by degrees
// of freedom they weigh 1 against 299, not as much; far off, the baseline
// leaves them out.
TEST(LotTrend, WithinSigmaIsThePooledSdByDegreesOfFreedom) {
    TrendSettings settings;
    settings.baselineLots = 4;
    const auto chart_of = [&](double retestSd) {
        std::vector<TrendPoint> points = {point(300, 10, 300), point(302, 10, 300),
                                          point(301, retestSd, 2), point(300, retestSd, 2)};
        name_lots(points);
        return trend_chart(kRG, points, settings);
    };
    const TrendChart chart = chart_of(20);
    ASSERT_EQ(chart.baseline.state, BaselineState::limits);
    EXPECT_TRUE(chart.baseline.removed.empty());
    const double pooled = std::sqrt((2 * 299 * 100.0 + 2 * 400.0) / 600);
    EXPECT_NEAR(chart.sigmaWithin, pooled / c4(601), 1e-9);
    // The S chart of a lot of 300 about c4(300) sigma, 3 sigma sqrt(1 - c4^2) wide.
    const double k = c4(300);
    ASSERT_TRUE(chart.s[0]);
    EXPECT_NEAR(chart.s[0]->centre, k * chart.sigmaWithin, 1e-9);
    EXPECT_NEAR(chart.s[0]->upper, (k + 3 * std::sqrt(1 - k * k)) * chart.sigmaWithin, 1e-9);

    const TrendChart far = chart_of(40);
    EXPECT_EQ(far.baseline.removed, (std::vector<size_t>{2, 3}));
    EXPECT_NEAR(far.sigmaWithin, 10 / c4(599), 1e-9);
}

// Means 10, 12, 10, 12 of lots of 1000 (sd 10, so a lot mean's within part
// is 0.32): the moving range 2 gives sigma 2 / 1.128, of which the rest
// after the within part is between the lots. A later lot of 4 images gets
// the wider limits its within part asks for.
TEST(LotTrend, BetweenWithinLimitsComeFromTheMovingRangeAndWidenForSmallLots) {
    std::vector<TrendPoint> points = {point(10, 10, 1000), point(12, 10, 1000), point(10, 10, 1000),
                                      point(12, 10, 1000), point(11, 10, 4)};
    name_lots(points);
    TrendSettings settings;
    settings.baselineLots = 4;
    const TrendChart chart = trend_chart(kRG, points, settings);
    ASSERT_EQ(chart.baseline.state, BaselineState::limits);
    EXPECT_DOUBLE_EQ(chart.centre, 11);
    EXPECT_DOUBLE_EQ(chart.movingRange, 2);
    const double within2 = std::pow(10 / c4(3997), 2);
    const double between2 = std::pow(2 / 1.128, 2) - within2 / 1000;
    EXPECT_NEAR(chart.sigmaBetween, std::sqrt(between2), 1e-12);
    // A lot of the baseline's n has the moving range's sigma.
    const double k = chart.limitSigmas;
    EXPECT_NEAR(chart.mean[0]->upper - 11, k * 2 / 1.128, 1e-9);
    EXPECT_NEAR(chart.mean[4]->upper - 11, k * std::sqrt(between2 + within2 / 4), 1e-9);
    EXPECT_TRUE(chart.breaks.empty());

    // The classic chart on the same lots: limits of the within part alone,
    // which the lot-to-lot variation breaks at every lot.
    const TrendChart classic = trend_chart(kRG, points, [&] {
        TrendSettings s = xbar_s();
        s.baselineLots = 4;
        return s;
    }());
    EXPECT_EQ(classic.baseline.removed.size(), 4u);  // 3 sigma is 0.95
    EXPECT_EQ(classic.baseline.state, BaselineState::tooFewLots);
}

// A sigma from few lots' moving ranges is uncertain: the limits lie as
// many of its sigmas out as a t of its degrees of freedom puts the 0.135%
// tail, nearing 3 as the baseline grows.
TEST(LotTrend, LimitsAllowForTheUncertaintyOfTheMovingRange) {
    const auto sigmas = [](size_t lots) {
        std::vector<TrendPoint> points;
        for (size_t i = 0; i < lots; ++i) points.push_back(point(i % 2 ? 9 : 11, 1, 100));
        name_lots(points);
        TrendSettings settings;
        settings.baselineLots = lots;
        return trend_chart(kRG, points, settings).limitSigmas;
    };
    EXPECT_NEAR(sigmas(20), 3.87, 0.01);  // t(11.8 df) 3.78, times sqrt(1 + 1/20)
    EXPECT_NEAR(sigmas(100), 3.14, 0.01);
    EXPECT_NEAR(sigmas(10000), 3.0, 0.01);
    EXPECT_EQ(trend_chart(kRG, quiet_baseline(), xbar_s()).limitSigmas, 3);
}

TEST(LotTrend, EachRuleTripsAloneWhereItsPatternCompletes) {
    // z = (mean - 10) / 0.5; the baseline's last lot is 9.95 (index 19).
    struct Case {
        const char *what;
        std::vector<double> means;
        std::vector<Flag> want;
    };
    constexpr ChartKind kMean = ChartKind::mean;
    const std::vector<Case> cases = {
        {"rule 1 above", {11.6}, {{20, kMean, TrendRule::beyond3Sigma}}},
        {"rule 1 below", {8.4}, {{20, kMean, TrendRule::beyond3Sigma}}},
        {"rule 2, one between", {11.1, 9.95, 11.1}, {{22, kMean, TrendRule::twoOfThreeBeyond2}}},
        {"rule 2 below", {8.9, 8.9}, {{21, kMean, TrendRule::twoOfThreeBeyond2}}},
        {"rule 3, one of five inside",
         {10.6, 10.6, 9.9, 10.6, 10.6},
         {{24, kMean, TrendRule::fourOfFiveBeyond1}}},
        {"rule 4 and every later point of the run",
         std::vector<double>(9, 10.2),
         {{27, kMean, TrendRule::eightOnOneSide}, {28, kMean, TrendRule::eightOnOneSide}}},
    };
    for (const Case &c : cases) {
        const TrendChart chart = after_baseline(c.means);
        ASSERT_NEAR(chart.sigmaWithin, 1, 1e-12);
        EXPECT_EQ(flags(chart), c.want) << c.what;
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
    points.push_back(point(10, 2.5));  // S limit for n 4, sigma 1: 2.088
    points.push_back(point(10, 2.0));
    name_lots(points);
    const TrendChart chart = trend_chart(kRG, points, xbar_s());
    EXPECT_EQ(flags(chart), (std::vector<Flag>{{20, ChartKind::s, TrendRule::beyond3Sigma}}));
    EXPECT_TRUE(trend_verdict({chart}, std::nullopt).anyBreak());
}

TEST(LotTrend, ALotWithoutTheValueNeitherBreaksNorExtendsARun) {
    std::vector<TrendPoint> points = after_baseline(std::vector<double>(4, 10.2)).points;
    points.push_back(point(0, 0, 0));
    for (int i = 0; i < 4; ++i) points.push_back(point(10.2, kUnitSd));
    const TrendChart chart = trend_chart(kRG, points, xbar_s());
    EXPECT_FALSE(chart.mean[24] || chart.s[24]);
    EXPECT_EQ(flags(chart), (std::vector<Flag>{{28, ChartKind::mean, TrendRule::eightOnOneSide}}));
}

// A lot shifted far inside the baseline would move the centre line and
// widen the limits: Phase I leaves it out (and names it), and it is still
// judged. A lot excluded by name is left out the same way.
TEST(LotTrend, BaselineLeavesOutLotsBeyondItsLimitsAndThoseExcluded) {
    std::vector<TrendPoint> points = quiet_baseline();
    points[16].mean = 25;
    name_lots(points);
    for (const ChartMethod method : {ChartMethod::betweenWithin, ChartMethod::xbarS}) {
        TrendSettings settings;
        settings.method = method;
        const TrendChart chart = trend_chart(kRG, points, settings);
        ASSERT_EQ(chart.baseline.state, BaselineState::limits);
        EXPECT_EQ(chart.baseline.removed, std::vector<size_t>{16});
        EXPECT_EQ(chart.baseline.used, 19u);
        EXPECT_NEAR(chart.centre, 10, 0.01);
        EXPECT_EQ(flags(chart),
                  (std::vector<Flag>{{16, ChartKind::mean, TrendRule::beyond3Sigma}}));
        EXPECT_NE(trend_text(chart).find("beyond their limits, left out: L17"), std::string::npos)
            << trend_text(chart);

        settings.exclude = {"L17", "L3"};
        const TrendChart excluded = trend_chart(kRG, points, settings);
        EXPECT_EQ(excluded.baseline.excluded, (std::vector<size_t>{2, 16}));
        EXPECT_TRUE(excluded.baseline.removed.empty());
        EXPECT_EQ(excluded.baseline.used, 18u);
        EXPECT_EQ(flags(excluded), flags(chart));
        EXPECT_EQ(trend_json(excluded)["baseline"]["excluded"], (Json{"L3", "L17"}));
    }
}

// A lot imported again under another name repeats its original's mean: a
// moving range of 0 that would narrow the limits. Known as a copy, it is
// left out of the baseline and named.
TEST(LotTrend, ACopyOfAnEarlierLotIsLeftOutOfTheBaseline) {
    std::vector<TrendPoint> points = quiet_baseline();
    points.insert(points.begin() + 11, points[10]);
    name_lots(points);
    const TrendChart unmarked = trend_chart(kRG, points);
    EXPECT_LT(unmarked.movingRange, 0.099);
    points[11].lot.copyOf = "L11";
    const TrendChart chart = trend_chart(kRG, points);
    EXPECT_EQ(chart.baseline.copies, std::vector<size_t>{11});
    EXPECT_EQ(chart.baseline.used, 19u);
    EXPECT_NEAR(chart.movingRange, 0.1, 1e-12);
    EXPECT_NE(trend_text(chart).find("copies of an earlier lot: L12 (a copy of L11)"),
              std::string::npos)
        << trend_text(chart);
    EXPECT_EQ(trend_json(chart)["baseline"]["copies"], Json{"L12"});
    EXPECT_EQ(trend_json(chart)["lots"][11]["copyOf"], "L11");
}

TEST(LotTrend, BaselinesThatGiveNoLimits) {
    struct Case {
        const char *what;
        std::vector<TrendPoint> points;
        ChartMethod method;
        BaselineState state;
    };
    constexpr auto kBW = ChartMethod::betweenWithin, kXS = ChartMethod::xbarS;
    const std::vector<Case> cases = {
        {"no lot holds the parameter", {}, kBW, BaselineState::tooFewLots},
        {"one lot", {point(1, 0.1)}, kBW, BaselineState::tooFewLots},
        {"X-bar of lots of one image",
         {point(1, 0, 1), point(2, 0, 1), point(3, 0, 1)},
         kXS,
         BaselineState::tooFewLots},
        {"no spread at all", {point(1, 0), point(1, 0), point(1, 0)}, kBW, BaselineState::noSpread},
        {"X-bar of lots without spread", {point(1, 0), point(2, 0)}, kXS, BaselineState::noSpread},
    };
    for (const Case &c : cases) {
        TrendSettings settings;
        settings.method = c.method;
        const TrendChart chart = trend_chart(kRG, c.points, settings);
        EXPECT_EQ(chart.baseline.state, c.state) << c.what;
        EXPECT_TRUE(chart.breaks.empty()) << c.what;
        for (size_t i = 0; i < c.points.size(); ++i) EXPECT_FALSE(chart.mean[i] || chart.s[i]);
    }
    // Lots of one image have an individuals chart of their own.
    const TrendChart ones = trend_chart(kRG, {point(1, 0, 1), point(2, 0, 1), point(3, 0, 1)});
    EXPECT_EQ(ones.baseline.state, BaselineState::limits);
    EXPECT_NEAR(ones.sigmaBetween, 1 / 1.128, 1e-12);
    EXPECT_FALSE(ones.s[0]);
}

// A generated line: 40 lots of 200-2000 images, within-lot sd 0.010 and
// lot-to-lot sd 0.0015 (a unit B/G as lines have it), a lot's mean and sd
// drawn as such a lot's would be; `shift` moves every lot from `from` on.
std::vector<TrendPoint> generated_line(std::mt19937_64 &random, double shift = 0,
                                       size_t from = 40) {
    constexpr double kWithin = 0.010, kBetween = 0.0015;
    std::uniform_int_distribution<uint64_t> size(200, 2000);
    std::normal_distribution<double> unit(0, 1);
    std::vector<TrendPoint> points;
    for (size_t i = 0; i < 40; ++i) {
        const uint64_t n = size(random);
        const double df = static_cast<double>(n - 1);
        std::chi_squared_distribution<double> chi2(df);
        const double mean = 0.5 + kBetween * unit(random) +
                            kWithin / std::sqrt(static_cast<double>(n)) * unit(random) +
                            (i >= from ? shift : 0);
        points.push_back(point(mean, kWithin * std::sqrt(chi2(random) / df), n));
    }
    name_lots(points);
    return points;
}

// Of the lots after the baseline, the share each chart flags.
struct Rates {
    double mean = 0, rule1 = 0, s = 0;
};
Rates false_alarms(ChartMethod method, int histories) {
    std::mt19937_64 random(20270105);
    TrendSettings settings;
    settings.method = method;
    size_t mean = 0, rule1 = 0, s = 0, lots = 0;
    for (int h = 0; h < histories; ++h) {
        const TrendChart chart = trend_chart(kBG, generated_line(random), settings);
        std::vector<bool> meanFlag(40), rule1Flag(40), sFlag(40);
        for (const RuleBreak &b : chart.breaks) {
            (b.chart == ChartKind::s ? sFlag : meanFlag)[b.lot] = true;
            if (b.chart == ChartKind::mean && b.rule == TrendRule::beyond3Sigma)
                rule1Flag[b.lot] = true;
        }
        for (size_t i = 20; i < 40; ++i) {
            mean += meanFlag[i];
            rule1 += rule1Flag[i];
            s += sFlag[i];
            ++lots;
        }
    }
    const auto share = [&](size_t k) { return static_cast<double>(k) / static_cast<double>(lots); };
    return {share(mean), share(rule1), share(s)};
}

// Rule 1 alone flags an in-control point 0.27% of the time; rules 1-4
// together about once in 92 (1.1%) with a known centre line, more with one
// estimated from 20 lots (rule 4 counts on it).
TEST(GeneratedHistory, AStableLineWithLotToLotVariationStaysNearTheNominalRate) {
    const Rates between = false_alarms(ChartMethod::betweenWithin, 400);
    EXPECT_LT(between.mean, 0.03) << "lot means, rules 1-4";
    EXPECT_LT(between.rule1, 0.006) << "lot means, rule 1";
    EXPECT_LT(between.s, 0.006) << "S chart";
    // The classic X-bar chart's within-lot limits flag most lots.
    const Rates classic = false_alarms(ChartMethod::xbarS, 100);
    EXPECT_GT(classic.mean, 0.5);
    std::printf(
        "stable line, share of lots flagged: between/within %.4f (rule 1 %.4f, S %.4f); "
        "X-bar/S %.4f\n",
        between.mean, between.rule1, between.s, classic.mean);
}

TEST(GeneratedHistory, AShiftOfThreeLotToLotSdsIsCaughtWithinAFewLots) {
    std::mt19937_64 random(7);
    constexpr size_t kFrom = 26;
    std::vector<size_t> delays;  // lots from the shift to its first flag
    for (int h = 0; h < 300; ++h) {
        const TrendChart chart = trend_chart(kBG, generated_line(random, 3 * 0.0015, kFrom));
        size_t first = 40;
        for (const RuleBreak &b : chart.breaks) {
            if (b.chart == ChartKind::mean && b.lot >= kFrom) first = std::min(first, b.lot);
        }
        delays.push_back(first - kFrom + 1);
    }
    std::ranges::sort(delays);
    const size_t median = delays[delays.size() / 2];
    const size_t within4 =
        static_cast<size_t>(std::ranges::count_if(delays, [](size_t d) { return d <= 4; }));
    EXPECT_LE(median, 2u);
    EXPECT_GE(within4, delays.size() * 85 / 100);
    std::printf(
        "shift of 3 lot-to-lot sds: median %zu lots to the first flag, %zu of %zu within 4\n",
        median, within4, delays.size());
}

// The within-lot sd up by a fifth from lot 26 on (a worn fixture): the S
// chart, its limits a few percent wide at these n, flags it at once.
TEST(GeneratedHistory, ASpreadChangeIsCaughtByTheSChart) {
    std::mt19937_64 random(5);
    size_t caughtAtOnce = 0;
    constexpr int kHistories = 200;
    for (int h = 0; h < kHistories; ++h) {
        std::vector<TrendPoint> points = generated_line(random);
        for (size_t i = 26; i < points.size(); ++i) points[i].sd *= 1.2;
        const TrendChart chart = trend_chart(kBG, points);
        caughtAtOnce += std::ranges::any_of(chart.breaks, [](const RuleBreak &b) {
            return b.chart == ChartKind::s && b.lot == 26;
        });
    }
    EXPECT_GE(caughtAtOnce, kHistories * 95 / 100);
}

// Lots of 1,000 images yielding about 97%, the lot-to-lot sd of the yield
// 0.8 points: the binomial sigma alone (0.54 points) would flag lot after
// lot; Laney's p' widens it by what the lots show, and still catches a drop
// of 3 points.
TEST(GeneratedHistory, YieldChartAllowsForLotToLotVariationAndCatchesADrop) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> between(0, 0.008);
    size_t laneyFlags = 0, pFlags = 0, judged = 0, caught = 0;
    double sigmaZ = 0;
    constexpr int kHistories = 300;
    for (int h = 0; h < kHistories; ++h) {
        std::vector<LotRecord> lots;
        for (int i = 0; i < 40; ++i) {
            const double p = std::clamp(0.97 + between(random) - (i >= 30 ? 0.03 : 0), 0.0, 1.0);
            std::binomial_distribution<uint64_t> passed(1000, p);
            lots.push_back({"L" + std::to_string(i + 1), "s", "", 1000, passed(random), "", 0, ""});
        }
        const YieldChart chart = yield_chart(lots);
        ASSERT_EQ(chart.baseline.state, BaselineState::limits);
        sigmaZ += chart.sigmaZ;
        std::vector<bool> flagged(40);
        for (const RuleBreak &b : chart.breaks) flagged[b.lot] = true;
        for (size_t i = 20; i < 30; ++i) {
            laneyFlags += flagged[i];
            // The plain p chart: the binomial sigma of the same centre line.
            const double binomial = std::sqrt(chart.yield * (1 - chart.yield) / 1000);
            pFlags += std::abs(lots[i].yield() - chart.yield) > 3 * binomial;
        }
        judged += 10;
        caught += std::any_of(flagged.begin() + 30, flagged.begin() + 34, [](bool f) { return f; });
    }
    const auto share = [&](size_t k) {
        return static_cast<double>(k) / static_cast<double>(judged);
    };
    EXPECT_NEAR(sigmaZ / kHistories, 1.79, 0.15);  // sqrt(0.8^2 + 0.54^2) / 0.54
    EXPECT_LT(share(laneyFlags), 0.03);
    EXPECT_GT(share(pFlags), 0.05);
    EXPECT_GE(caught, kHistories * 85 / 100);
    std::printf(
        "yield: share of stable lots flagged: p' %.4f, plain p %.4f; drop caught within 4 "
        "lots in %zu of %d\n",
        share(laneyFlags), share(pFlags), caught, kHistories);
}

// Every lot parameter by its block's limit test: by default the AF
// parameters chart only accepted blocks (their limit failure is a
// consistency test), every other parameter every value read; the two
// options chart the same for all.
TEST(LotTrend, EachParameterChartsTheValuesItsBlocksLimitTestCallsFor) {
    for (LotParameter p = 0; p < kLotParameterCount; ++p) {
        const bool af = kLotParameters[p].block == BatchColumn::AfStatus;
        EXPECT_EQ(stored_source(ValueSource::measurements, p),
                  af ? ValueSource::accepted : ValueSource::acceptedOrLimitFailure)
            << kLotParameters[p].name;
        for (const ValueSource v : {ValueSource::accepted, ValueSource::acceptedOrLimitFailure})
            EXPECT_EQ(stored_source(v, p), v) << kLotParameters[p].name;
    }
}

// A lot's figures as the history stores them, of the values given.
struct Figures {
    uint64_t n = 0;
    double mean = 0, m2 = 0, min = 0, max = 0, lowMargin = 0, highMargin = 0;
    void add(double x, const LotWindow &window = {}) {
        min = n ? std::min(min, x) : x;
        max = n ? std::max(max, x) : x;
        ++n;
        const double d = x - mean;
        mean += d / static_cast<double>(n);
        m2 += d * (x - mean);
        lowMargin += x - window.low;
        highMargin += window.high - x;
    }
    StoredFigures stored(bool window = false) const {
        StoredFigures f{n, mean, std::sqrt(m2 / static_cast<double>(n - 1)), min, max, {}};
        if (window) f.cpk = std::min(lowMargin, highMargin) / static_cast<double>(n) / (3 * f.sd);
        return f;
    }
};

// Of the lots after the baseline, the share the S chart flags.
double s_flag_share(const std::vector<TrendChart> &charts) {
    size_t flagged = 0, lots = 0;
    for (const TrendChart &c : charts) {
        std::vector<bool> s(c.points.size());
        for (const RuleBreak &b : c.breaks) s[b.lot] = s[b.lot] || b.chart == ChartKind::s;
        for (size_t i = 20; i < s.size(); ++i, ++lots) flagged += s[i];
    }
    return static_cast<double>(flagged) / static_cast<double>(lots);
}

// A stable line of 40 lots of 200-2000 modules, infinity at 250 with a
// process sd of 12 (lot-to-lot 3) and a stroke of 400, where 0.3% of the
// images have their two AF codes stored swapped, so the plug-in fails their
// block on its consistency test. Read as an infinity position, a swapped
// image's code is its macro position, 400 codes off: charted, it more than
// doubles the spread and the S chart flags lot after lot, as the number of
// swaps varies. By default those values are left out and counted.
TEST(GeneratedHistory, SwappedAfCodesAreLeftOutAndTheSChartStaysQuiet) {
    constexpr LotParameter kInf = lot_parameter("infPos");
    std::mt19937_64 random(3);
    std::uniform_int_distribution<uint64_t> size(200, 2000);
    std::normal_distribution<double> unit(0, 1);
    std::bernoulli_distribution swapped(0.003);
    std::vector<TrendChart> measured, everyRead;
    uint64_t swaps = 0;
    for (int h = 0; h < 10; ++h) {
        std::vector<TrendPoint> measurements, all;
        for (size_t i = 0; i < 40; ++i) {
            const double lotMean = 250 + 3 * unit(random);
            Figures every, accepted;
            for (uint64_t k = size(random); k > 0; --k) {
                const double inf = lotMean + 12 * unit(random),
                             macro = inf + 400 + 10 * unit(random);
                const bool swap = swapped(random);
                every.add(swap ? macro : inf);
                if (!swap) accepted.add(inf);
                swaps += swap;
            }
            for (const ValueSource v :
                 {ValueSource::measurements, ValueSource::acceptedOrLimitFailure}) {
                (v == ValueSource::measurements ? measurements : all)
                    .push_back(trend_point({}, "dw", kInf, every.stored(), accepted.stored(), v));
            }
        }
        name_lots(measurements);
        name_lots(all);
        measured.push_back(trend_chart(kInf, measurements));
        TrendSettings withEverything;
        withEverything.values = ValueSource::acceptedOrLimitFailure;
        everyRead.push_back(trend_chart(kInf, all, withEverything));
    }
    EXPECT_LT(s_flag_share(measured), 0.02);
    EXPECT_NEAR(measured[0].sigmaWithin, 12, 0.5);
    EXPECT_GT(s_flag_share(everyRead), 0.3);
    EXPECT_GT(everyRead[0].sigmaWithin, 20);
    std::printf(
        "infPos S chart, share of stable lots flagged: measurements %.4f, every value "
        "read %.4f; sigma within %.1f against %.1f\n",
        s_flag_share(measured), s_flag_share(everyRead), measured[0].sigmaWithin,
        everyRead[0].sigmaWithin);

    const TrendVerdict verdict = trend_verdict({measured[0]}, std::nullopt);
    ASSERT_EQ(verdict.limitFailures.size(), 1u);
    const uint64_t left = verdict.limitFailures[0].readings;
    EXPECT_GT(left, 0u);
    EXPECT_NE(values_line(verdict).find("Left out: AF readings with infinity not below macro: " +
                                        std::to_string(left) + ", in "),
              std::string::npos)
        << values_line(verdict);
    EXPECT_NE(trend_text(measured[0]).find("limit failures left out"), std::string::npos);
    EXPECT_GT(swaps, 0u);
}

// An OTP line whose white balance fails its limits in a fifth of its
// images: unit R/G 0.5 with a process sd of 0.010, a window of golden
// +- 0.0128. Those units are out of tolerance, and still the process's: the
// lot's spread and Cpk stay the line's (about 0.43), where the accepted
// values alone would show a spread cut to the window.
TEST(GeneratedHistory, WhiteBalanceLimitFailuresStayInTheSpreadAndTheCpk) {
    std::mt19937_64 random(4);
    std::uniform_int_distribution<uint64_t> size(200, 2000);
    std::normal_distribution<double> unit(0, 1);
    const LotWindow window{0.5 - 0.0128, 0.5 + 0.0128};
    std::vector<TrendPoint> measurements, accepted;
    uint64_t failures = 0, images = 0;
    for (size_t i = 0; i < 40; ++i) {
        const double lotMean = 0.5 + 0.0015 * unit(random);
        Figures every, inside;
        for (uint64_t k = size(random); k > 0; --k, ++images) {
            const double x = lotMean + 0.010 * unit(random);
            every.add(x, window);
            if (x >= window.low && x <= window.high) {
                inside.add(x, window);
            } else {
                ++failures;
            }
        }
        measurements.push_back(trend_point({}, "otp", kRG, every.stored(true), inside.stored(true),
                                           ValueSource::measurements));
        accepted.push_back(trend_point({}, "otp", kRG, every.stored(true), inside.stored(true),
                                       ValueSource::accepted));
        EXPECT_EQ(measurements.back().n, every.n);
        EXPECT_EQ(measurements.back().cpk, every.stored(true).cpk);
        EXPECT_EQ(accepted.back().cpk, every.stored(true).cpk);  // never of values cut
    }
    EXPECT_NEAR(static_cast<double>(failures) / static_cast<double>(images), 0.2, 0.01);
    name_lots(measurements);
    name_lots(accepted);
    const TrendChart chart = trend_chart(kRG, measurements);
    TrendSettings acceptedOnly;
    acceptedOnly.values = ValueSource::accepted;
    const TrendChart cut = trend_chart(kRG, accepted, acceptedOnly);
    EXPECT_NEAR(chart.sigmaWithin, 0.010, 0.0003);
    EXPECT_LT(cut.sigmaWithin, 0.008);
    EXPECT_NEAR(*chart.points[0].cpk, 0.43, 0.06);

    const TrendVerdict verdict = trend_verdict({chart}, std::nullopt);
    ASSERT_EQ(verdict.limitFailures.size(), 1u);
    EXPECT_EQ(verdict.limitFailures[0].readings, failures);
    EXPECT_NE(values_line(verdict).find(
                  "Charted: white-balance readings off their limits: " + std::to_string(failures) +
                  ", in 40 lots (a unit out of tolerance is part of what "
                  "the process made). Left out: every value the plug-in "
                  "could not read"),
              std::string::npos)
        << values_line(verdict);
}

// The verdict counts parameters, not charts (one per plug-in), and names
// what needs attention most first.
TEST(TrendVerdict, CountsParametersAndNamesTheMostFlaggedFirst) {
    const auto with_plugin = [](std::vector<TrendPoint> points, const char *plugin) {
        for (TrendPoint &p : points) p.plugin = plugin;
        return points;
    };
    std::vector<TrendPoint> rg = after_baseline({11.6}).points;        // L21
    std::vector<TrendPoint> bg = after_baseline({11.6, 11.6}).points;  // L21, L22
    const TrendSettings settings = xbar_s();
    const std::vector<TrendChart> charts = {
        trend_chart(kRG, with_plugin(rg, "dw"), settings),
        trend_chart(kRG, with_plugin(rg, "otp"), settings), trend_chart(kBG, bg, settings),
        trend_chart(lot_parameter("dccMean"), {}, settings),
        trend_chart(lot_parameter("infPos"), {point(1, 1)}, settings)};
    const TrendVerdict v = trend_verdict(charts, std::nullopt);
    EXPECT_EQ(v.parameters, 3u);  // dccMean is held by no lot
    EXPECT_EQ(v.parametersWithLimits, 2u);
    ASSERT_EQ(v.attention.size(), 2u);
    EXPECT_EQ(v.attention[0].parameter, kBG);
    EXPECT_EQ(v.attention[0].lots, (std::vector<std::string>{"L22", "L21"}));
    EXPECT_EQ(v.attention[1].parameter, kRG);
    EXPECT_EQ(v.attention[1].breaks, 2u);  // on both plug-ins' charts
    ASSERT_EQ(v.lots.size(), 2u);
    EXPECT_EQ(v.lots[0].lot, "L21");
    EXPECT_EQ(v.lots[0].flagged, (std::vector<std::string>{"wbUnitBG", "wbUnitRG"}));
    const std::string text = verdict_text(v);
    EXPECT_EQ(text.rfind("Verdict: 2 of 2 parameters with limits need attention", 0), 0u) << text;
    EXPECT_NE(text.find("1 parameter without limits, so not judged"), std::string::npos) << text;
    EXPECT_NE(text.find("lot yield not judged"), std::string::npos) << text;

    const TrendVerdict quiet = trend_verdict({charts[4]}, std::nullopt);
    EXPECT_FALSE(quiet.anyBreak());
    EXPECT_EQ(verdict_text(quiet).find("no rule broken in the 0 parameters"), 9u)
        << verdict_text(quiet);
}

TEST(TrendOutput, TextAndJsonNameEachBreakAndLeaveMissingValuesOut) {
    std::vector<TrendPoint> points = quiet_baseline();
    points.push_back(point(11.1, kUnitSd));
    points.push_back(point(11.1, kUnitSd));
    points.push_back(point(10, 0, 1));
    name_lots(points);
    points[20].cpk = 1.25;
    const TrendChart chart = trend_chart(kRG, points, xbar_s());

    const std::string text = trend_text(std::vector<TrendChart>{chart});
    EXPECT_EQ(text.rfind("Verdict: 1 of 1 parameter with limits needs attention", 0), 0u) << text;
    EXPECT_NE(text.find("Charts: X-bar/S"), std::string::npos) << text;
    EXPECT_NE(text.find("Values: the measurements: every value read, of blocks the plug-in "
                        "accepted or that failed only a tolerance test, not of those that failed "
                        "a consistency test. Charted: white-balance readings off their limits: 0, "
                        "in 0 lots"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("wbUnitRG: baseline 20 of 20 lots, 20 used, centre 10, sigma within 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    L22  X-bar  rule 2: two of three beyond 2 sigma\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("1.25"), std::string::npos);

    const Json json = trend_json(std::vector<TrendChart>{chart});
    EXPECT_EQ(json["breaks"], 1);
    EXPECT_EQ(json["method"], "xbar-s");
    EXPECT_EQ(json["values"], "measurements");
    EXPECT_EQ(json["verdict"]["attention"][0]["parameter"], "wbUnitRG");
    const Json &c = json["charts"][0];
    EXPECT_EQ(c["parameter"], "wbUnitRG");
    EXPECT_EQ(c["breaks"][0], (Json{{"lot", "L22"},
                                    {"chart", "X-bar"},
                                    {"rule", 2},
                                    {"text", "rule 2: two of three beyond 2 sigma"}}));
    EXPECT_EQ(c["lots"][20]["cpk"], 1.25);
    EXPECT_TRUE(c["lots"][19]["cpk"].is_null());
    EXPECT_TRUE(c["lots"][22]["sd"].is_null());
    EXPECT_TRUE(c["lots"][22]["s"].is_null());
    EXPECT_DOUBLE_EQ(c["lots"][22]["meanLimits"]["upper"].get<double>(), 13);
    EXPECT_EQ(c["lots"][0]["yieldPercent"], 90.0);

    const TrendChart none = trend_chart(kRG, {});
    EXPECT_NE(trend_text(none).find("no lot holds it"), std::string::npos);
    EXPECT_EQ(trend_json(none)["baseline"]["why"],
              "no control limits: fewer than 2 baseline lots to make them from");
    EXPECT_FALSE(trend_verdict({none}, std::nullopt).anyBreak());
}

// A lot's figures are per plug-in: a chart of one plug-in's lots says which,
// one of mixed points names none.
TEST(TrendOutput, ChartNamesItsPlugin) {
    std::vector<TrendPoint> points = quiet_baseline();
    for (TrendPoint &p : points) p.plugin = "otp";
    const TrendChart otp = trend_chart(kRG, points);
    EXPECT_EQ(chart_name(otp), "wbUnitRG (otp)");
    EXPECT_EQ(trend_text(otp).rfind("wbUnitRG (otp): baseline", 0), 0u) << trend_text(otp);
    EXPECT_EQ(trend_json(otp)["plugin"], "otp");

    points[3].plugin = "dw";
    const TrendChart mixed = trend_chart(kRG, points);
    EXPECT_EQ(chart_name(mixed), "wbUnitRG");
    EXPECT_FALSE(trend_json(mixed).contains("plugin"));
}

}  // namespace
}  // namespace zubcal::history
