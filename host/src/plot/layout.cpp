/*
 * Lays out the title block and picks the tick positions for cell indices. A picture calls
 * title_height and title_width to size its canvas, then draw_title, which returns that same height
 * as the start of the content.
 */
#include "layout.h"

#include <algorithm>
#include <cmath>

namespace zubcal::plot {

Ticks index_ticks(size_t count, int most) {
    Ticks ticks;
    const double span = count > 0 ? static_cast<double>(count - 1) : 0;
    // With a limit of 1 the test below could not pass for two cells or more, and the search would
    // run on.
    most = std::max(most, 2);
    double step = 1;
    for (double power = 1;; power *= 10) {
        bool found = false;
        for (const double m : {1.0, 2.0, 5.0}) {
            // For 100 cells and at most 10 ticks, step 10 gives 10.9 and is refused; step 20 gives
            // 5.95, so the ticks are 0, 20, 40, 60 and 80.
            if (span / (m * power) + 1 <= most) {
                step = m * power;
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    ticks.step = step;
    for (double v = 0; v <= span; v += step) {
        ticks.values.push_back(v);
    }
    return ticks;
}

int title_height(const std::string &subtitle) { return kMargin + (subtitle.empty() ? 24 : 40); }

int title_width(const std::string &title, const std::string &subtitle) {
    return static_cast<int>(
        std::ceil(std::max(text_width(title, kTitleFont), text_width(subtitle, kSubtitleFont))));
}

int draw_title(Canvas &canvas, const std::string &title, const std::string &subtitle) {
    canvas.text(kMargin, kMargin + 12, title, kTitleFont, kInk);
    if (!subtitle.empty()) {
        canvas.text(kMargin, kMargin + 28, subtitle, kSubtitleFont, kMutedInk);
    }
    return title_height(subtitle);
}

}  // namespace zubcal::plot
