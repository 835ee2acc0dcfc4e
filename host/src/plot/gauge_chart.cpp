// Single values each against its window: a horizontal track per value with
// the window shaded, its ends valued, and the value marked in a colour that
// says whether it passed.
#include <zub_cal_host/plot/plots.h>

#include <algorithm>
#include <cmath>

#include "layout.h"

namespace zubcal::plot {
namespace {

// The least width; a picture grows past it for a long title or wide verdicts.
constexpr int kWidth = 520;
// Holds the track, from 4 to 14 below the row's top, and the window's end values, whose baseline
// is at 25.
constexpr int kRowHeight = 34;
constexpr int kTrackHeight = 10;
constexpr Rgb kTrack = rgb255(238, 238, 238);
constexpr Rgb kWindow = rgb255(200, 230, 201);
constexpr Rgb kWindowEdge = rgb255(102, 187, 106);
constexpr Rgb kPass = rgb255(46, 125, 50);
constexpr Rgb kFail = rgb255(198, 40, 40);

// Both measured and drawn by draw_gauge_chart, so the room kept on the right matches the text
// written there.
std::string verdict_text(const Gauge &gauge) {
    return value_text(gauge.value) + (gauge.pass ? "  pass" : "  FAIL");
}

// Measures all rows before drawing, because the tracks share one left edge and one width.
std::string draw_gauge_chart(const GaugeChart &chart, Format format) {
    double labelWidth = 0, verdictWidth = 0;
    for (const Gauge &gauge : chart.gauges) {
        labelWidth = std::max(labelWidth, text_width(gauge.label, kLabelFont));
        verdictWidth = std::max(verdictWidth, text_width(verdict_text(gauge), kLabelFont));
    }
    const int trackX = kMargin + static_cast<int>(std::ceil(std::min(labelWidth, 200.0))) + 12;
    // The 160 is the narrowest track allowed. With trackX 105 and verdicts 70 wide the sum is 359,
    // so 520 wins and trackW becomes 321.
    const int width =
        std::max({kWidth, trackX + 160 + static_cast<int>(std::ceil(verdictWidth)) + 12 + kMargin,
                  title_width(chart.title, {}) + 2 * kMargin});
    const int trackW = width - trackX - static_cast<int>(std::ceil(verdictWidth)) - 12 - kMargin;
    const int top = title_height({});
    const int height = top + static_cast<int>(chart.gauges.size()) * kRowHeight + kMargin;

    Canvas canvas(format, width, height);
    draw_title(canvas, chart.title, {});
    for (size_t i = 0; i < chart.gauges.size(); ++i) {
        const Gauge &gauge = chart.gauges[i];
        const int rowY = top + static_cast<int>(i) * kRowHeight;
        const double trackY = rowY + 4;

        // Each track spans its own window and value, with room either side.
        double low = gauge.value, high = gauge.value;
        // A missing or infinite end does not stretch the scale.
        for (const auto &end : {gauge.low, gauge.high}) {
            if (end && std::isfinite(*end)) {
                low = std::min(low, *end);
                high = std::max(high, *end);
            }
        }
        // A window of 10 to 20 with the value 15 gives a pad of 2, so the track runs from 8 to 22.
        double pad = (high - low) * 0.2;
        // Without any width the scale would divide by zero in xOf: a lone value of 50 gets 45 to
        // 55, a lone 0 gets -1 to 1.
        if (!(pad > 0)) {
            pad = std::isfinite(low) && low != 0 ? std::abs(low) * 0.1 : 1;
        }
        low -= pad;
        high += pad;
        const auto xOf = [&](double v) {
            return trackX + std::clamp((v - low) / (high - low), 0.0, 1.0) * trackW;
        };

        canvas.text(kMargin, trackY + kTrackHeight - 1, gauge.label, kLabelFont, kInk);
        canvas.rect(trackX, trackY, trackW, kTrackHeight, kTrack);
        const bool hasLow = gauge.low && std::isfinite(*gauge.low);
        const bool hasHigh = gauge.high && std::isfinite(*gauge.high);
        // An open side is shaded to the track's end; with neither end known the track stays plain.
        if (hasLow || hasHigh) {
            const double x0 = hasLow ? xOf(*gauge.low) : trackX;
            const double x1 = hasHigh ? xOf(*gauge.high) : trackX + trackW;
            canvas.rect(x0, trackY, x1 - x0, kTrackHeight, kWindow);
            const auto edge = [&](double x, double v) {
                // The half pixel puts a thin upright line on a pixel's middle: 100.3 becomes
                // 100.5.
                const double ex = std::round(x) + 0.5;
                canvas.line(ex, trackY, ex, trackY + kTrackHeight, kWindowEdge);
                canvas.text(ex, trackY + kTrackHeight + 11, value_text(v), kTickFont, kMutedInk,
                            Align::centre);
            };
            if (hasLow) {
                edge(x0, *gauge.low);
            }
            if (hasHigh) {
                edge(x1, *gauge.high);
            }
        }
        // The verdict is taken from the gauge as given, not worked out from the window here.
        const Rgb mark = gauge.pass ? kPass : kFail;
        // A value that is not finite has no place on the track, so only its verdict text is
        // written.
        if (std::isfinite(gauge.value)) {
            canvas.rect(std::round(xOf(gauge.value)) - 1.5, trackY - 3, 3, kTrackHeight + 6, mark);
        }
        canvas.text(trackX + trackW + 12, trackY + kTrackHeight - 1, verdict_text(gauge),
                    kLabelFont, mark);
    }
    return canvas.finish(chart.title);
}

}  // namespace

std::string gauge_chart_svg(const GaugeChart &chart) {
    return draw_gauge_chart(chart, Format::svg);
}

}  // namespace zubcal::plot
