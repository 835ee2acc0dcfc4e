/*
 * Renders trend charts as plain text for a reader. Each chart gets a heading line with its
 * baseline, a note when limits are missing or rest on few lots, a table with one row per lot, and
 * a list of its rule breaks. A dash stands for a value that a lot does not have. The break numbers
 * in the table's last column are spelled out in the list below it.
 */
#include <zub_cal_host/history/trend_text.h>
#include <zub_cal_host/text/text_table.h>

namespace zubcal::history {
namespace {

// The member pointer picks which end to print, so one helper serves all four limit columns.
std::string limit_text(const std::optional<ControlLimits> &limits, double ControlLimits::*end) {
    return limits ? statistic_text((*limits).*end) : "-";
}

// A lot's breaks in short: "X-bar 1,4 S 1".
std::string breaks_cell(const TrendChart &chart, size_t lot) {
    std::string out;
    std::optional<ChartKind> last;
    for (const RuleBreak &b : chart.breaks) {
        if (b.lot != lot) continue;
        // `last` starts empty, so the first break always writes its chart's label. Breaks arrive
        // sorted by chart within a lot, so each label appears once: X-bar rules 1 and 4 add "X-bar
        // 1" and then ",4".
        if (last != b.chart) {
            out += (out.empty() ? "" : " ") + std::string(chart_text(b.chart)) + " ";
            last = b.chart;
        } else {
            out += ",";
        }
        out += std::to_string(static_cast<int>(b.rule));
    }
    return out;
}

}  // namespace

std::string trend_text(const TrendChart &c) {
    std::string out = chart_name(c);
    out += ": baseline " + std::to_string(c.baselineLots) + " of " +
           count_text(c.baselineWanted, "lot", "lots") + " (" + std::to_string(c.baselineUsed) +
           " with an sd)";
    if (c.state == BaselineState::limits) {
        out += ", centre " + statistic_text(c.centre) + ", sigma " + statistic_text(c.sigma);
    }
    out += "\n";
    // Missing limits take precedence; the note on a short baseline appears only when limits were
    // worked out all the same.
    if (c.state != BaselineState::limits) {
        out += "  " + std::string(baseline_state_text(c.state)) + "\n";
    } else if (c.baselineShort()) {
        out += "  fewer lots than the baseline asks for: limits from the lots there are\n";
    }
    // Without points there is no table and no break list, only the heading and its notes.
    if (c.points.empty()) return out + "  no lot holds it\n";

    // The 13 headings must stay in step with the 13 cells added for each lot below.
    TextTable table({"lot", "station", "imported", "n", "mean", "sd", "Cpk", "yield", "X-bar LCL",
                     "X-bar UCL", "S LCL", "S UCL", "rules"});
    for (size_t i = 0; i < c.points.size(); ++i) {
        const TrendPoint &p = c.points[i];
        table.add({p.lot.name, p.lot.station, p.lot.importedAt, std::to_string(p.n),
                   p.n >= 1 ? statistic_text(p.mean) : "-", p.n >= 2 ? statistic_text(p.sd) : "-",
                   p.cpk ? statistic_text(*p.cpk) : "-", percent_text(p.lot.passed, p.lot.images),
                   limit_text(c.xbar[i], &ControlLimits::lower),
                   limit_text(c.xbar[i], &ControlLimits::upper),
                   limit_text(c.s[i], &ControlLimits::lower),
                   limit_text(c.s[i], &ControlLimits::upper), breaks_cell(c, i)});
    }
    out += table.render();
    out += "  Rule breaks: " + std::to_string(c.breaks.size()) + "\n";
    for (const RuleBreak &b : c.breaks) {
        out += "    " + c.points[b.lot].lot.name + "  " + std::string(chart_text(b.chart)) + "  " +
               std::string(rule_text(b.rule)) + "\n";
    }
    return out;
}

std::string trend_text(const std::vector<TrendChart> &charts) {
    std::string out;
    // Each chart's text ends in a newline, so one more between charts leaves a blank line. No
    // charts give empty text.
    for (const TrendChart &c : charts) out += (out.empty() ? "" : "\n") + trend_text(c);
    return out;
}

}  // namespace zubcal::history
