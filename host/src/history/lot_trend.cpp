/*
 * Builds Shewhart X-bar and S control charts for one parameter over a series of lots. The first
 * lots form a baseline that gives the centre and sigma; each lot then gets limits of its own,
 * scaled by its image count. Means are tested against the four Western Electric rules, standard
 * deviations only against their limits. With too small or too uniform a baseline the chart comes
 * back with its points and a state, but without limits or breaks. The remaining functions turn the
 * results into names and text.
 */
#include <zub_cal_host/history/lot_trend.h>

#include <algorithm>
#include <cmath>

namespace zubcal::history {
namespace {

// One image is enough for a mean, but a standard deviation needs two. The finite test keeps a NaN
// or infinity from spoiling the baseline sums.
bool on_xbar(const TrendPoint &p) { return p.n >= 1 && std::isfinite(p.mean); }
bool on_s(const TrendPoint &p) { return p.n >= 2 && std::isfinite(p.sd); }

// The rules over one chart's points, as distances from the centre line in
// units of each point's own sigma; points of no value are left out first,
// so that a lot without the parameter neither breaks nor extends a run.
void western_electric(const std::vector<size_t> &lots, const std::vector<double> &z,
                      std::vector<RuleBreak> &out) {
    // Counts the points from `from` to `to`, both included, that lie strictly beyond the zone on
    // the given side. With side -1 a z of -2.5 counts as 2.5, so one comparison serves both sides.
    const auto beyond = [&](size_t from, size_t to, double zone, int side) {
        size_t count = 0;
        for (size_t j = from; j <= to; ++j) count += side * z[j] > zone;
        return count;
    };
    for (size_t i = 0; i < z.size(); ++i) {
        if (std::abs(z[i]) > 3) out.push_back({lots[i], ChartKind::xbar, TrendRule::beyond3Sigma});
        // A point exactly on the centre line has no side: it meets none of the rules below and
        // ends a run of eight.
        const int side = z[i] > 0 ? 1 : z[i] < 0 ? -1 : 0;
        if (side == 0) continue;
        // Windows that would reach before the first point hold the points
        // there are: two beyond 2 sigma as the first two lots count.
        const size_t from3 = i >= 2 ? i - 2 : 0, from5 = i >= 4 ? i - 4 : 0;
        // The point itself must lie beyond the zone, so the break falls on a lot that takes part
        // in the pattern. With z of 2.1, 0.5, 2.3 the third lot breaks the rule; with 2.1, 2.3,
        // 0.5 the second does and the third does not.
        if (side * z[i] > 2 && beyond(from3, i, 2, side) >= 2)
            out.push_back({lots[i], ChartKind::xbar, TrendRule::twoOfThreeBeyond2});
        if (side * z[i] > 1 && beyond(from5, i, 1, side) >= 4)
            out.push_back({lots[i], ChartKind::xbar, TrendRule::fourOfFiveBeyond1});
        // Unlike the two rules above, this needs its full window. A run of nine gives a break at
        // the eighth point and another at the ninth.
        if (i >= 7 && beyond(i - 7, i, 0, side) == 8)
            out.push_back({lots[i], ChartKind::xbar, TrendRule::eightOnOneSide});
    }
}

}  // namespace

// The factor by which the expected standard deviation of n normal values falls short of sigma,
// about 0.798 for n = 2. Needs n of at least 2, as n - 1 divides. Working with logarithms of the
// gamma function avoids overflow for large n.
double c4(uint64_t n) {
    const double m = static_cast<double>(n);
    return std::sqrt(2 / (m - 1)) * std::exp(std::lgamma(m / 2) - std::lgamma((m - 1) / 2));
}

std::string chart_name(const TrendChart &chart) {
    std::string name(kLotParameters[chart.parameter].name);
    if (!chart.plugin.empty()) name += " (" + chart.plugin + ")";
    return name;
}

TrendChart trend_chart(LotParameter parameter, std::vector<TrendPoint> points,
                       size_t baselineLots) {
    TrendChart chart;
    chart.parameter = parameter;
    chart.points = std::move(points);
    if (!chart.points.empty()) chart.plugin = chart.points.front().plugin;
    // The plugin is kept only if all points share it; for a mixture it ends up empty, and
    // chart_name() then leaves it out.
    for (const TrendPoint &p : chart.points) {
        if (p.plugin != chart.plugin) chart.plugin.clear();
    }
    chart.baselineWanted = baselineLots;
    chart.baselineLots = std::min(baselineLots, chart.points.size());
    // One optional entry for each point, empty until limits are set, so the early returns below
    // still leave vectors that can be indexed by lot.
    chart.xbar.resize(chart.points.size());
    chart.s.resize(chart.points.size());

    double weighedMeans = 0, images = 0, sigmas = 0, sds = 0;
    for (size_t i = 0; i < chart.baselineLots; ++i) {
        const TrendPoint &p = chart.points[i];
        if (on_xbar(p)) {
            // The centre weighs each lot by its images: 10 images at 1.0 and 30 at 2.0 give 70 /
            // 40 = 1.75. Sigma is a plain average over the lots.
            weighedMeans += static_cast<double>(p.n) * p.mean;
            images += static_cast<double>(p.n);
        }
        if (on_s(p)) {
            sigmas += p.sd / c4(p.n);
            sds += p.sd;
            ++chart.baselineUsed;
        }
    }
    if (chart.baselineUsed < 2) {
        chart.state = BaselineState::tooFewLots;
        return chart;
    }
    // A sigma of 0 would make the z values below divide by zero.
    if (sds == 0) {
        chart.state = BaselineState::noSpread;
        return chart;
    }
    chart.state = BaselineState::limits;
    chart.centre = weighedMeans / images;
    chart.sigma = sigmas / static_cast<double>(chart.baselineUsed);

    std::vector<size_t> lots;
    std::vector<double> z;
    for (size_t i = 0; i < chart.points.size(); ++i) {
        const TrendPoint &p = chart.points[i];
        if (on_xbar(p)) {
            // A mean of n images scatters less than one image by the root of n. With centre 10,
            // sigma 2 and n = 4 the limits are 7 and 13, and a mean of 12.5 has z = 2.5.
            const double sigmaMean = chart.sigma / std::sqrt(static_cast<double>(p.n));
            chart.xbar[i] = ControlLimits{chart.centre - 3 * sigmaMean, chart.centre,
                                          chart.centre + 3 * sigmaMean};
            // z is shorter than the points when some have no mean; lots maps each entry back to
            // its place in the chart.
            lots.push_back(i);
            z.push_back((p.mean - chart.centre) / sigmaMean);
        }
        if (on_s(p)) {
            const double c = c4(p.n);
            // For sigma 1 and n = 2 the centre is 0.798 and the spread 1.808, so the upper limit
            // is 2.606. The lower would be negative and is held at 0.
            const double spread = 3 * chart.sigma * std::sqrt(1 - c * c);
            chart.s[i] = ControlLimits{std::max(0.0, c * chart.sigma - spread), c * chart.sigma,
                                       c * chart.sigma + spread};
        }
    }
    western_electric(lots, z, chart.breaks);
    for (size_t i = 0; i < chart.points.size(); ++i) {
        if (chart.s[i] &&
            (chart.points[i].sd > chart.s[i]->upper || chart.points[i].sd < chart.s[i]->lower))
            chart.breaks.push_back({i, ChartKind::s, TrendRule::beyond3Sigma});
    }
    // Brings the two charts' breaks together by lot. Being stable, the sort leaves the rules of
    // one lot and chart in the order they were found, 1 to 4.
    std::stable_sort(chart.breaks.begin(), chart.breaks.end(),
                     [](const RuleBreak &a, const RuleBreak &b) {
                         return a.lot != b.lot ? a.lot < b.lot : a.chart < b.chart;
                     });
    return chart;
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

std::string_view chart_text(ChartKind chart) {
    switch (chart) {
        case ChartKind::xbar:
            return "X-bar";
        case ChartKind::s:
            return "S";
    }
    return {};
}

// Empty when there are limits, as there is then nothing to explain.
std::string_view baseline_state_text(BaselineState state) {
    switch (state) {
        case BaselineState::limits:
            return "";
        case BaselineState::tooFewLots:
            return "no control limits: fewer than 2 baseline lots with an sd";
        case BaselineState::noSpread:
            return "no control limits: the baseline lots have no spread";
    }
    return {};
}

bool any_rule_break(const std::vector<TrendChart> &charts) {
    return std::any_of(charts.begin(), charts.end(),
                       [](const TrendChart &c) { return !c.breaks.empty(); });
}

}  // namespace zubcal::history
