/*
 * Picks round tick positions for an axis and writes them as text; the step that nice_ticks chooses
 * is what tick_text needs to settle the number of decimals.
 */
#include "axis_ticks.h"

#include <zub_cal_host/text/number_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zubcal::plot {

Ticks nice_ticks(double low, double high, int most) {
    Ticks ticks;
    // Written as a negation so that NaN is caught too; such a range gets a single tick at low.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) {
        ticks.values.push_back(low);
        return ticks;
    }
    // For 0 to 37 with most = 5, rough is 7.4 and power 1; 1, 2 and 5 are too small, so the step
    // stays 10 and the ticks are 0, 10, 20, 30.
    const double rough = (high - low) / std::max(most, 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (const double m : {1.0, 2.0, 5.0}) {
        if (power * m >= rough) {
            step = power * m;
            break;
        }
    }
    ticks.step = step;
    // Steps counted as integers, so that no rounding creeps in along an axis.
    const double first = std::ceil(low / step - 1e-9);
    // The small allowance keeps an end tick that rounding would lose: 0.3 / 0.1 comes out just
    // below 3.
    const double last = std::floor(high / step + 1e-9);
    for (double k = first; k <= last; ++k) {
        const double v = k * step;
        // Also turns a negative zero into 0, which would print as "-0".
        ticks.values.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

std::string tick_text(double value, double step) {
    char text[32];
    // A step of 0.05 gives 1.3, rounded up to 2 decimals.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    if (decimals > 6 || std::abs(value) >= 1e7) {
        std::snprintf(text, sizeof text, "%.3g", value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}

std::string value_text(double value) { return number_text(value); }

}  // namespace zubcal::plot
