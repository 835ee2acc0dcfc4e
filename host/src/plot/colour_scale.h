// Colours for values: the range a map set's colours span and the palette
// that fills it.
#pragma once

#include <zub_cal_host/plot/plots.h>

#include <span>

#include "canvas.h"

namespace zubcal::plot {

struct ValueRange {
    double low = 0, high = 1;  // low < high
};

// The range the colours of `values` span. A sequential range runs from the
// smallest value to the largest; a diverging range is symmetric about zero,
// so that zero takes the middle colour. Values that are not finite are left
// out; a range with no width is widened so that every value still has a
// colour.
ValueRange value_range(std::span<const double> values, Palette palette);

// The colour of `value` in `range`; values outside it take the end colours,
// values that are not finite a neutral grey.
Rgb colour_of(double value, ValueRange range, Palette palette);

inline constexpr Rgb kNoValue = rgb255(189, 189, 189);

}  // namespace zubcal::plot
