// Control charts over the lots of the history, as the practice for large
// rational subgroups teaches: a lot is a subgroup of hundreds or thousands
// of images, and every line's lots differ a little from each other (a new
// golden module, a re-aimed light). Limits made from the spread within a
// lot alone (the classic X-bar chart) are then far tighter than that
// ordinary lot-to-lot variation, and nearly every lot breaks them.
//
// The between/within chart (the default) therefore judges the lot means
// against their own lot-to-lot variation:
//   I chart of the lot means x_i. Centre: the mean of the baseline's lot
//     means. Their moving ranges MR_k = |x_k - x_{k-1}| over consecutive
//     baseline lots give the spread of a lot mean, sigma_MR = mean(MR) /
//     1.128 (d2 for ranges of two). That holds a lot's within-lot part
//     sigma_w^2 / n for the baseline's lot sizes, so the between-lot part is
//       sigma_b^2 = max(0, sigma_MR^2 - sigma_w^2 * mean(1 / n_j)),
//     and lot i's limits are centre +- 3 sqrt(sigma_b^2 + sigma_w^2 / n_i):
//     a lot of few images gets the wider limits its noisier mean needs.
//   S chart of the within-lot sds s_i, from the pooled sd weighted by
//     degrees of freedom, s_p^2 = sum((n_j - 1) s_j^2) / sum(n_j - 1), so a
//     retested module's lot of two weighs by its one degree of freedom, not
//     as much as a lot of 300; sigma_w = s_p / c4(sum(n_j - 1) + 1). Limits
//     per lot: c4(n_i) sigma_w +- 3 sigma_w sqrt(1 - c4(n_i)^2).
// The classic X-bar/S chart stays as a choice: centre the n-weighted grand
// mean, limits centre +- 3 sigma_w / sqrt(n_i), the same S chart.
//
// Phase I: the baseline is the first lots (kDefaultBaselineLots). Lots the
// user excludes and copies of an earlier lot (LotRecord::copyOf) give no
// limits; a baseline lot that breaks rule 1 on either
// chart is taken out and the limits made again, until none does. Every lot,
// those left out too, is then judged against the limits. The mean chart is
// judged by the Western Electric rules 1-4 (zones are thirds of a lot's own
// distance to its limit), the S chart by rule 1.
//
// Lot yield is a Laney p' chart: the binomial sigma of a lot of n images,
// sqrt(p(1 - p) / n), is far smaller than the ordinary lot-to-lot variation
// of yield at these n, so the lots' z-scores z_i = (p_i - p) / that sigma are
// charted as individuals, sigma_z = mean(MR of z) / 1.128, and lot i's
// limits are p +- 3 sigma_z sqrt(p(1 - p) / n_i), p the baseline's pooled
// yield. sigma_z = 1 is the plain p chart.
//
// A lot without the value (n = 0) is no point and is passed over by the
// runs; a lot of one image has a mean but no sd: it is on the mean chart
// and not on the S chart.
#pragma once

#include <zub_cal_host/history/history_records.h>
#include <zub_cal_host/lot/lot_limit_tests.h>
#include <zub_cal_host/lot/lot_parameters.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::history {

inline constexpr size_t kDefaultBaselineLots = 20;

// How the limits of the lot means are made.
enum class ChartMethod {
    betweenWithin,  // I chart of the lot means with moving-range limits, and S
    xbarS,          // the classic X-bar/S: within-lot sigma over sqrt(n)
};

// Which images' values make a lot's figures. A spread or a capability
// describes the process: by default its measurements are charted, the
// values of blocks the plug-in accepted and of blocks that failed only a
// tolerance test, but not of blocks that failed a consistency test, whose
// values measure nothing (kBlockLimitTests says which a block's is). A
// value the plug-in could not read (a CRC failure) has none.
enum class ValueSource {
    measurements,            // accepted, or failed only a tolerance test
    accepted,                // images whose block the plug-in accepted (OK)
    acceptedOrLimitFailure,  // every value read, a consistency failure too
};

// The figures stored for a lot that make `parameter`'s values of `values`:
// those of the accepted blocks or of every value read; of a block whose
// limit test is `test`, or of `parameter`'s block.
ValueSource stored_source(ValueSource values, LimitTestKind test);
ValueSource stored_source(ValueSource values, LotParameter parameter);

// A lot's figures of one parameter and plug-in as the history stores them.
struct StoredFigures {
    uint64_t n = 0;
    double mean = 0, sd = 0, min = 0, max = 0;
    std::optional<double> cpk;
};
// The lot's point of `values`, from its figures of every value read and of
// the accepted blocks alone (their difference is its limit failures); the
// Cpk is always of the measurements, whichever values are charted.
TrendPoint trend_point(LotRecord lot, std::string plugin, LotParameter parameter,
                       const StoredFigures &everyRead, const StoredFigures &accepted,
                       ValueSource values);

// What the charts are made of and from.
struct TrendSettings {
    ChartMethod method = ChartMethod::betweenWithin;
    ValueSource values = ValueSource::measurements;
    size_t baselineLots = kDefaultBaselineLots;
    std::vector<std::string> exclude;  // lots (by name) left out of the baseline
};

