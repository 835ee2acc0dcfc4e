// Values over lots with their control limits: points joined by a line,
// limits as dashed steps, flagged points in red with their flags in a row
// above the plot, over their lot.
#include <zub_cal_host/plot/plots.h>

#include <algorithm>
#include <cmath>

#include "layout.h"

namespace zubcal::plot {
namespace {

constexpr int kPlotHeight = 180;
constexpr int kLeft = 64;  // value labels
constexpr int kRight = 16;
constexpr int kFlagGap = 6;  // between the row of flags and the plot
// A lot's room; a line of upright kTickFont text needs kLineRoom across, so
// in a long history only every k-th lot's name is written, and a flag only
// where no flag of the k-1 lots before it is.
constexpr double kMinStep = 6, kMaxStep = 28;
constexpr double kLineRoom = 12;
constexpr int kMinPlotWidth = 560;
constexpr size_t kLabelChars = 16;  // longer lot names are cut, the table has them whole
constexpr Rgb kValue = rgb255(70, 130, 180);
constexpr Rgb kFlagged = rgb255(198, 40, 40);
constexpr Rgb kLimit = rgb255(198, 40, 40);
constexpr Rgb kCentre = rgb255(46, 125, 50);

// A lot's label as written under the axis: cut with an ellipsis when long.
std::string label_text(const std::string &label) {
    if (label.size() <= kLabelChars) return label;
    size_t cut = kLabelChars - 1;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
    return label.substr(0, cut) + "\u2026";
}

std::string draw_series(const SeriesChart &chart, Format format) {
    const size_t count = chart.points.size();
    // A point's room: wide enough to tell lots apart and to write each one's
    // name and flags upright, narrow enough that a long history stays a
    // picture a page can hold.
    const double step =
        count == 0 ? kMaxStep
                   : std::clamp(static_cast<double>(kMinPlotWidth) / count, kMinStep, kMaxStep);
    const int plotW = std::max(kMinPlotWidth, static_cast<int>(std::ceil(step * count)));
    const bool named = !chart.labels.empty();
    const size_t every = std::max<size_t>(1, static_cast<size_t>(std::ceil(kLineRoom / step)));
    double labelRoom = 0, flagRoom = 0;
    for (size_t i = 0; i < count; ++i) {
        if (named && i % every == 0 && i < chart.labels.size()) {
            labelRoom = std::max(labelRoom, text_width(label_text(chart.labels[i]), kTickFont));
        }
        flagRoom = std::max(flagRoom, text_width(chart.points[i].flag, kTickFont));
    }
    const int top = title_height({}) + static_cast<int>(std::ceil(flagRoom)) + kFlagGap;
    const int axisRoom = named ? kTickLength + 4 + static_cast<int>(std::ceil(labelRoom)) : 18;
    const int below = axisRoom + 16 + (chart.note.empty() ? 0 : 18);
    const std::string axis = "lot, oldest first; " + chart.yLabel;
    const int captionWidth = static_cast<int>(
        std::ceil(std::max(text_width(chart.note, kLabelFont), text_width(axis, kLabelFont))));
    const int width = std::max({kLeft + plotW + kRight, title_width(chart.title, {}) + 2 * kMargin,
                                kLeft + captionWidth + kMargin});
    const int height = top + kPlotHeight + below + kMargin;
    const int plotX = kLeft, plotBottom = top + kPlotHeight;

    double low = INFINITY, high = -INFINITY;
    for (const SeriesPoint &p : chart.points) {
        for (const auto &v : {p.value, p.lower, p.centre, p.upper}) {
            if (v && std::isfinite(*v)) {
                low = std::min(low, *v);
                high = std::max(high, *v);
            }
        }
    }
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    if (!(high > low)) {
        const double pad = low == 0 ? 1 : std::abs(low) * 0.01;
        low -= pad;
        high += pad;
    }
    const double pad = (high - low) * 0.06;
    low -= pad;
    high += pad;
    const auto yOf = [&](double v) { return plotBottom - (v - low) / (high - low) * kPlotHeight; };
    const auto xOf = [&](size_t i) { return plotX + (static_cast<double>(i) + 0.5) * step; };

    Canvas canvas(format, width, height);
    draw_title(canvas, chart.title, {});

    const Ticks yTicks = nice_ticks(low, high, 5);
    const auto tickY = [&](double v) { return std::round(yOf(v)) + 0.5; };
    for (const double v : yTicks.values) {
        canvas.line(plotX, tickY(v), plotX + plotW, tickY(v), kGrid);
    }
    for (const double v : yTicks.values) {
        canvas.line(plotX - kTickLength, tickY(v), plotX, tickY(v), kInk);
    }
    for (const double v : yTicks.values) {
        canvas.text(plotX - kTickLength - 2, tickY(v) + 3.5, tick_text(v, yTicks.step), kTickFont,
                    kInk, Align::right);
    }

    // Limits and centre as steps, a point's own across its room.
    const auto steps = [&](std::optional<double> SeriesPoint::*which, Rgb colour, bool dashed) {
        for (size_t i = 0; i < count; ++i) {
            const auto &v = chart.points[i].*which;
            if (v && std::isfinite(*v)) {
                canvas.line(xOf(i) - step / 2, yOf(*v), xOf(i) + step / 2, yOf(*v), colour, 1.2,
                            dashed);
            }
        }
    };
    steps(&SeriesPoint::centre, kCentre, false);
    steps(&SeriesPoint::lower, kLimit, true);
    steps(&SeriesPoint::upper, kLimit, true);

    // The line joins neighbouring points that have a value.
    std::optional<size_t> previous;
    for (size_t i = 0; i < count; ++i) {
        const auto &v = chart.points[i].value;
        if (!v || !std::isfinite(*v)) {
            previous.reset();
            continue;
        }
        if (previous) {
            canvas.line(xOf(*previous), yOf(*chart.points[*previous].value), xOf(i), yOf(*v),
                        kValue, 1.2);
        }
        previous = i;
    }
    const double mark = std::min(3.0, step / 3);
    for (size_t i = 0; i < count; ++i) {
        const SeriesPoint &p = chart.points[i];
        if (!p.value || !std::isfinite(*p.value)) continue;
        const double r = p.flag.empty() ? mark : mark + 1.5;
        canvas.rect(xOf(i) - r, yOf(*p.value) - r, 2 * r, 2 * r,
                    p.flag.empty() ? kValue : kFlagged);
    }
    // The rules a lot breaks, upright in a row above the plot over their
    // lot: flags of neighbouring lots stand side by side, never on top of
    // each other or of the points.
    const double upright = kTickFont.size * 0.35;  // the text's middle off its baseline
    std::optional<size_t> lastFlag;
    for (size_t i = 0; i < count; ++i) {
        const SeriesPoint &p = chart.points[i];
        if (p.flag.empty() || !p.value || !std::isfinite(*p.value)) continue;
        if (lastFlag && i - *lastFlag < every) continue;
        lastFlag = i;
        canvas.text(xOf(i) + upright, top - kFlagGap + 2, p.flag, kTickFont, kFlagged, Align::left,
                    -90);
    }

    canvas.line(plotX - 0.5, top, plotX - 0.5, plotBottom, kInk);
    canvas.line(plotX, plotBottom + 0.5, plotX + plotW, plotBottom + 0.5, kInk);
    if (named) {
        // Each lot by its name, upright under its tick, reading upwards.
        for (size_t i = 0; i < count; i += every) {
            const double x = std::round(xOf(i)) + 0.5;
            canvas.line(x, plotBottom, x, plotBottom + kTickLength, kInk);
        }
        for (size_t i = 0; i < count && i < chart.labels.size(); i += every) {
            canvas.text(std::round(xOf(i)) + 0.5 + upright, plotBottom + kTickLength + 3,
                        label_text(chart.labels[i]), kTickFont, kInk, Align::right, -90);
        }
    } else {
        // Lots counted from 1, oldest first.
        const Ticks xTicks = index_ticks(count, std::max(2, plotW / 50));
        for (const double t : xTicks.values) {
            const double x = std::round(xOf(static_cast<size_t>(t))) + 0.5;
            canvas.line(x, plotBottom, x, plotBottom + kTickLength, kInk);
        }
        for (const double t : xTicks.values) {
            canvas.text(std::round(xOf(static_cast<size_t>(t))) + 0.5,
                        plotBottom + kTickLength + 11, std::to_string(static_cast<size_t>(t) + 1),
                        kTickFont, kInk, Align::centre);
        }
    }
    int y = plotBottom + axisRoom + 14;
    canvas.text(plotX, y, axis, kLabelFont, kInk);
    if (!chart.note.empty()) {
        y += 18;
        canvas.text(plotX, y, chart.note, kLabelFont, kMutedInk);
    }
    return canvas.finish(chart.title);
}

}  // namespace

std::string series_chart_svg(const SeriesChart &chart) { return draw_series(chart, Format::svg); }

}  // namespace zubcal::plot
