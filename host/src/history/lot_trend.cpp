/*
 * Turns stored lot figures into control charts: limits from a baseline of early lots, then the
 * lots that break the run rules, then a verdict over all the charts. A parameter chart and the
 * yield chart take the same path: take_baseline picks candidate lots, phase_one makes limits and
 * drops lots beyond them until none is, and western_electric judges the lots as distances scaled
 * so that a limit lies at 3. Points are held in the order given, and indices into that order tie
 * baseline, limits and rule breaks together. trend_point comes before this path, choosing which
 * stored figures a point shows, and trend_verdict after it, reading the finished charts.
 */
#include <zub_cal_host/history/lot_trend.h>

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace zubcal::history {
namespace {

// d2 for moving ranges of two: mean(|x_k - x_{k-1}|) = 1.128 sigma.
constexpr double kD2 = 1.128;

// How far a lot's limits lie from the centre line, in sigmas of its mean,
// when that sigma is the moving range's of `lots` baseline lots: the
// 0.135% tail of Student's t with the moving range's degrees of freedom
// (0.62 per range), times sqrt(1 + 1 / lots) for the centre line's own
// error. A sigma from 20 lots is uncertain enough that plain 3 sigma
// limits flag a stable lot five times as often as they promise; these
// flag it as often as 3 sigma limits of a known sigma would.
double limit_sigmas(size_t lots) {
    // Needs at least 2 lots, which both callers check first: 1 lot would leave the t distribution
    // no degrees of freedom, and 0 would wrap around. For 20 lots there are 19 ranges and 0.62 *
    // 19 = 11.78 degrees of freedom.
    const double ranges = static_cast<double>(lots - 1);
    const boost::math::students_t t(0.62 * ranges);
    return boost::math::quantile(boost::math::complement(t, 0.00135)) *
           std::sqrt(1 + 1 / static_cast<double>(lots));
}

// One image is enough for a lot's mean, but its sd needs two, so a lot of one image can stand on
// the mean chart and be missing from the S chart.
bool on_mean(const TrendPoint &p) { return p.n >= 1 && std::isfinite(p.mean); }
bool on_s(const TrendPoint &p) { return p.n >= 2 && std::isfinite(p.sd); }

// The rules over one chart's points, as distances from the centre line in
// units of each point's own sigma; points of no value are left out first,
// so that a lot without the parameter neither breaks nor extends a run.
void western_electric(ChartKind chart, const std::vector<size_t> &lots,
                      const std::vector<double> &z, std::vector<RuleBreak> &out) {
    // Counts the points of a window, both ends included, that lie strictly beyond the zone on the
    // given side; multiplying by side lets one comparison serve above and below the centre line.
    const auto beyond = [&](size_t from, size_t to, double zone, int side) {
        size_t count = 0;
        for (size_t j = from; j <= to; ++j) count += side * z[j] > zone;
        return count;
    };
    for (size_t i = 0; i < z.size(); ++i) {
        if (std::abs(z[i]) > 3) out.push_back({lots[i], chart, TrendRule::beyond3Sigma});
        // A point exactly on the centre line has no side: it starts no pattern, and it ends a run
        // of eight because 0 > 0 is false.
        const int side = z[i] > 0 ? 1 : z[i] < 0 ? -1 : 0;
        if (side == 0) continue;
        // Windows that would reach before the first point hold the points
        // there are: two beyond 2 sigma as the first two lots count.
        const size_t from3 = i >= 2 ? i - 2 : 0, from5 = i >= 4 ? i - 4 : 0;
        // The point itself must be beyond the zone, so a break is put on a lot that takes part in
        // it, not on a quiet one after it. With z of 2.5, 0, 2.1 the third lot is flagged; with
        // 2.5, 2.1, 0 the second is, and the third is not.
        if (side * z[i] > 2 && beyond(from3, i, 2, side) >= 2)
            out.push_back({lots[i], chart, TrendRule::twoOfThreeBeyond2});
        // With z of 1.2, 1.3, 0.5, 1.1, 1.4 the fifth point is flagged: four of the five lie
        // beyond 1, and it is one of them.
        if (side * z[i] > 1 && beyond(from5, i, 1, side) >= 4)
            out.push_back({lots[i], chart, TrendRule::fourOfFiveBeyond1});
        // The test of i comes first because i - 7 is unsigned and would wrap for the first seven
        // points. A run of nine flags its eighth lot and its ninth.
        if (i >= 7 && beyond(i - 7, i, 0, side) == 8)
            out.push_back({lots[i], chart, TrendRule::eightOnOneSide});
    }
}

// The baseline's first lots, those excluded by name and the copies of an
// earlier lot apart; returns the lots the limits may come from.
std::vector<size_t> take_baseline(Baseline &b, size_t count,
                                  const std::function<const LotRecord &(size_t)> &lot,
                                  const TrendSettings &settings) {
    b.wanted = settings.baselineLots;
    // Lots left out below are not made up for by later ones: with 20 wanted and 2 excluded, the
    // limits come from 18 at most.
    b.lots = std::min(settings.baselineLots, count);
    std::vector<size_t> candidates;
    for (size_t i = 0; i < b.lots; ++i) {
        const LotRecord &l = lot(i);
        // The name is tested before the copy mark, so a copy that is also excluded by name is
        // listed as excluded only.
        if (std::ranges::find(settings.exclude, l.name) != settings.exclude.end()) {
            b.excluded.push_back(i);
        } else if (!l.copyOf.empty()) {
            b.copies.push_back(i);
        } else {
            candidates.push_back(i);
        }
    }
    return candidates;
}

// Phase I: limits from the candidates, again without those beyond them,
// until none is. `make` makes the limits from the lots given and says
// whether there are any; `beyond` says whether a lot breaks rule 1.
void phase_one(Baseline &b, const std::vector<size_t> &candidates,
               const std::function<BaselineState(const std::vector<size_t> &)> &make,
               const std::function<bool(size_t)> &beyond) {
    // Ends because each further round removes at least one more candidate, and a round with no lot
    // left to remove returns. A lot once removed stays out, even if the later limits would have
    // held it.
    for (;;) {
        std::vector<size_t> used;
        for (const size_t i : candidates) {
            if (!std::ranges::binary_search(b.removed, i)) used.push_back(i);
        }
        // make must store its limits where beyond reads them, since beyond judges this round's
        // lots by this round's limits.
        b.state = make(used);
        if (b.state != BaselineState::limits) return;
        std::vector<size_t> out;
        for (const size_t i : used) {
            if (beyond(i)) out.push_back(i);
        }
        if (out.empty()) return;
        b.removed.insert(b.removed.end(), out.begin(), out.end());
        // Sorted again because the binary search at the top of the next round relies on it.
        std::ranges::sort(b.removed);
    }
}

// The mean moving range of consecutive values.
double mean_moving_range(const std::vector<double> &x) {
    // The values 10, 12, 11 give (2 + 1) / 2 = 1.5. Lots left out are gone before this, so the
    // lots on either side of one count as neighbours. Fewer than two values give 0.
    double sum = 0;
    for (size_t k = 1; k < x.size(); ++k) sum += std::abs(x[k] - x[k - 1]);
    return x.size() >= 2 ? sum / static_cast<double>(x.size() - 1) : 0;
}

// The limits of a parameter's charts from the lots `used`.
BaselineState make_limits(TrendChart &c, const std::vector<size_t> &used) {
    // Runs once per round of phase_one and overwrites what the round before left in the chart.
    std::vector<size_t> withMean;
    double df = 0, squares = 0;
    for (const size_t i : used) {
        const TrendPoint &p = c.points[i];
        if (on_mean(p)) withMean.push_back(i);
        if (on_s(p)) {
            // Sds are pooled as variances weighted by n - 1, so a large lot counts for more.
            df += static_cast<double>(p.n - 1);
            squares += static_cast<double>(p.n - 1) * p.sd * p.sd;
        }
    }
    c.baseline.used = withMean.size();
    // Cleared before the early returns below, so a round that finds no limits does not leave those
    // of the round before.
    std::ranges::fill(c.mean, std::nullopt);
    std::ranges::fill(c.s, std::nullopt);
    // The pooled sd has the bias of a single sample of df + 1 values, which c4 takes out. Lots of
    // 5 images with sd 1 and 3 images with sd 2 give df = 6, squares = 4 + 8 = 12, and sqrt(2) /
    // c4(7) = about 1.47. With no lot of two images it is 0.
    c.sigmaWithin = df > 0 ? std::sqrt(squares / df) / c4(static_cast<uint64_t>(df) + 1) : 0;

    // The sigma of lot i's mean.
    std::function<double(const TrendPoint &)> sigmaOfMean;
    if (c.method == ChartMethod::betweenWithin) {
        if (withMean.size() < 2) return BaselineState::tooFewLots;
        std::vector<double> means;
        double inverseN = 0;
        for (const size_t i : withMean) {
            means.push_back(c.points[i].mean);
            // The mean of 1 / n, not 1 over the mean n, since the within-lot part of a mean's
            // variance is sigma squared over that lot's own n.
            inverseN += 1 / static_cast<double>(c.points[i].n);
        }
        inverseN /= static_cast<double>(withMean.size());
        double sum = 0;
        for (const double m : means) sum += m;
        // Each lot counts the same here, whatever its number of images, as it does in the moving
        // range.
        c.centre = sum / static_cast<double>(means.size());
        c.movingRange = mean_moving_range(means);
        const double sigmaMR = c.movingRange / kD2;
        const double within2 = c.sigmaWithin * c.sigmaWithin;
        // The moving range holds both kinds of spread, so the within-lot part is taken off. With
        // sigmaMR = 1, sigmaWithin = 2 and lots of 8 images, 1 - 4 / 8 = 0.5 leaves a sigmaBetween
        // of 0.71. The difference can be negative when lots vary less than their images suggest;
        // it is then taken as 0 to keep the root real.
        c.sigmaBetween = std::sqrt(std::max(0.0, sigmaMR * sigmaMR - within2 * inverseN));
        if (c.sigmaBetween == 0 && c.sigmaWithin == 0) return BaselineState::noSpread;
        c.limitSigmas = limit_sigmas(withMean.size());
        // within2 is captured by value because the function is called after this block has ended.
        // In the example above, a lot of 8 images has a sigma of 1 and a lot of 2 images has
        // sqrt(0.5 + 4 / 2) = 1.58, hence wider limits.
        sigmaOfMean = [&c, within2](const TrendPoint &p) {
            return std::sqrt(c.sigmaBetween * c.sigmaBetween + within2 / static_cast<double>(p.n));
        };
    } else {
        size_t withSd = 0;
        double weighed = 0, images = 0;
        for (const size_t i : withMean) {
            const TrendPoint &p = c.points[i];
            withSd += on_s(p);
            weighed += static_cast<double>(p.n) * p.mean;
            images += static_cast<double>(p.n);
        }
        // Two lots with an sd are asked for, although lots of one image still count towards the
        // centre line.
        if (withSd < 2) return BaselineState::tooFewLots;
        if (c.sigmaWithin == 0) return BaselineState::noSpread;
        // Weighted by images, so this is the mean of all the baseline images, unlike the plain
        // mean of lot means in the other method.
        c.centre = weighed / images;
        c.movingRange = c.sigmaBetween = 0;
        c.limitSigmas = 3;
        sigmaOfMean = [&c](const TrendPoint &p) {
            return c.sigmaWithin / std::sqrt(static_cast<double>(p.n));
        };
    }
    // Limits are set for every point with a value, not just the baseline's, so later lots,
    // excluded ones and copies are judged too.
    for (size_t i = 0; i < c.points.size(); ++i) {
        const TrendPoint &p = c.points[i];
        if (on_mean(p)) {
            const double spread = c.limitSigmas * sigmaOfMean(p);
            c.mean[i] = ControlLimits{c.centre - spread, c.centre, c.centre + spread};
        }
        // sigmaWithin can be 0 while the lot means still vary; the mean chart then has limits and
        // the S chart has none.
        if (on_s(p) && c.sigmaWithin > 0) {
            const double k = c4(p.n), centre = k * c.sigmaWithin;
            const double spread = 3 * c.sigmaWithin * std::sqrt(1 - k * k);
            // For small n the lower limit would be negative, which no sd can be. With n = 2, c4 is
            // about 0.80 and the spread about 1.81 sigma, so the lower limit becomes 0.
            c.s[i] = ControlLimits{std::max(0.0, centre - spread), centre, centre + spread};
        }
    }
    return BaselineState::limits;
}

// A value exactly on a limit is inside, and a point without limits is never outside.
bool outside(const std::optional<ControlLimits> &limits, double x) {
    return limits && (x > limits->upper || x < limits->lower);
}

void sort_breaks(std::vector<RuleBreak> &breaks) {
    // Stable, so that breaks of one lot on one chart keep the order the rules were tested in.
    std::ranges::stable_sort(breaks, [](const RuleBreak &a, const RuleBreak &b) {
        return a.lot != b.lot ? a.lot < b.lot : a.chart < b.chart;
    });
}

// Has no meaningful value for a lot of no images; such a lot gets no limits, so outside() passes
// it over whatever this returns.
double yield_of(const LotRecord &lot) {
    return static_cast<double>(lot.passed) / static_cast<double>(lot.images);
}

}  // namespace

// The expected sd of n normal values, as a share of the true sigma: c4(2) is about 0.80, and it
// nears 1 as n grows. n must be at least 2. Going through lgamma keeps large lots from overflowing
// the gamma function.
double c4(uint64_t n) {
    const double m = static_cast<double>(n);
    return std::sqrt(2 / (m - 1)) * std::exp(std::lgamma(m / 2) - std::lgamma((m - 1) / 2));
}

std::string chart_name(const TrendChart &chart) {
    std::string name(kLotParameters[chart.parameter].name);
    if (!chart.plugin.empty()) name += " (" + chart.plugin + ")";
    return name;
}

// The order of the points matters: the baseline is the first of them, moving ranges pair
// neighbours, and the run rules read them in sequence.
TrendChart trend_chart(LotParameter parameter, std::vector<TrendPoint> points,
                       const TrendSettings &settings) {
    TrendChart c;
    c.parameter = parameter;
    c.method = settings.method;
    c.values = settings.values;
    c.points = std::move(points);
    if (!c.points.empty()) c.plugin = c.points.front().plugin;
    // The chart carries a plug-in's name only if all its points share it; one that mixes plug-ins
    // has an empty name, and chart_name then adds none.
    for (const TrendPoint &p : c.points) {
        if (p.plugin != c.plugin) c.plugin.clear();
    }
    // Sized before phase_one, because make_limits fills and indexes these by point.
    c.mean.resize(c.points.size());
    c.s.resize(c.points.size());

    const auto candidates = take_baseline(
        c.baseline, c.points.size(), [&](size_t i) -> const LotRecord & { return c.points[i].lot; },
        settings);
    phase_one(
        c.baseline, candidates,
        [&](const std::vector<size_t> &used) { return make_limits(c, used); },
        [&](size_t i) {
            // A lot beyond its limits on either chart is dropped from both, as its mean and its sd
            // feed the same limits.
            return outside(c.mean[i], c.points[i].mean) || outside(c.s[i], c.points[i].sd);
        });
    if (c.baseline.state != BaselineState::limits) {
        std::ranges::fill(c.mean, std::nullopt);
        std::ranges::fill(c.s, std::nullopt);
        return c;
    }

    std::vector<size_t> lots;
    std::vector<double> z;
    for (size_t i = 0; i < c.points.size(); ++i) {
        if (!c.mean[i]) continue;
        lots.push_back(i);
        // Scaled so that the limit itself is at 3, whatever limitSigmas is; the rules' zones at 1
        // and 2 are then thirds of the way to it. With a centre of 10 and an upper limit of 14, a
        // mean of 15 has z = 3 * 5 / 4 = 3.75. The divisor is above 0, since make_limits gives up
        // when there is no spread.
        z.push_back(3 * (c.points[i].mean - c.centre) / (c.mean[i]->upper - c.centre));
    }
    western_electric(ChartKind::mean, lots, z, c.breaks);
    for (size_t i = 0; i < c.points.size(); ++i) {
        // The S chart is judged by its limits alone; the run rules are not applied to it.
        if (outside(c.s[i], c.points[i].sd)) {
            c.breaks.push_back({i, ChartKind::s, TrendRule::beyond3Sigma});
        }
    }
    sort_breaks(c.breaks);
    return c;
}

// Scales the binomial limits by how much the lots' yields really vary, so that large lots, whose
// binomial sigma is tiny, are not flagged for ordinary variation between lots.
YieldChart yield_chart(std::vector<LotRecord> lots, const TrendSettings &settings) {
    YieldChart c;
    c.lots = std::move(lots);
    c.limits.resize(c.lots.size());
    // A lot's z-score against the binomial sigma of the yield p.
    const auto binomial = [&](size_t i, double p) {
        // For p = 0.9 and 100 images this is sqrt(0.09 / 100) = 0.03.
        return std::sqrt(p * (1 - p) / static_cast<double>(c.lots[i].images));
    };
    const auto candidates = take_baseline(
        c.baseline, c.lots.size(), [&](size_t i) -> const LotRecord & { return c.lots[i]; },
        settings);
    const auto make = [&](const std::vector<size_t> &used) {
        std::vector<size_t> withImages;
        double passed = 0, images = 0;
        for (const size_t i : used) {
            if (c.lots[i].images == 0) continue;
            withImages.push_back(i);
            passed += static_cast<double>(c.lots[i].passed);
            images += static_cast<double>(c.lots[i].images);
        }
        c.baseline.used = withImages.size();
        std::ranges::fill(c.limits, std::nullopt);
        if (withImages.size() < 2) return BaselineState::tooFewLots;
        // Total passed over total images, so large lots weigh more than in a mean of yields.
        c.yield = passed / images;
        // At a yield of 0 or 1 the binomial sigma is 0, and the z-scores below would divide by it.
        if (c.yield <= 0 || c.yield >= 1) return BaselineState::noSpread;
        std::vector<double> z;
        for (const size_t i : withImages)
            z.push_back((yield_of(c.lots[i]) - c.yield) / binomial(i, c.yield));
        // About 1 when the lots differ only by binomial chance, more when the yield itself moves
        // from lot to lot.
        c.sigmaZ = mean_moving_range(z) / kD2;
        if (c.sigmaZ == 0) return BaselineState::noSpread;
        c.limitSigmas = limit_sigmas(withImages.size());
        for (size_t i = 0; i < c.lots.size(); ++i) {
            if (c.lots[i].images == 0) continue;
            // With a yield of 0.9, 100 images, sigmaZ = 1.5 and limitSigmas = 4, the spread is 4 *
            // 1.5 * 0.03 = 0.18 and the limits are 0.72 and 1.08.
            const double spread = c.limitSigmas * c.sigmaZ * binomial(i, c.yield);
            c.limits[i] = ControlLimits{c.yield - spread, c.yield, c.yield + spread};
        }
        return BaselineState::limits;
    };
    phase_one(c.baseline, candidates, make,
              [&](size_t i) { return outside(c.limits[i], yield_of(c.lots[i])); });
    if (c.baseline.state != BaselineState::limits) {
        std::ranges::fill(c.limits, std::nullopt);
        return c;
    }
    std::vector<size_t> judged;
    std::vector<double> z;
    for (size_t i = 0; i < c.lots.size(); ++i) {
        if (!c.limits[i]) continue;
        judged.push_back(i);
        // The same scale as in trend_chart: a yield on its limit gets 3, so rule 1 agrees with the
        // limits.
        z.push_back(3 * (yield_of(c.lots[i]) - c.yield) /
                    (c.limitSigmas * c.sigmaZ * binomial(i, c.yield)));
    }
    western_electric(ChartKind::yield, judged, z, c.breaks);
    sort_breaks(c.breaks);
    // Shown as a share: limits beyond 0 or 1 say nothing more.
    for (auto &l : c.limits) {
        // Done after the judging, which works with the full spread; limits of 0.72 and 1.08 are
        // shown as 0.72 and 1.
        if (l) l = ControlLimits{std::max(0.0, l->lower), l->centre, std::min(1.0, l->upper)};
    }
    return c;
}

std::string_view rule_text(TrendRule rule) {
    switch (rule) {
        case TrendRule::beyond3Sigma:
            return "rule 1: beyond 3 sigma";
        case TrendRule::twoOfThreeBeyond2:
            return "rule 2: two of three beyond 2 sigma";
        case TrendRule::fourOfFiveBeyond1:
            return "rule 3: four of five beyond 1 sigma";
        case TrendRule::eightOnOneSide:
            return "rule 4: eight in a row on one side";
    }
    return {};
}

std::string_view chart_text(ChartKind chart, ChartMethod method) {
    switch (chart) {
        case ChartKind::mean:
            switch (method) {
                case ChartMethod::betweenWithin:
                    return "I";
                case ChartMethod::xbarS:
                    return "X-bar";
            }
            return {};
        case ChartKind::s:
            return "S";
        case ChartKind::yield:
            return "p'";
    }
    return {};
}

std::string_view method_text(ChartMethod method) {
    switch (method) {
        case ChartMethod::betweenWithin:
            return "between/within (I chart of the lot means with moving-range limits, widened "
                   "for a lot of few images by its within-lot part and for the few lots they "
                   "come from; S chart from the pooled sd)";
        case ChartMethod::xbarS:
            return "X-bar/S (within-lot sigma from the pooled sd over sqrt(n); S chart)";
    }
    return {};
}

std::string_view values_text(ValueSource values) {
    switch (values) {
        case ValueSource::measurements:
            return "the measurements: every value read, of blocks the plug-in accepted or that "
                   "failed only a tolerance test, not of those that failed a consistency test";
        case ValueSource::accepted:
            return "only images whose block the plug-in accepted";
        case ValueSource::acceptedOrLimitFailure:
            return "every value read: images whose block the plug-in accepted or that failed "
                   "only their limits, a consistency test too";
    }
    return {};
}

// Resolves a choice of values to one of the two sets that are stored. Measurements are no set of
// their own: a block with a consistency test uses the accepted values, since failing it means the
// reading is not to be relied on, and the other blocks use the set that keeps limit failures.
ValueSource stored_source(ValueSource values, LimitTestKind test) {
    switch (values) {
        case ValueSource::measurements:
            switch (test) {
                case LimitTestKind::none:
                case LimitTestKind::tolerance:
                    return ValueSource::acceptedOrLimitFailure;
                case LimitTestKind::consistency:
                    return ValueSource::accepted;
            }
            return ValueSource::accepted;
        case ValueSource::accepted:
        case ValueSource::acceptedOrLimitFailure:
            return values;
    }
    return values;
}

ValueSource stored_source(ValueSource values, LotParameter parameter) {
    return stored_source(values, block_limit_test(parameter).test);
}

TrendPoint trend_point(LotRecord lot, std::string plugin, LotParameter parameter,
                       const StoredFigures &everyRead, const StoredFigures &accepted,
                       ValueSource values) {
    TrendPoint p;
    p.lot = std::move(lot);
    p.plugin = std::move(plugin);
    // The counts are unsigned, so the comparison keeps a smaller everyRead.n from wrapping into a
    // huge number. 50 values read and 47 accepted give 3 failures.
    p.limitFailures = everyRead.n > accepted.n ? everyRead.n - accepted.n : 0;
    const auto of = [&](ValueSource v) -> const StoredFigures & {
        return stored_source(v, parameter) == ValueSource::accepted ? accepted : everyRead;
    };
    const StoredFigures &charted = of(values);
    p.n = charted.n;
    // A lot without values keeps the point's defaults and n = 0, by which on_mean and on_s leave
    // it out.
    if (p.n > 0) {
        p.mean = charted.mean;
        p.sd = charted.sd;
        p.min = charted.min;
        p.max = charted.max;
    }
    // The Cpk is that of the measurements whichever values are charted, so switching the charted
    // values does not change it.
    p.cpk = of(ValueSource::measurements).cpk;
    return p;
}

std::string_view baseline_state_text(BaselineState state) {
    switch (state) {
        case BaselineState::limits:
            return "";
        case BaselineState::tooFewLots:
            return "no control limits: fewer than 2 baseline lots to make them from";
        case BaselineState::noSpread:
            return "no control limits: the baseline lots have no spread";
    }
    return {};
}

TrendVerdict trend_verdict(const std::vector<TrendChart> &charts,
                           const std::optional<YieldChart> &yield) {
    TrendVerdict v;
    std::set<LotParameter> charted, withLimits;
    // Taken from the first chart, so the charts passed in should all be of the same values.
    if (!charts.empty()) v.values = charts.front().values;
    // Per block, per lot and plug-in, the most limit failures any of its
    // parameters has: an image fails its block once.
    std::map<const BlockLimitTest *, std::map<std::pair<std::string, std::string>, uint64_t>>
        failed;
    // Per parameter, its flagged lots (time, name); per lot, what flags it.
    std::map<LotParameter, std::set<std::pair<std::string, std::string>>> flaggedLots;
    std::map<LotParameter, size_t> breaks;
    std::map<std::string, std::pair<std::string, std::set<std::string>>> lots;
    for (const TrendChart &c : charts) {
        if (c.points.empty()) continue;
        charted.insert(c.parameter);
        if (c.baseline.state == BaselineState::limits) withLimits.insert(c.parameter);
        const BlockLimitTest &block = block_limit_test(c.parameter);
        if (block.test != LimitTestKind::none) {
            // Keyed by the block's address: the look-up further down finds it only if
            // block_limit_test returns a reference to the element of kBlockLimitTests itself, not
            // to a copy.
            auto &lotsOfBlock = failed[&block];
            for (const TrendPoint &p : c.points) {
                uint64_t &most = lotsOfBlock[{p.lot.name, p.plugin}];
                // The largest, not the sum: parameters of one block with 3 and 2 failures give 3,
                // since the same images may be behind both.
                most = std::max(most, p.limitFailures);
            }
        }
        for (const RuleBreak &b : c.breaks) {
            const LotRecord &lot = c.points[b.lot].lot;
            // The date comes first in the pair so that the set runs from oldest to newest.
            flaggedLots[c.parameter].insert({lot.date, lot.name});
            ++breaks[c.parameter];
            lots[lot.name].first = std::max(lots[lot.name].first, lot.date);
            lots[lot.name].second.insert(std::string(kLotParameters[c.parameter].name));
        }
        v.breaks += c.breaks.size();
    }
    for (const BlockLimitTest &block : kBlockLimitTests) {
        const auto found = failed.find(&block);
        // A block none of whose parameters is charted gets no tally, while a charted one without
        // failures gets a tally of zeros.
        if (found == failed.end()) continue;
        LimitFailureTally t;
        t.block = &block;
        t.charted = stored_source(v.values, block.test) == ValueSource::acceptedOrLimitFailure;
        std::set<std::string> lotsWith;
        for (const auto &[lotAndPlugin, readings] : found->second) {
            t.readings += readings;
            // A lot read by two plug-ins has two entries here; their readings add up, but the set
            // counts the lot once.
            if (readings > 0) lotsWith.insert(lotAndPlugin.first);
        }
        t.lots = lotsWith.size();
        v.limitFailures.push_back(t);
    }
    v.parameters = charted.size();
    v.parametersWithLimits = withLimits.size();
    for (const auto &[parameter, flagged] : flaggedLots) {
        ParameterAttention a{parameter, {}, breaks[parameter]};
        // Walked backwards to list the newest lots first.
        for (auto it = flagged.rbegin(); it != flagged.rend(); ++it) a.lots.push_back(it->second);
        v.attention.push_back(std::move(a));
    }
    std::ranges::stable_sort(v.attention, [](const auto &a, const auto &b) {
        return a.lots.size() != b.lots.size() ? a.lots.size() > b.lots.size() : a.breaks > b.breaks;
    });
    if (yield) {
        v.yieldJudged = yield->baseline.state == BaselineState::limits;
        // A set, as one lot can break several rules but is one flagged lot.
        std::set<size_t> flagged;
        for (const RuleBreak &b : yield->breaks) {
            const LotRecord &lot = yield->lots[b.lot];
            flagged.insert(b.lot);
            lots[lot.name].first = std::max(lots[lot.name].first, lot.date);
            lots[lot.name].second.insert("yield");
        }
        v.yieldLotsFlagged = flagged.size();
        v.breaks += yield->breaks.size();
    }
    for (const auto &[name, what] : lots) {
        v.lots.push_back({name, {what.second.begin(), what.second.end()}});
    }
    // Most flagged charts first, then the later date; remaining ties stay in order of name, which
    // the map gave and the stable sort keeps. Every name looked up is already in the map, so the
    // comparison adds no entries.
    std::ranges::stable_sort(v.lots, [&](const LotAttention &a, const LotAttention &b) {
        if (a.flagged.size() != b.flagged.size()) return a.flagged.size() > b.flagged.size();
        return lots[a.lot].first > lots[b.lot].first;
    });
    return v;
}

}  // namespace zubcal::history
