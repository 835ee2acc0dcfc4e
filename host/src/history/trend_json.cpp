/*
 * Turns trend charts into JSON, one object for a chart or a list with a total for several. The
 * chart is taken as already computed: its per-lot limits are read by the same index as its points,
 * and its breaks point back into those points. What has no value is written as null inside a lot,
 * but left out altogether at the level of the chart.
 */
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/text/number_text.h>

namespace zubcal::history {
namespace {

// A lot without limits on this chart gives null, not an object of zeros.
Json limits_json(const std::optional<ControlLimits> &limits) {
    if (!limits) return nullptr;
    return Json{{"lower", limits->lower}, {"centre", limits->centre}, {"upper", limits->upper}};
}

}  // namespace

Json trend_json(const TrendChart &c) {
    Json baseline{{"wanted", c.baselineWanted},
                  {"lots", c.baselineLots},
                  {"withSd", c.baselineUsed},
                  {"short", c.baselineShort()},
                  {"limits", c.state == BaselineState::limits}};
    // The reason is present only when limits are missing, matching the "limits" flag above.
    if (c.state != BaselineState::limits) baseline["why"] = baseline_state_text(c.state);
    Json out{{"parameter", kLotParameters[c.parameter].name}, {"baseline", baseline}};
    if (!c.plugin.empty()) out["plugin"] = c.plugin;
    // Without limits trend_chart() never computes these two, so they are not written.
    if (c.state == BaselineState::limits) {
        out["centre"] = c.centre;
        out["sigma"] = c.sigma;
    }
    Json lots = Json::array();
    for (size_t i = 0; i < c.points.size(); ++i) {
        const TrendPoint &p = c.points[i];
        // The keys are the same for every lot. Statistics that n does not support are null: with n
        // = 1 there is a mean, minimum and maximum but no sd.
        lots.push_back({{"name", p.lot.name},
                        {"station", p.lot.station},
                        {"importedAt", p.lot.importedAt},
                        {"images", p.lot.images},
                        {"passed", p.lot.passed},
                        {"yieldPercent", percent_value(p.lot.passed, p.lot.images)},
                        {"n", p.n},
                        {"mean", p.n >= 1 ? Json(p.mean) : Json()},
                        {"sd", p.n >= 2 ? Json(p.sd) : Json()},
                        {"min", p.n >= 1 ? Json(p.min) : Json()},
                        {"max", p.n >= 1 ? Json(p.max) : Json()},
                        {"cpk", p.cpk ? Json(*p.cpk) : Json()},
                        {"xbar", limits_json(c.xbar[i])},
                        {"s", limits_json(c.s[i])}});
    }
    out["lots"] = std::move(lots);
    Json breaks = Json::array();
    for (const RuleBreak &b : c.breaks) {
        // b.lot is an index into the points, resolved here to the lot's name.
        breaks.push_back({{"lot", c.points[b.lot].lot.name},
                          {"chart", chart_text(b.chart)},
                          {"rule", static_cast<int>(b.rule)},
                          {"text", rule_text(b.rule)}});
    }
    out["breaks"] = std::move(breaks);
    return out;
}

Json trend_json(const std::vector<TrendChart> &charts) {
    Json list = Json::array();
    // Counts breaks, not charts or lots: a lot that breaks two rules on one chart adds 2.
    size_t breaks = 0;
    for (const TrendChart &c : charts) {
        list.push_back(trend_json(c));
        breaks += c.breaks.size();
    }
    return Json{{"charts", std::move(list)}, {"breaks", breaks}};
}

}  // namespace zubcal::history
