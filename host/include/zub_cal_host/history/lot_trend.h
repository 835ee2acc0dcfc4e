// Control charts over a parameter's lots: an X-bar chart of the lot means
// and an S chart of the lot standard deviations, their limits taken from a
// baseline of the first lots, and every lot that breaks the Western
// Electric rules.
//
// Each lot is one subgroup of n images. The process sigma is estimated from
// the baseline as the mean of s_i / c4(n_i) over its lots with n >= 2 (s /
// c4 is unbiased for every n, so lots of different sizes weigh alike); the
// centre line is the baseline's grand mean, each lot weighed by its n. The
// limits are per lot, from that lot's own n, so that a small lot gets the
// wider limits it should:
//   X-bar  centre +- 3 sigma / sqrt(n)           (A3(n) * c4(n) * sigma)
//   S      c4(n) sigma +- 3 sigma sqrt(1 - c4^2)  (B3(n), B4(n) times c4(n) sigma)
// With every lot of one size these are the textbook X-bar/S limits with
// s-bar = c4(n) sigma. The zones of rules 2 and 3 are thirds of a lot's own
// distance from the centre line to its limit.
//
// A lot without the value (n = 0) is no point and is passed over by the
// runs; a lot of one image has a mean but no sd: it is on the X-bar chart
// and not on the S chart.
#pragma once

#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zubcal::history {

inline constexpr size_t kDefaultBaselineLots = 20;

// Why a chart has no limits, or that it has them.
enum class BaselineState {
    limits,      // limits from the baseline
    tooFewLots,  // fewer than two baseline lots with an sd
    noSpread,    // the baseline lots' sd are all zero: a zero-width band judges nothing
};

enum class ChartKind { xbar, s };

// The Western Electric rules, by their numbers.
enum class TrendRule {
    beyond3Sigma = 1,       // one point beyond a control limit
    twoOfThreeBeyond2 = 2,  // two of three in a row beyond 2 sigma, one side
    fourOfFiveBeyond1 = 3,  // four of five in a row beyond 1 sigma, one side
    eightOnOneSide = 4,     // eight in a row on one side of the centre line
};

struct ControlLimits {
    double lower = 0, centre = 0, upper = 0;
};

// A lot that breaks a rule: flagged at the point that completes the
// pattern (the second of the two, the fourth of the four, the eighth and
// every later one of a run), and only when that point is itself in the
// zone.
struct RuleBreak {
    size_t lot = 0;  // index into TrendChart::points
    ChartKind chart = ChartKind::xbar;
    TrendRule rule = TrendRule::beyond3Sigma;
};

struct TrendChart {
    LotParameter parameter = 0;
    // The plug-in of every point's images; empty when they are of several
    // or none is known. A lot's figures are per plug-in, so a history of
    // both kinds has a chart for each.
    std::string plugin;
    std::vector<TrendPoint> points;  // oldest lot first
    size_t baselineWanted = kDefaultBaselineLots;
    size_t baselineLots = 0;  // the first lots taken: min(wanted, lots)
    size_t baselineUsed = 0;  // of them, lots with an sd (n >= 2)
    BaselineState state = BaselineState::tooFewLots;
    double centre = 0, sigma = 0;  // when state == limits
    // Per lot; absent where the lot has no point on that chart or the chart
    // has no limits.
    std::vector<std::optional<ControlLimits>> xbar, s;
    std::vector<RuleBreak> breaks;  // by lot, then chart, then rule

    bool baselineShort() const { return baselineLots < baselineWanted; }
};

// "wbUnitRG (dw)": the parameter, and the plug-in when the chart has one.
std::string chart_name(const TrendChart &chart);

// c4(n): the mean of a sample sd over sigma, for a normal sample of n >= 2.
double c4(uint64_t n);

TrendChart trend_chart(LotParameter parameter, std::vector<TrendPoint> points,
                       size_t baselineLots = kDefaultBaselineLots);

// "rule 2: two of three beyond 2 sigma"
std::string_view rule_text(TrendRule rule);
// "X-bar", "S"
std::string_view chart_text(ChartKind chart);
// Why there are no limits, in words; empty when there are.
std::string_view baseline_state_text(BaselineState state);

// Whether any chart has a lot that breaks a rule: the command's exit code.
bool any_rule_break(const std::vector<TrendChart> &charts);

}  // namespace zubcal::history
