/*
 * Writes trend charts, the yield chart and the verdict on them as one JSON document. The
 * trend_json that takes all the charts has trend_verdict judge them, then puts together what the
 * one-chart trend_json, yield_json and verdict_json return. Charts point to lots by index, so each
 * chart function makes a name function over its own lots and hands it to baseline_json and
 * breaks_json. A statistic or limit that does not exist becomes null, while the centre and sigmas
 * are left out altogether when the baseline gives no limits.
 */
#include <zub_cal_host/history/trend_json.h>
#include <zub_cal_host/text/number_text.h>

#include <nlohmann/json.hpp>

namespace zubcal::history {
namespace {

// Missing limits give null rather than a missing key, so a reader finds the key at every lot.
Json limits_json(const std::optional<ControlLimits> &limits) {
    if (!limits) return nullptr;
    return Json{{"lower", limits->lower}, {"centre", limits->centre}, {"upper", limits->upper}};
}

template <typename Name>
Json baseline_json(const Baseline &b, Name name) {
    // Made as arrays from the start: a default Json is null, and a baseline that excludes nothing
    // must still give [].
    Json excluded = Json::array(), removed = Json::array(), copies = Json::array();
    for (const size_t i : b.excluded) excluded.push_back(name(i));
    for (const size_t i : b.copies) copies.push_back(name(i));
    for (const size_t i : b.removed) removed.push_back(name(i));
    Json out{{"wanted", b.wanted},   {"lots", b.lots},
             {"used", b.used},       {"excluded", excluded},
             {"removed", removed},   {"copies", copies},
             {"short", b.isShort()}, {"limits", b.state == BaselineState::limits}};
    // The reason stands beside a "limits" of false, and the key is absent when there are limits.
    if (b.state != BaselineState::limits) out["why"] = baseline_state_text(b.state);
    return out;
}

template <typename Name>
Json breaks_json(const std::vector<RuleBreak> &breaks, ChartMethod method, Name name) {
    Json out = Json::array();
    for (const RuleBreak &b : breaks) {
        // The rule goes out as its enumerator's number beside its wording, so renumbering the
        // enumerators changes what readers of the JSON get.
        out.push_back({{"lot", name(b.lot)},
                       {"chart", chart_text(b.chart, method)},
                       {"rule", static_cast<int>(b.rule)},
                       {"text", rule_text(b.rule)}});
    }
    return out;
}

// Fixed words for programs to compare, apart from the wording of method_text, which goes out as
// methodText. There is no default case: a value outside the enumerators gives an empty key.
std::string_view method_key(ChartMethod method) {
    switch (method) {
        case ChartMethod::betweenWithin:
            return "between-within";
        case ChartMethod::xbarS:
            return "xbar-s";
    }
    return {};
}

std::string_view values_key(ValueSource values) {
    switch (values) {
        case ValueSource::measurements:
            return "measurements";
        case ValueSource::accepted:
            return "accepted";
        case ValueSource::acceptedOrLimitFailure:
            return "accepted-or-limit-failure";
    }
    return {};
}

std::string_view limit_test_key(LimitTestKind test) {
    switch (test) {
        case LimitTestKind::none:
            return "none";
        case LimitTestKind::tolerance:
            return "tolerance";
        case LimitTestKind::consistency:
            return "consistency";
    }
    return {};
}

}  // namespace

Json trend_json(const TrendChart &c) {
    const auto name = [&](size_t i) { return c.points[i].lot.name; };
    Json out{{"parameter", kLotParameters[c.parameter].name},
             {"baseline", baseline_json(c.baseline, name)}};
    if (!c.plugin.empty()) out["plugin"] = c.plugin;
    // Whether the lots' limitFailures are in their n.
    out["limitTest"] = limit_test_key(block_limit_test(c.parameter).test);
    // The answer comes from stored_source, which is given the parameter as well, and not from
    // c.values alone.
    out["limitFailuresCharted"] =
        stored_source(c.values, c.parameter) == ValueSource::acceptedOrLimitFailure;
    if (c.baseline.state == BaselineState::limits) {
        out["centre"] = c.centre;
        out["sigmaWithin"] = c.sigmaWithin;
        // Charts of another method leave these three keys out, so a reader must look at the method
        // before asking for them.
        if (c.method == ChartMethod::betweenWithin) {
            out["sigmaBetween"] = c.sigmaBetween;
            out["movingRange"] = c.movingRange;
            out["limitSigmas"] = c.limitSigmas;
        }
    }
    Json lots = Json::array();
    // points, mean and s run in parallel: c.mean[i] and c.s[i] are the limits for point i, not its
    // mean and standard deviation, and both must be as long as points.
    for (size_t i = 0; i < c.points.size(); ++i) {
        const TrendPoint &p = c.points[i];
        // A statistic is null when the lot has too few values: with n of 1 the mean, min and max
        // are numbers and sd is null, with n of 0 all four are null. A zero there would read as a
        // measurement. copyOf is null for a lot that copies no other.
        lots.push_back({{"name", p.lot.name},
                        {"station", p.lot.station},
                        {"date", p.lot.date},
                        {"importedAt", p.lot.importedAt},
                        {"copyOf", p.lot.copyOf.empty() ? Json() : Json(p.lot.copyOf)},
                        {"images", p.lot.images},
                        {"passed", p.lot.passed},
                        {"yieldPercent", percent_value(p.lot.passed, p.lot.images)},
                        {"n", p.n},
                        {"limitFailures", p.limitFailures},
                        {"mean", p.n >= 1 ? Json(p.mean) : Json()},
                        {"sd", p.n >= 2 ? Json(p.sd) : Json()},
                        {"min", p.n >= 1 ? Json(p.min) : Json()},
                        {"max", p.n >= 1 ? Json(p.max) : Json()},
                        {"cpk", p.cpk ? Json(*p.cpk) : Json()},
                        {"meanLimits", limits_json(c.mean[i])},
                        {"s", limits_json(c.s[i])}});
    }
    out["lots"] = std::move(lots);
    out["breaks"] = breaks_json(c.breaks, c.method, name);
    return out;
}

Json yield_json(const YieldChart &c) {
    const auto name = [&](size_t i) { return c.lots[i].name; };
    Json out{{"chart", "p'"}, {"baseline", baseline_json(c.baseline, name)}};
    if (c.baseline.state == BaselineState::limits) {
        // A share, not a percentage: 0.95 here is what yield_text multiplies by 100 and shows as
        // 95 percent.
        out["centre"] = c.yield;
        out["sigmaZ"] = c.sigmaZ;
        out["limitSigmas"] = c.limitSigmas;
    }
    Json lots = Json::array();
    for (size_t i = 0; i < c.lots.size(); ++i) {
        const LotRecord &l = c.lots[i];
        // A lot of no images has no yield, so it gets null and yield() is not called. c.limits
        // must hold one entry per lot.
        lots.push_back({{"name", l.name},
                        {"copyOf", l.copyOf.empty() ? Json() : Json(l.copyOf)},
                        {"images", l.images},
                        {"passed", l.passed},
                        {"yield", l.images ? Json(l.yield()) : Json()},
                        {"filesOfNoImageSize", l.filesOfNoImageSize},
                        {"limits", limits_json(c.limits[i])}});
    }
    out["lots"] = std::move(lots);
    out["breaks"] = breaks_json(c.breaks, ChartMethod::betweenWithin, name);
    return out;
}

Json verdict_json(const TrendVerdict &v) {
    Json attention = Json::array(), lots = Json::array();
    for (const ParameterAttention &a : v.attention) {
        attention.push_back({{"parameter", kLotParameters[a.parameter].name},
                             {"lots", a.lots},
                             {"breaks", a.breaks}});
    }
    for (const LotAttention &l : v.lots) lots.push_back({{"lot", l.lot}, {"flagged", l.flagged}});
    Json failures = Json::array();
    // t.block is followed without a test, so each tally must point to a block.
    for (const LimitFailureTally &t : v.limitFailures) {
        failures.push_back({{"block", column_info(t.block->block).name},
                            {"test", limit_test_key(t.block->test)},
                            {"charted", t.charted},
                            {"readings", t.readings},
                            {"lots", t.lots},
                            {"text", t.block->failures},
                            {"why", t.block->why}});
    }
    // lotsFlagged is to be read with judged: zero flagged lots means a yield within its limits
    // just when judged is true.
    return {{"parameters", v.parameters},
            {"parametersWithLimits", v.parametersWithLimits},
            {"breaks", v.breaks},
            {"attention", attention},
            {"yield", {{"judged", v.yieldJudged}, {"lotsFlagged", v.yieldLotsFlagged}}},
            {"limitFailures", failures},
            {"lots", lots}};
}

Json trend_json(const std::vector<TrendChart> &charts, const std::optional<YieldChart> &yield) {
    const TrendVerdict verdict = trend_verdict(charts, yield);
    Json list = Json::array();
    for (const TrendChart &c : charts) list.push_back(trend_json(c));
    Json out{{"verdict", verdict_json(verdict)},
             {"charts", std::move(list)},
             {"breaks", verdict.breaks}};
    // The first chart speaks for all: method and values are written once, so the charts passed in
    // must share them. The test also keeps front() from being called on an empty vector.
    if (!charts.empty()) {
        out["method"] = method_key(charts.front().method);
        out["methodText"] = method_text(charts.front().method);
        out["values"] = values_key(charts.front().values);
        out["valuesText"] = values_text(charts.front().values);
    }
    // Without a yield chart the key is absent, not null; the verdict still has its own yield
    // entry.
    if (yield) out["yield"] = yield_json(*yield);
    return out;
}

}  // namespace zubcal::history
