// The lot history as a page: what `history lots`, `history trend --all` and
// `history repeats` say, with the pictures of the trends.
#include <zub_cal_host/history/trend_text.h>
#include <zub_cal_host/plot/plots.h>
#include <zub_cal_host/report/history_page.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "report_parts.h"

namespace zubcal::report {
namespace {

using history::ChartKind;
using history::RuleBreak;
using history::TrendChart;
using history::TrendPoint;

// Escapes its text, so callers pass plain text; a cell that already holds markup, such as a file
// link, has to be put together without it.
std::string cell(std::string_view text) { return "<td>" + html_text(text) + "</td>"; }

// A number as an attribute: its JSON text, the very value held.
std::string data_number(const Json &value) { return html_text(value.dump()); }

// At most this many names in a sentence, then "and N more"; at most this
// many rows in a table of rule breaks or repeats.
constexpr size_t kNamesShown = 8;
constexpr size_t kRowsShown = 20;

// "chart-wbUnitRG-dw": where a chart's section is.
std::string chart_id(const TrendChart &c) {
    // The plug-in is appended only when the chart has one, so charts of the same parameter for two
    // plug-ins get different ids. The index links and the section headings both take their id from
    // here and so cannot drift apart.
    const std::string name(kLotParameters[c.parameter].name);
    return "chart-" + (c.plugin.empty() ? name : name + "-" + c.plugin);
}

// Joins what name(i) returns for the first kNamesShown indexes. The returned text goes in as it
// is, so the callback must escape it. With a count of 10 it calls name for 0 to 7 and ends in "
// and 2 more"; with exactly 8 there is no tail.
template <typename Name>
std::string names_html(size_t count, Name name) {
    std::string out;
    for (size_t i = 0; i < count && i < kNamesShown; ++i) out += (i ? ", " : "") + name(i);
    if (count > kNamesShown) out += " and " + std::to_string(count - kNamesShown) + " more";
    return out;
}

// The one-line summary on top of the page, with the same counts repeated as data attributes for
// programs, then up to two lines naming the parameters and the lots to look at.
std::string verdict_html(const HistoryPageInput &in) {
    const history::TrendVerdict v = history::trend_verdict(in.charts, in.yield);
    // Any repeated serial is enough for the "bad" class, also one that repeats_html later lists
    // only as a retest within one lot.
    const bool bad = v.anyBreak() || !in.repeats.empty();
    std::string out =
        "<div id=\"history\" class=\"verdict" + std::string(bad ? " bad" : "") + "\" data-lots=\"" +
        std::to_string(in.lots.size()) + "\" data-breaks=\"" + std::to_string(v.breaks) +
        "\" data-parameters-flagged=\"" + std::to_string(v.attention.size()) +
        "\" data-repeats=\"" + std::to_string(in.repeats.size()) + "\">" +
        html_text(count_text(in.lots.size(), "lot", "lots")) + "; " +
        html_text(count_text(v.breaks, "rule break", "rule breaks")) + " in " +
        std::to_string(v.attention.size()) + " of " +
        html_text(count_text(v.parametersWithLimits, "parameter", "parameters")) + " with limits";
    // The counts are subtracted only when there is a difference to report, so the phrase is left
    // out when every parameter has limits.
    if (v.parameters > v.parametersWithLimits) {
        out += " (" + std::to_string(v.parameters - v.parametersWithLimits) +
               " without limits, not judged)";
    }
    // Three outcomes for the yield: without a judgement it says so, and only a judged yield with
    // zero flagged lots reads "within its limits". Testing yieldJudged first keeps an unjudged
    // yield from looking like a good one.
    out +=
        "; yield " +
        std::string(!v.yieldJudged       ? "not judged"
                    : v.yieldLotsFlagged ? "flags " + count_text(v.yieldLotsFlagged, "lot", "lots")
                                         : "within its limits") +
        "; " + html_text(count_text(in.repeats.size(), "serial", "serials")) +
        " on more than one image</div>\n";
    // The names appear in the order the verdict holds them. The first entry of a parameter's lots
    // is printed as the newest, so that list must be non-empty and start with the newest lot.
    if (!v.attention.empty()) {
        out += "<p class=\"attention\">Parameters needing attention, most lots flagged first: " +
               names_html(v.attention.size(),
                          [&](size_t i) {
                              const auto &a = v.attention[i];
                              return html_text(std::string(kLotParameters[a.parameter].name)) +
                                     " (" + html_text(count_text(a.lots.size(), "lot", "lots")) +
                                     ", newest " + html_text(a.lots.front()) + ")";
                          }) +
               "</p>\n";
    }
    // The number in brackets after a lot is how many entries its flagged list has, the count the
    // sentence ranks by.
    if (!v.lots.empty()) {
        out +=
            "<p class=\"attention\">Lots needing attention, most charts first: " +
            names_html(v.lots.size(),
                       [&](size_t i) {
                           const auto &l = v.lots[i];
                           return html_text(l.lot) + " (" + std::to_string(l.flagged.size()) + ")";
                       }) +
            "</p>\n";
    }
    return out;
}

// The one lot axis of every chart: the lots by name, or by date (the day)
// where a name is too long to read under the axis.
std::vector<std::string> lot_axis(const std::vector<history::LotRecord> &lots) {
    // One name over 16 bytes switches the whole axis to dates, so names and dates are never mixed:
    // lengths of 5, 9 and 16 keep the names, and a 17 turns every label into a date.
    constexpr size_t kLongest = 16;
    const bool names = std::ranges::all_of(
        lots, [&](const history::LotRecord &l) { return l.name.size() <= kLongest; });
    std::vector<std::string> labels;
    for (const history::LotRecord &l : lots) {
        // One label per lot in the order of lots. The charts put their points in by the same
        // index, so no lot may be skipped here. substr returns a shorter date whole.
        labels.push_back(names ? l.name : l.date.substr(0, 10));
    }
    return labels;
}

// Goes through the lots twice, once for the points of the picture and once for the table rows, so
// both list the lots in the same order. Without lots it returns before an empty chart is drawn.
std::string yield_html(const std::vector<history::LotRecord> &lots,
                       const std::optional<history::YieldChart> &yield) {
    std::string out = "<h2 id=\"yield\">Yield per lot</h2>\n";
    if (lots.empty()) return out + "<p class=\"na\">No lot imported.</p>\n";
    plot::SeriesChart chart{
        "Yield per lot", "images with every block intact, %", {}, {}, lot_axis(lots)};
    // The note explains limits and red marks, so it is set only when the baseline really gave
    // limits; otherwise the chart shows the bare values.
    if (yield && yield->baseline.state == history::BaselineState::limits) {
        chart.note = "Laney p' limits from the first " +
                     count_text(yield->baseline.lots, "lot", "lots") +
                     "; red: a broken rule, its number above";
    }
    for (size_t i = 0; i < lots.size(); ++i) {
        const history::LotRecord &l = lots[i];
        plot::SeriesPoint point;
        point.value = percent_value(l.passed, l.images);
        // The limits are matched to the lots by index, and a lot can be past their end or have an
        // empty entry; it then keeps its value but gets no limit lines. They are held as fractions
        // and drawn in percent, so a lower limit of 0.95 becomes 95.
        if (yield && i < yield->limits.size() && yield->limits[i]) {
            point.lower = 100 * yield->limits[i]->lower;
            point.centre = 100 * yield->limits[i]->centre;
            point.upper = 100 * yield->limits[i]->upper;
        }
        if (yield) {
            for (const RuleBreak &b : yield->breaks) {
                // For the yield, a break's lot is an index into lots, so the yield chart must have
                // been made from this same list in this same order. Several broken rules are
                // joined by commas.
                if (b.lot == i)
                    point.flag +=
                        (point.flag.empty() ? "" : ",") + std::to_string(static_cast<int>(b.rule));
            }
        }
        // Pushed for every lot, with or without limits, so that point i stays above label i.
        chart.points.push_back(point);
    }
    out += "<div class=\"pictures\">" + picture_html(plot::series_chart_svg(chart), chart.title) +
           "</div>\n<table><tr><th>#</th><th>lot</th><th>station</th><th>date</th>"
           "<th>images</th><th>passed</th><th>yield</th><th>not images</th></tr>\n";
    for (size_t i = 0; i < lots.size(); ++i) {
        const history::LotRecord &l = lots[i];
        // The same value goes out twice: in full as an attribute for programs, and through
        // percent_cell for the reader.
        const double percent = percent_value(l.passed, l.images);
        out += "<tr class=\"lot\" data-lot=\"" + html_text(l.name) + "\" data-station=\"" +
               html_text(l.station) + "\" data-images=\"" + std::to_string(l.images) +
               "\" data-passed=\"" + std::to_string(l.passed) + "\" data-yield-percent=\"" +
               data_number(percent) + "\" data-no-image-size=\"" +
               std::to_string(l.filesOfNoImageSize) + "\">" + number_cell(Json(i + 1)) +
               cell(l.name) + cell(l.station) + cell(l.date) + number_cell(Json(l.images)) +
               number_cell(Json(l.passed)) + percent_cell(Json(percent)) +
               number_cell(Json(l.filesOfNoImageSize)) + "</tr>\n";
    }
    return out + "</table>\n";
}

// The rule numbers a lot breaks on one chart: "1,4".
std::string flag_text(const TrendChart &c, size_t lot, ChartKind kind) {
    // Here lot is an index into the chart's own points, not into the history's lots; the two
    // differ as soon as a lot lacks the parameter.
    std::string out;
    // One list holds the breaks of both the mean and the sd chart, so each is matched on lot and
    // kind. The numbers keep the list's order, and a lot without a break gives an empty text.
    for (const RuleBreak &b : c.breaks) {
        if (b.lot == lot && b.chart == kind) {
            out += (out.empty() ? "" : ",") + std::to_string(static_cast<int>(b.rule));
        }
    }
    return out;
}

// Every chart on the history's one lot axis: a lot without the chart's
// value (an OTP chart's lots of EEPROM modules only) is a gap, so lot 12 is
// lot 12 on the yield and on every chart.
std::string chart_picture(const TrendChart &c, ChartKind kind,
                          const std::vector<history::LotRecord> &lots) {
    const std::string name = history::chart_name(c);
    const bool xbar = kind == ChartKind::mean;
    plot::SeriesChart chart{
        name + "  " + std::string(history::chart_text(kind, c.method)) + " chart",
        xbar ? "lot mean" : "lot sd",
        {},
        {},
        lot_axis(lots)};
    if (c.baseline.state == history::BaselineState::limits) {
        chart.note = "limits from the first " + count_text(c.baseline.lots, "lot", "lots") +
                     "; red: a broken rule, its number above";
    }
    // Finds a chart's point by lot name. emplace keeps the first entry, so if two points carried
    // one name, the earlier would be drawn.
    std::map<std::string, size_t> pointOf;
    for (size_t i = 0; i < c.points.size(); ++i) pointOf.emplace(c.points[i].lot.name, i);
    // With no lots given there is no common axis; the chart's points are then drawn one after
    // another, without labels and without gaps.
    const bool axis = !lots.empty();
    for (size_t k = 0; k < (axis ? lots.size() : c.points.size()); ++k) {
        const auto found = axis ? pointOf.find(lots[k].name) : pointOf.end();
        // A default point holds the place of a lot this chart has no value for. Skipping it
        // instead would move every later point under the wrong label.
        if (axis && found == pointOf.end()) {
            chart.points.emplace_back();
            continue;
        }
        // k is the place on the axis, i the index into the chart's points. If a chart holds only
        // the third and fifth lot, then k = 4 gives i = 1. Values, limits and flags below all go
        // by i.
        const size_t i = axis ? found->second : k;
        const TrendPoint &p = c.points[i];
        plot::SeriesPoint point;
        // A mean needs one value, a standard deviation two. A lot with n = 1 therefore has a point
        // on the mean chart and none on the sd chart.
        if (p.n >= (xbar ? 1u : 2u)) point.value = xbar ? p.mean : p.sd;
        // c.mean and c.s run parallel to c.points, and an entry may be empty; the point is then
        // drawn without limit lines.
        if (const auto &limits = xbar ? c.mean[i] : c.s[i]) {
            point.lower = limits->lower;
            point.centre = limits->centre;
            point.upper = limits->upper;
        }
        point.flag = flag_text(c, i, kind);
        chart.points.push_back(point);
    }
    return picture_html(plot::series_chart_svg(chart), chart.title);
}

// Builds one chart's section: a sentence on the baseline, both pictures, then the rule breaks. It
// has several early returns, and each must close the section it opened.
std::string chart_html(const TrendChart &c, const std::vector<history::LotRecord> &lots) {
    const std::string name(kLotParameters[c.parameter].name);
    const std::string id = chart_id(c);
    const bool limits = c.baseline.state == history::BaselineState::limits;
    std::string out = "<section class=\"chart\" data-parameter=\"" + html_text(name) +
                      "\" data-limits=\"" + (limits ? "true" : "false") + "\" data-plugin=\"" +
                      html_text(c.plugin) + "\">\n<h3 id=\"" + html_text(id) + "\">" +
                      html_text(history::chart_name(c)) + "</h3>\n";
    if (c.points.empty()) return out + "<p class=\"na\">No lot holds it.</p>\n</section>\n";
    out += "<p class=\"note\">";
    if (limits) {
        // The baseline's excluded and removed lists hold indexes into c.points, turned into
        // escaped names here for names_html.
        const auto lotName = [&](size_t i) { return html_text(c.points[i].lot.name); };
        // One sentence put together from parts that appear only when they apply: the between-lot
        // sigma for the betweenWithin method, the remark on a short baseline, and the lots left
        // out, grouped by reason. With 18 lots used out of 20 it reads "from 18 of the first 20
        // lots".
        out += "Centre " + html_text(statistic_text(c.centre)) + ", sigma within " +
               html_text(statistic_text(c.sigmaWithin)) +
               (c.method == history::ChartMethod::betweenWithin
                    ? ", between " + html_text(statistic_text(c.sigmaBetween))
                    : std::string()) +
               " from " + std::to_string(c.baseline.used) + " of the first " +
               html_text(count_text(c.baseline.lots, "lot", "lots")) +
               (c.baseline.isShort() ? " (fewer than the " + std::to_string(c.baseline.wanted) +
                                           " the baseline asks for)"
                                     : std::string()) +
               (c.baseline.excluded.empty()
                    ? std::string()
                    : "; excluded: " +
                          names_html(c.baseline.excluded.size(),
                                     [&](size_t i) { return lotName(c.baseline.excluded[i]); })) +
               (c.baseline.copies.empty()
                    ? std::string()
                    : "; copies of an earlier lot, left out: " +
                          names_html(c.baseline.copies.size(),
                                     [&](size_t i) {
                                         const auto &l = c.points[c.baseline.copies[i]].lot;
                                         return html_text(l.name + " (of " + l.copyOf + ")");
                                     })) +
               (c.baseline.removed.empty()
                    ? std::string()
                    : "; beyond their limits, left out: " +
                          names_html(c.baseline.removed.size(),
                                     [&](size_t i) { return lotName(c.baseline.removed[i]); })) +
               "; limits from each lot's own n.";
    } else {
        // Without limits the sentence gives the state of the baseline instead, which tells the
        // reader why nothing is judged.
        out += html_text(history::baseline_state_text(c.baseline.state)) + ".";
    }
    // Both pictures are drawn even without limits, since the values alone still show the trend.
    out += "</p>\n<div class=\"pictures\">" + chart_picture(c, ChartKind::mean, lots) +
           chart_picture(c, ChartKind::s, lots) + "</div>\n";
    // This return has to come before the test for breaks: a chart without limits has judged
    // nothing and must not claim "No rule broken".
    if (!limits) return out + "</section>\n";
    if (c.breaks.empty()) return out + "<p class=\"ok\">No rule broken.</p>\n</section>\n";
    out += "<table><tr><th>lot</th><th>chart</th><th>rule</th><th>value</th></tr>\n";
    for (size_t k = 0; k < c.breaks.size() && k < kRowsShown; ++k) {
        const RuleBreak &b = c.breaks[k];
        // b.lot indexes the chart's points, which is why the lot's name is read from the point and
        // not from lots.
        const TrendPoint &p = c.points[b.lot];
        const std::string chart(history::chart_text(b.chart, c.method));
        // Shows the statistic of the chart the rule was broken on, so a lot that breaks rules on
        // both charts has rows with different values.
        const double value = b.chart == ChartKind::mean ? p.mean : p.sd;
        out += "<tr class=\"break\" data-parameter=\"" + html_text(name) + "\" data-lot=\"" +
               html_text(p.lot.name) + "\" data-chart=\"" + html_text(chart) + "\" data-rule=\"" +
               std::to_string(static_cast<int>(b.rule)) + "\">" + cell(p.lot.name) + cell(chart) +
               "<td class=\"fail\">" + html_text(history::rule_text(b.rule)) + "</td>" +
               statistic_cell(Json(value)) + "</tr>\n";
    }
    out += "</table>\n";
    // The rest is only counted: 27 breaks give 20 rows and "and 7 more".
    if (c.breaks.size() > kRowsShown) {
        out += "<p class=\"note\">and " + std::to_string(c.breaks.size() - kRowsShown) +
               " more (history trend lists them all)</p>\n";
    }
    return out + "</section>\n";
}

std::string charts_html(const std::vector<TrendChart> &charts,
                        const std::vector<history::LotRecord> &lots) {
    std::string out = "<h2 id=\"charts\">Control charts</h2>\n";
    if (charts.empty()) return out + "<p class=\"na\">No parameter held.</p>\n";
    // The method is read from the first chart and stated once for all, so the charts are expected
    // to share one method. The verdict is worked out here just for its line on the values, hence
    // no yield is passed.
    out += "<p class=\"note\">" + html_text(history::method_text(charts.front().method)) + ". " +
           html_text(history::values_line(history::trend_verdict(charts, std::nullopt))) + "</p>\n";
    // Every parameter's chart at a glance, its rule breaks beside it.
    out += "<p class=\"chart-index\">";
    for (size_t i = 0; i < charts.size(); ++i) {
        const TrendChart &c = charts[i];
        // Each entry links to the id chart_html gives its heading; the number of breaks follows
        // only when there are some.
        out += std::string(i ? " · " : "") + "<a href=\"#" + html_text(chart_id(c)) + "\">" +
               html_text(history::chart_name(c)) + "</a>" +
               (c.breaks.empty()
                    ? std::string()
                    : " <span class=\"fail\">(" + std::to_string(c.breaks.size()) + ")</span>");
    }
    out += "</p>\n";
    for (const TrendChart &c : charts) out += chart_html(c, lots);
    return out;
}

// One table of repeats, cut at kRowsShown serials.
std::string repeats_table(const std::vector<const history::SerialRepeat *> &repeats) {
    // Takes pointers into the caller's list, so that list must outlive the call. Each serial fills
    // one row per image, with its first four cells spanning them all.
    std::string out =
        "<table><tr><th>plug-in</th><th>serial number</th><th>images</th><th>what</th>"
        "<th>lot</th><th>station</th><th>file</th><th>SHA-256</th></tr>\n";
    for (size_t k = 0; k < repeats.size() && k < kRowsShown; ++k) {
        const history::SerialRepeat &r = *repeats[k];
        // At least 1, because a span of 0 has a meaning of its own in HTML: the cell would reach
        // down through the remaining rows.
        const std::string rows = std::to_string(std::max<size_t>(r.images.size(), 1));
        // Left without its closing bracket on purpose, so that each use can add a class before
        // closing the tag.
        const std::string span = "<td rowspan=\"" + rows + "\"";
        // The fourth cell tells two cases apart: one content is the same file seen again and stays
        // neutral, while two or more contents under one serial are marked as a failure. Three
        // images with two contents read "2 different images".
        out +=
            "<tr class=\"repeat\" data-plugin=\"" + html_text(r.plugin) + "\" data-serial=\"" +
            html_text(r.serial) + "\" data-images=\"" + std::to_string(r.images.size()) +
            "\" data-contents=\"" + std::to_string(r.distinctContents) + "\">" + span + ">" +
            html_text(r.plugin) + "</td>" + span + ">" + html_text(r.serial) + "</td>" + span +
            " class=\"num\">" + std::to_string(r.images.size()) + "</td>" + span +
            (r.distinctContents <= 1
                 ? ">the same bytes imported again"
                 : " class=\"fail\">" + std::to_string(r.distinctContents) + " different images" +
                       (r.importedAgain() > 0 ? ", " + std::to_string(r.importedAgain()) +
                                                    " the same bytes imported again"
                                              : std::string())) +
            "</td>";
        // The first image completes the row opened above; each further one opens a row of its own
        // with only the last four cells. Three images give one "repeat" row and two "repeat-image"
        // rows.
        for (size_t i = 0; i < r.images.size(); ++i) {
            const history::StoredImage &image = r.images[i];
            out += std::string(i == 0 ? "" : "<tr class=\"repeat-image\">") + cell(image.lot.name) +
                   cell(image.lot.station) + "<td class=\"file\">" + file_html(image.file) +
                   "</td><td><code>" + html_text(image.sha256) + "</code></td></tr>\n";
        }
        // A serial without images still has its row open, so four empty cells fill the remaining
        // columns and close it.
        if (r.images.empty()) out += "<td></td><td></td><td></td><td></td></tr>\n";
    }
    out += "</table>\n";
    if (repeats.size() > kRowsShown) {
        out += "<p class=\"note\">and " + std::to_string(repeats.size() - kRowsShown) +
               " more serials (history repeats lists them all)</p>\n";
    }
    return out;
}

// Serials on images of more than one lot, apart from those retested within
// one lot only.
std::string repeats_html(const std::vector<history::SerialRepeat> &repeats) {
    std::string out = "<h2 id=\"repeats\">Serials repeated across lots</h2>\n";
    std::vector<const history::SerialRepeat *> across, within;
    for (const history::SerialRepeat &r : repeats) {
        // Lots are told apart by name alone. For a serial without images all_of is true without
        // calling the lambda, so front() is not touched and the serial lands in the table of
        // retests.
        const bool oneLot = std::ranges::all_of(r.images, [&](const history::StoredImage &m) {
            return m.lot.name == r.images.front().lot.name;
        });
        (oneLot ? within : across).push_back(&r);
    }
    // "None." speaks only of serials across lots; a table of retests may still follow it.
    if (across.empty()) {
        out += "<p class=\"ok\">None.</p>\n";
    } else {
        out +=
            "<p class=\"note\">Serials compared trimmed and case-insensitively (ASCII letters). "
            "One file content imported again is a retest or a lot imported "
            "twice; different images with one serial point at the programming station.</p>\n" +
            repeats_table(across);
    }
    if (!within.empty()) {
        out += "<h3 id=\"retests\">Serials retested within one lot</h3>\n" + repeats_table(within);
    }
    return out;
}

}  // namespace

std::string history_page_html(const HistoryPageInput &in) {
    // The sections are built before anything is joined, because contents_html needs their finished
    // text. The list handed to it must keep the order in which they are appended below.
    const std::string yield = yield_html(in.lots, in.yield),
                      charts = charts_html(in.charts, in.lots), repeats = repeats_html(in.repeats);
    return page_begin("Lot history", in.where) + verdict_html(in) +
           contents_html({yield, charts, repeats}) + yield + charts + repeats + page_end();
}

}  // namespace zubcal::report