// Why a chart has no limits, or that it has them.
enum class BaselineState {
    limits,      // limits from the baseline
    tooFewLots,  // fewer than two baseline lots to make limits from
    noSpread,    // the baseline lots vary not at all: a zero-width band judges nothing
};

enum class ChartKind { mean, s, yield };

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
    size_t lot = 0;  // index into the chart's points
    ChartKind chart = ChartKind::mean;
    TrendRule rule = TrendRule::beyond3Sigma;
};

// Which baseline lots the limits come from.
struct Baseline {
    size_t wanted = kDefaultBaselineLots;
    size_t lots = 0;               // the first lots taken: min(wanted, lots)
    std::vector<size_t> excluded;  // of them, left out by name
    // Of them, left out as copies: lots whose every file an earlier lot
    // held (one lot imported again under another name), whose mean would
    // repeat that lot's and so narrow the limits.
    std::vector<size_t> copies;
    std::vector<size_t> removed;  // of them, left out for breaking rule 1
    size_t used = 0;              // of them, the lots the limits come from
    BaselineState state = BaselineState::tooFewLots;

    bool isShort() const { return lots < wanted; }
};

struct TrendChart {
    LotParameter parameter = 0;
    // The plug-in of every point's images; empty when they are of several
    // or none is known. A lot's figures are per plug-in, so a history of
    // both kinds has a chart for each.
    std::string plugin;
    ChartMethod method = ChartMethod::betweenWithin;
    ValueSource values = ValueSource::measurements;
    std::vector<TrendPoint> points;  // oldest lot first
    Baseline baseline;
    // When baseline.state == limits: the centre line of the lot means, the
    // within-lot sigma, and (between/within) the mean moving range of the
    // lot means and the between-lot sigma it leaves.
    double centre = 0, sigmaWithin = 0, movingRange = 0, sigmaBetween = 0;
    // How many sigmas of a lot's mean its limits lie from the centre line.
    double limitSigmas = 3;
    // Per lot; absent where the lot has no point on that chart or the chart
    // has no limits.
    std::vector<std::optional<ControlLimits>> mean, s;
    std::vector<RuleBreak> breaks;  // by lot, then chart, then rule
};

// Lot yield: images with every block intact over images, per lot.
struct YieldChart {
    std::vector<LotRecord> lots;  // oldest first
    Baseline baseline;
    double yield = 0;   // the baseline's pooled yield, the centre line
    double sigmaZ = 0;  // Laney's factor on the binomial sigma
    double limitSigmas = 3;
    std::vector<std::optional<ControlLimits>> limits;
    std::vector<RuleBreak> breaks;
};

// "wbUnitRG (dw)": the parameter, and the plug-in when the chart has one.
std::string chart_name(const TrendChart &chart);

// c4(n): the mean of a sample sd over sigma, for a normal sample of n >= 2.
double c4(uint64_t n);

TrendChart trend_chart(LotParameter parameter, std::vector<TrendPoint> points,
                       const TrendSettings &settings = {});
YieldChart yield_chart(std::vector<LotRecord> lots, const TrendSettings &settings = {});

// "rule 2: two of three beyond 2 sigma"
std::string_view rule_text(TrendRule rule);
// "I" (the lot means' individuals chart), "X-bar", "S", "p'"
std::string_view chart_text(ChartKind chart, ChartMethod method);
// "between/within (I chart of lot means, moving-range limits; S chart, pooled sd)"
std::string_view method_text(ChartMethod method);
// "images whose block the plug-in accepted"
std::string_view values_text(ValueSource values);
// Why there are no limits, in words; empty when there are.
std::string_view baseline_state_text(BaselineState state);

// What needs attention first, over every chart: the parameters with a
// broken rule (a parameter is one however many plug-ins chart it) and the
// lots flagged, most flagged first.
struct ParameterAttention {
    LotParameter parameter = 0;
    std::vector<std::string> lots;  // flagged, newest first
    size_t breaks = 0;
};
struct LotAttention {
    std::string lot;
    std::vector<std::string> flagged;  // the charts flagging it: parameters, "yield"
};
struct LimitFailureTally {
    const BlockLimitTest *block = nullptr;
    bool charted = false;
    // A lot's readings are the most its parameters of the block have: one
    // image failing counts once, not once per parameter.
    uint64_t readings = 0;
    size_t lots = 0;
};
struct TrendVerdict {
    size_t parameters = 0;                      // charted: held by some lot
    size_t parametersWithLimits = 0;            // of them, with limits on some chart
    size_t breaks = 0;                          // every rule break, the yield's too
    std::vector<ParameterAttention> attention;  // most lots flagged first
    size_t yieldLotsFlagged = 0;
    bool yieldJudged = false;  // the yield chart has limits
    // Per block that can fail its limits and is charted (kBlockLimitTests
    // order): its readings that failed only their limits, charted or left
    // out, and the lots they are in.
    ValueSource values = ValueSource::measurements;
    std::vector<LimitFailureTally> limitFailures;
    std::vector<LotAttention> lots;  // most charts flagging it first, then newest

    bool anyBreak() const { return breaks > 0; }
};
TrendVerdict trend_verdict(const std::vector<TrendChart> &charts,
                           const std::optional<YieldChart> &yield);

}  // namespace zubcal::history
