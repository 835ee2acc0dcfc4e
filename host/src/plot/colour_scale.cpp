/*
 * Turns numbers into colours in two steps: value_range finds the span of a set of values once,
 * then colour_of places each value as a fraction of that span and blends the two nearest palette
 * stops. Both calls need the same palette, because only a range made for the diverging one is
 * symmetric and puts zero on its grey middle stop.
 */
#include "colour_scale.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zubcal::plot {
namespace {

// Viridis, sampled at nine even steps: perceptually even, readable in grey
// and by most colour-blind readers.
constexpr std::array<Rgb, 9> kSequential = {
    rgb255(68, 1, 84),    rgb255(71, 44, 122),  rgb255(59, 81, 139),
    rgb255(44, 113, 142), rgb255(33, 144, 141), rgb255(39, 173, 129),
    rgb255(92, 200, 99),  rgb255(170, 220, 50), rgb255(253, 231, 37),
};
// Blue through light grey to red (ColorBrewer RdBu), the grey at zero.
constexpr std::array<Rgb, 9> kDiverging = {
    rgb255(33, 102, 172),  rgb255(67, 147, 195),  rgb255(146, 197, 222),
    rgb255(209, 229, 240), rgb255(247, 247, 247), rgb255(253, 219, 199),
    rgb255(244, 165, 130), rgb255(214, 96, 77),   rgb255(178, 24, 43),
};

// Nine stops leave eight intervals: t = 0.3 becomes 2.4, which is 40% of the way from stop 2 to
// stop 3.
Rgb interpolate(const std::array<Rgb, 9> &stops, double t) {
    t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
    // At t = 1 the index would be 8 and stops[i + 1] would lie past the end; held at 7, f becomes
    // 1 and gives the last stop.
    const size_t i = std::min(static_cast<size_t>(t), stops.size() - 2);
    const double f = t - i;
    const Rgb &a = stops[i], &b = stops[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace

ValueRange value_range(std::span<const double> values, Palette palette) {
    double low = INFINITY, high = -INFINITY;
    for (const double v : values) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (low > high) {  // nothing finite
        low = 0;
        high = 0;
    }
    // Values from -2 to 5 give -5..5.
    if (palette == Palette::diverging) {
        const double reach = std::max(std::abs(low), std::abs(high));
        return reach > 0 ? ValueRange{-reach, reach} : ValueRange{-1, 1};
    }
    if (low == high) {
        // The pad is relative, so 50 alone gives 49.5..50.5; zero has no size to scale by and gets
        // -1..1.
        const double pad = low == 0 ? 1 : std::abs(low) * 0.01;
        return {low - pad, high + pad};
    }
    return {low, high};
}

Rgb colour_of(double value, ValueRange range, Palette palette) {
    // Has to come before the interpolation: clamp lets a NaN through, and it can't be converted to
    // an index. Infinities turn grey too, not an end colour.
    if (!std::isfinite(value)) {
        return kNoValue;
    }
    const double t = (value - range.low) / (range.high - range.low);
    return interpolate(palette == Palette::diverging ? kDiverging : kSequential, t);
}

}  // namespace zubcal::plot
