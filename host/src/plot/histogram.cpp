// A lot's values in bins, on axes with ticks, with its limits as labelled
// lines and a line of figures under it.
#include <zub_cal_host/plot/plots.h>

#include <algorithm>
#include <cmath>

#include "layout.h"

namespace zubcal::plot {
namespace {

constexpr int kWidth = 520;
constexpr int kPlotHeight = 170;
constexpr int kLeft = 56;   // count labels
constexpr int kRight = 24;  // room for a limit's label at the edge
constexpr int kLimitLabels = 16;
constexpr Rgb kBar = rgb255(70, 130, 180);
constexpr Rgb kLimit = rgb255(198, 40, 40);

std::string draw_histogram(const Histogram &histogram, Format format) {
    const int top = title_height({}) + kLimitLabels;
    const int below = 18 + (histogram.xLabel.empty() ? 0 : 16) + (histogram.note.empty() ? 0 : 18);
    // Wide enough for the title and every line under the plot: a caption
    // is never cut at the picture's edge.
    const int captionWidth = static_cast<int>(std::ceil(std::max(
        text_width(histogram.note, kLabelFont), text_width(histogram.xLabel, kLabelFont))));
    const int width = std::max(
        {kWidth, title_width(histogram.title, {}) + 2 * kMargin, kLeft + captionWidth + kMargin});
    const int height = top + kPlotHeight + below + kMargin;
    const int plotX = kLeft, plotW = width - kLeft - kRight;
    const int plotBottom = top + kPlotHeight;

    // The x axis spans the bins and both limits, so that a limit far off
    // the values still shows where it is.
    uint64_t total = 0;
    for (const uint64_t c : histogram.counts) {
        total += c;
    }
    const bool single = histogram.onlyValue && std::isfinite(*histogram.onlyValue);
    double low = single ? *histogram.onlyValue : histogram.low;
    double high = single ? *histogram.onlyValue : histogram.high;
    for (const auto &limit : {histogram.lowerLimit, histogram.upperLimit}) {
        if (limit && std::isfinite(*limit)) {
            low = std::min(low, *limit);
            high = std::max(high, *limit);
        }
    }
    if (!(high > low)) {
        const double pad = low == 0 ? 1 : std::abs(low) * 0.01;
        low -= pad;
        high += pad;
    }
    if (single || low < histogram.low || high > histogram.high) {
        const double pad = (high - low) * 0.04;
        low -= pad;
        high += pad;
    }
    const auto xOf = [&](double v) { return plotX + (v - low) / (high - low) * plotW; };

    uint64_t most = single ? std::max<uint64_t>(total, 1) : 1;
    for (const uint64_t c : histogram.counts) {
        most = std::max(most, c);
    }
    const Ticks countTicks = nice_ticks(0, static_cast<double>(most), 5);
    const double countTop =
        std::max(static_cast<double>(most), countTicks.values.back() < most
                                                ? countTicks.values.back() + countTicks.step
                                                : countTicks.values.back());
    const auto yOf = [&](double count) { return plotBottom - count / countTop * kPlotHeight; };

    Canvas canvas(format, width, height);
    draw_title(canvas, histogram.title, {});

    // Grid, then marks, then labels: each kind one path in an SVG.
    const auto countY = [&](double c) { return std::round(yOf(c)) + 0.5; };
    for (const double c : countTicks.values) {
        canvas.line(plotX, countY(c), plotX + plotW, countY(c), kGrid);
    }
    for (const double c : countTicks.values) {
        canvas.line(plotX - kTickLength, countY(c), plotX, countY(c), kInk);
    }
    for (const double c : countTicks.values) {
        canvas.text(plotX - kTickLength - 2, countY(c) + 3.5, tick_text(c, countTicks.step),
                    kTickFont, kInk, Align::right);
    }

    if (single) {
        // One bar at the value, and the value in words above it.
        const double x = std::round(xOf(*histogram.onlyValue));
        const double y = yOf(static_cast<double>(total));
        canvas.rect(x - 3, y, 6, plotBottom - y, kBar);
        const std::string label =
            (total == 1 ? std::string("1 value ") : "all " + std::to_string(total) + " values ") +
            value_text(*histogram.onlyValue);
        // Beside the bar, on the side with room, near the top of the plot.
        const double w = text_width(label, kLabelFont);
        const bool right = x + 8 + w <= plotX + plotW;
        canvas.text(right ? x + 8 : x - 8, top + 14, label, kLabelFont, kInk,
                    right ? Align::left : Align::right);
    }
    const size_t bins = single ? 0 : histogram.counts.size();
    const double binWidth = bins > 0 ? (histogram.high - histogram.low) / bins : 0;
    for (size_t i = 0; i < bins; ++i) {
        if (histogram.counts[i] == 0) {
            continue;
        }
        const double x0 = xOf(histogram.low + i * binWidth);
        const double x1 = xOf(histogram.low + (i + 1) * binWidth);
        const double y = yOf(static_cast<double>(histogram.counts[i]));
        // A hairline between neighbouring bars keeps the bins apart.
        canvas.rect(x0, y, std::max(x1 - x0 - (x1 - x0 > 3 ? 0.5 : 0), 0.5), plotBottom - y, kBar);
    }

    canvas.line(plotX - 0.5, top, plotX - 0.5, plotBottom, kInk);
    canvas.line(plotX, plotBottom + 0.5, plotX + plotW, plotBottom + 0.5, kInk);
    const Ticks xTicks = nice_ticks(low, high, std::max(2, plotW / 70));
    const auto tickX = [&](double v) { return std::round(xOf(v)) + 0.5; };
    for (const double v : xTicks.values) {
        canvas.line(tickX(v), plotBottom, tickX(v), plotBottom + kTickLength, kInk);
    }
    for (const double v : xTicks.values) {
        canvas.text(tickX(v), plotBottom + kTickLength + 11, tick_text(v, xTicks.step), kTickFont,
                    kInk, Align::centre);
    }
    int y = plotBottom + 18;
    if (!histogram.xLabel.empty()) {
        y += 14;
        canvas.text(plotX + plotW / 2.0, y, histogram.xLabel, kLabelFont, kInk, Align::centre);
    }
    if (!histogram.note.empty()) {
        y += 18;
        canvas.text(plotX, y, histogram.note, kLabelFont, kMutedInk);
    }

    // Limits: dashed lines over the plot, named and valued above it; a label
    // that would leave the picture is turned to face inwards.
    const auto limit = [&](const std::optional<double> &value, const char *name, bool lower) {
        if (!value || !std::isfinite(*value)) {
            return;
        }
        const double x = std::round(xOf(*value)) + 0.5;
        canvas.line(x, top - 4, x, plotBottom, kLimit, 1.5, true);
        const std::string label = std::string(name) + " " + value_text(*value);
        const double w = text_width(label, kTickFont);
        Align align = lower ? Align::right : Align::left;
        const double ax = lower ? x - 3 : x + 3;
        if (lower && ax - w < kMargin) {
            align = Align::left;
        } else if (!lower && ax + w > width - kMargin) {
            align = Align::right;
        }
        canvas.text(align == Align::left ? (lower ? x + 3 : ax) : (lower ? ax : x - 3), top - 6,
                    label, kTickFont, kLimit, align);
    };
    limit(histogram.lowerLimit, "lower limit", true);
    limit(histogram.upperLimit, "upper limit", false);

    return canvas.finish(histogram.title);
}

}  // namespace

std::string histogram_svg(const Histogram &histogram) {
    return draw_histogram(histogram, Format::svg);
}

}  // namespace zubcal::plot
