/*
 * Writes the same charts and verdict as text for people to read. The trend_text that takes all the
 * charts puts the verdict first, then the method and the values line, then a section per chart and
 * the yield chart last. A section is a heading with the baseline, a note if the limits are missing
 * or rest on few lots, a table with a row per lot, and the list of rule breaks. Lots are known by
 * index, and each section passes its own name function to the shared helpers. Pieces end with
 * their own newline, so callers can join them as they are.
 */
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/history/trend_text.h>
#include <zub_cal_host/text/number_text.h>
#include <zub_cal_host/text/text_table.h>

namespace zubcal::history {
namespace {

// Names shown in a sentence: at most this many, then "and N more".
constexpr size_t kNamesShown = 8;

// The pointer to member picks which end of the limits to show, so one function serves both the LCL
// and UCL columns. A lot without limits shows "-".
std::string limit_text(const std::optional<ControlLimits> &limits, double ControlLimits::*end) {
    return limits ? statistic_text((*limits).*end) : "-";
}

template <typename Name>
std::string names_text(size_t count, Name name) {
    std::string out;
    // name is called with a position from 0, and not for those beyond the cut: of 10 names, eight
    // are written and " and 2 more" follows, while exactly 8 are written with nothing after them.
    for (size_t i = 0; i < count && i < kNamesShown; ++i) out += (i ? ", " : "") + name(i);
    if (count > kNamesShown) out += " and " + std::to_string(count - kNamesShown) + " more";
    return out;
}

// A lot's breaks in short: "I 1,4 S 1".
std::string breaks_cell(const std::vector<RuleBreak> &breaks, ChartMethod method, size_t lot) {
    std::string out;
    // Empty at first, and an empty optional differs from every chart, so the first break of the
    // lot writes its chart's label.
    std::optional<ChartKind> last;
    for (const RuleBreak &b : breaks) {
        if (b.lot != lot) continue;
        if (last != b.chart) {
            out += (out.empty() ? "" : " ") + std::string(chart_text(b.chart, method)) + " ";
            last = b.chart;
        } else {
            out += ",";
        }
        out += std::to_string(static_cast<int>(b.rule));
    }
    return out;
}

// "baseline 20 of 20 lots, 18 used (excluded: L3; beyond the limits, left
// out: L17)", and why there are no limits or that there are fewer lots
// than asked for.
template <typename Name>
std::string baseline_text(const Baseline &b, Name name) {
    std::string out = "baseline " + std::to_string(b.lots) + " of " +
                      count_text(b.wanted, "lot", "lots") + ", " + std::to_string(b.used) + " used";
    // Gathers the lots that were set apart, each group preceded by "; " if another came before it.
    // It stays empty when there are none, and the brackets are then left out too.
    std::string apart;
    if (!b.excluded.empty()) {
        // Two steps of lookup: names_text counts positions in the list, b.excluded turns a
        // position into a lot's index, and name turns that into its name.
        apart += "excluded: " +
                 names_text(b.excluded.size(), [&](size_t i) { return name(b.excluded[i]); });
    }
    if (!b.copies.empty()) {
        // One side has to be a std::string here, since two string literals cannot be added with +.
        apart += (apart.empty() ? "" : "; ") + std::string("copies of an earlier lot: ") +
                 names_text(b.copies.size(), [&](size_t i) { return name(b.copies[i]); });
    }
    if (!b.removed.empty()) {
        apart += (apart.empty() ? "" : "; ") + std::string("beyond their limits, left out: ") +
                 names_text(b.removed.size(), [&](size_t i) { return name(b.removed[i]); });
    }
    return apart.empty() ? out : out + " (" + apart + ")";
}

// Gives one whole line or nothing. The missing limits are tested first, because the second note
// speaks of limits and would be untrue without them.
std::string baseline_notes(const Baseline &b) {
    if (b.state != BaselineState::limits)
        return "  " + std::string(baseline_state_text(b.state)) + "\n";
    if (b.isShort())
        return "  fewer lots than the baseline asks for: limits from the lots there are\n";
    return {};
}

// The count is written even when it is 0, so a chart without breaks says so. Unlike names_text,
// this list is not cut short.
template <typename Name>
std::string breaks_list(const std::vector<RuleBreak> &breaks, ChartMethod method, Name name) {
    std::string out = "  Rule breaks: " + std::to_string(breaks.size()) + "\n";
    for (const RuleBreak &b : breaks) {
        out += "    " + name(b.lot) + "  " + std::string(chart_text(b.chart, method)) + "  " +
               std::string(rule_text(b.rule)) + "\n";
    }
    return out;
}

}  // namespace

std::string trend_text(const TrendChart &c) {
    // A copy is named with the lot it copies wherever it is named.
    const auto name = [&](size_t i) {
        const LotRecord &l = c.points[i].lot;
        return printable_text(l.name) +
               (l.copyOf.empty() ? "" : " (a copy of " + printable_text(l.copyOf) + ")");
    };
    std::string out = chart_name(c) + ": " + baseline_text(c.baseline, name);
    if (c.baseline.state == BaselineState::limits) {
        out += ", centre " + statistic_text(c.centre) + ", sigma within " +
               statistic_text(c.sigmaWithin);
        if (c.method == ChartMethod::betweenWithin) {
            out += ", between " + statistic_text(c.sigmaBetween) + ", limits at " +
                   statistic_text(c.limitSigmas) + " sigma of a lot's mean";
        }
    }
    // The newline ends the heading, so it must come before the notes, which start a line of their
    // own.
    out += "\n" + baseline_notes(c.baseline);
    // The heading and notes are still returned for a parameter without lots; the empty table and
    // list are not.
    if (c.points.empty()) return out + "  no lot holds it\n";

    // The label depends on the method, so the two limit columns carry the same chart name as the
    // rules column and the list of breaks.
    const std::string meanChart(chart_text(ChartKind::mean, c.method));
    // The limit failures of a lot, charted or left out as the parameter's
    // block's limit test and the Values line say.
    const bool charted =
        stored_source(c.values, c.parameter) == ValueSource::acceptedOrLimitFailure;
    // The row below fills these thirteen columns by position, so a column added or moved here has
    // to be added or moved there as well.
    TextTable table({"lot", "station", "date", "n",
                     charted ? "limit failures charted" : "limit failures left out", "mean", "sd",
                     "Cpk", meanChart + " LCL", meanChart + " UCL", "S LCL", "S UCL", "rules"});
    for (size_t i = 0; i < c.points.size(); ++i) {
        const TrendPoint &p = c.points[i];
        // A mean needs one value and a standard deviation two: a lot with n of 1 shows its mean
        // and "-" for sd. The limits come from c.mean and c.s, which must have an entry for each
        // point.
        table.add({p.lot.name, p.lot.station, p.lot.date, std::to_string(p.n),
                   std::to_string(p.limitFailures), p.n >= 1 ? statistic_text(p.mean) : "-",
                   p.n >= 2 ? statistic_text(p.sd) : "-", p.cpk ? statistic_text(*p.cpk) : "-",
                   limit_text(c.mean[i], &ControlLimits::lower),
                   limit_text(c.mean[i], &ControlLimits::upper),
                   limit_text(c.s[i], &ControlLimits::lower),
                   limit_text(c.s[i], &ControlLimits::upper), breaks_cell(c.breaks, c.method, i)});
    }
    return out + table.render() + breaks_list(c.breaks, c.method, name);
}

std::string yield_text(const YieldChart &c) {
    const auto name = [&](size_t i) {
        const LotRecord &l = c.lots[i];
        return printable_text(l.name) +
               (l.copyOf.empty() ? "" : " (a copy of " + printable_text(l.copyOf) + ")");
    };
    std::string out = "Lot yield (Laney p'): " + baseline_text(c.baseline, name);
    if (c.baseline.state == BaselineState::limits) {
        // The yield is kept as a share and shown as a percentage, so it is scaled here; the sigma
        // factor and the limit distance are plain numbers and are not.
        out += ", centre " + percent_text(100 * c.yield) + ", sigma factor " +
               statistic_text(c.sigmaZ) + ", limits at " + statistic_text(c.limitSigmas) + " sigma";
    }
    out += "\n" + baseline_notes(c.baseline);
    if (c.lots.empty()) return out + "  no lot imported\n";
    // Files of no image size are no images, so not in the yield; a lot says
    // how many it had.
    TextTable table({"lot", "station", "date", "images", "passed", "yield", "LCL", "UCL", "rules",
                     "not images"});
    // Limits are shares like the yield: a lower limit of 0.9 is passed on as 90.
    const auto share = [](const std::optional<ControlLimits> &l, double ControlLimits::*end) {
        return l ? percent_text(100 * ((*l).*end)) : std::string("-");
    };
    for (size_t i = 0; i < c.lots.size(); ++i) {
        const LotRecord &l = c.lots[i];
        // This percent_text takes the two counts, not a share, so nothing is multiplied by 100
        // here.
        table.add({l.name, l.station, l.date, std::to_string(l.images), std::to_string(l.passed),
                   percent_text(l.passed, l.images), share(c.limits[i], &ControlLimits::lower),
                   share(c.limits[i], &ControlLimits::upper),
                   breaks_cell(c.breaks, ChartMethod::betweenWithin, i),
                   std::to_string(l.filesOfNoImageSize)});
    }
    return out + table.render() + breaks_list(c.breaks, ChartMethod::betweenWithin, name);
}

std::string verdict_text(const TrendVerdict &v) {
    std::string out = "Verdict: ";
    // The subtraction is unsigned: parametersWithLimits must not exceed parameters, or the
    // difference wraps to a huge count. With 40 parameters and 36 with limits, 4 are reported as
    // not judged.
    const size_t unjudged = v.parameters - v.parametersWithLimits;
    if (v.attention.empty()) {
        out += "no rule broken in the " +
               count_text(v.parametersWithLimits, "parameter", "parameters") + " with limits";
    } else {
        // The order is the verdict's own; nothing is sorted here, so the words "most lots flagged
        // first" hold as long as v.attention comes in that order.
        out +=
            std::to_string(v.attention.size()) + " of " +
            count_text(v.parametersWithLimits, "parameter", "parameters") + " with limits " +
            (v.attention.size() == 1 ? "needs" : "need") +
            " attention, most lots flagged first: " + names_text(v.attention.size(), [&](size_t i) {
                // a.lots must not be empty and must begin with the newest lot, since its front is
                // printed as such.
                const ParameterAttention &a = v.attention[i];
                return std::string(kLotParameters[a.parameter].name) + " (" +
                       count_text(a.lots.size(), "lot", "lots") + ", newest " + a.lots.front() +
                       ")";
            });
    }
    if (unjudged > 0) {
        out += "; " + count_text(unjudged, "parameter", "parameters") +
               " without limits, so not judged";
    }
    // Asked first, because a yield without limits also has nothing flagged and would otherwise be
    // reported as within its limits.
    if (!v.yieldJudged) {
        out += "; lot yield not judged (no limits)";
    } else if (v.yieldLotsFlagged > 0) {
        out += "; lot yield flags " + count_text(v.yieldLotsFlagged, "lot", "lots");
    } else {
        out += "; lot yield within its limits";
    }
    out += "\n";
    if (!v.lots.empty()) {
        out += "Lots needing attention, most charts first: " +
               names_text(v.lots.size(),
                          [&](size_t i) {
                              const LotAttention &l = v.lots[i];
                              std::string what;
                              // A second cut inside the one names_text makes: at most eight lots,
                              // and at most three charts for each. A lot with 5 flagged charts
                              // shows three and " and 2 more".
                              for (size_t k = 0; k < l.flagged.size() && k < 3; ++k) {
                                  what += (k ? ", " : "") + l.flagged[k];
                              }
                              if (l.flagged.size() > 3) {
                                  what += " and " + std::to_string(l.flagged.size() - 3) + " more";
                              }
                              return printable_text(l.lot) + " (" + what + ")";
                          }) +
               "\n";
    }
    return out;
}

std::string values_line(const TrendVerdict &v) {
    std::string out = "Values: " + std::string(values_text(v.values));
    // Each block's readings that failed only their limits, charted or left
    // out, and why.
    std::string charted, leftOut;
    for (const LimitFailureTally &t : v.limitFailures) {
        // A reference to whichever of the two lists the tally belongs to, so the code below writes
        // both in the same form.
        std::string &to = t.charted ? charted : leftOut;
        to += std::string(to.empty() ? "" : "; ") + std::string(t.block->failures) + ": " +
              std::to_string(t.readings) + ", in " + count_text(t.lots, "lot", "lots");
        // The reason is given for whatever is charted and for consistency tests either way; a
        // tolerance failure that is left out goes without one.
        if (t.charted || t.block->test == LimitTestKind::consistency)
            to += " (" + std::string(t.block->why) + ")";
    }
    if (!charted.empty()) out += ". Charted: " + charted;
    // The unreadable values are named in every case, so the sentence is complete when leftOut is
    // empty; otherwise they follow it after ", and ".
    out += ". Left out: " + (leftOut.empty() ? std::string() : leftOut + ", and ") +
           "every value the plug-in could not read (a CRC failure)";
    out += ". Cpk of the measurements";
    // Consistency failures are named here whether charted or not: charting them does not bring
    // them into the Cpk.
    for (const LimitFailureTally &t : v.limitFailures) {
        if (t.block->test == LimitTestKind::consistency)
            out += ", never of " + std::string(t.block->failures);
    }
    return out + ".";
}

std::string trend_text(const std::vector<TrendChart> &charts,
                       const std::optional<YieldChart> &yield) {
    const TrendVerdict verdict = trend_verdict(charts, yield);
    std::string out = verdict_text(verdict);
    // The method is taken from the first chart for all of them, so the charts must share one. With
    // no charts at all both lines are left out.
    if (!charts.empty()) {
        out += "Charts: " + std::string(method_text(charts.front().method)) + "\n" +
               values_line(verdict) + "\n";
    }
    // Each section ends its last line itself, so the newline in front makes a blank line between
    // sections.
    for (const TrendChart &c : charts) out += "\n" + trend_text(c);
    if (yield) out += "\n" + yield_text(*yield);
    return out;
}

}  // namespace zubcal::history
