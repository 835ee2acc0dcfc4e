// Sizes and fonts every picture shares, and the axis pieces they draw.
#pragma once

#include <string>

#include "axis_ticks.h"
#include "canvas.h"

namespace zubcal::plot {

inline constexpr int kMargin = 12;
inline constexpr Font kTitleFont{14, true};
inline constexpr Font kSubtitleFont{12, false};
inline constexpr Font kLabelFont{12, false};
inline constexpr Font kTickFont{10, false};
inline constexpr int kTickLength = 4;

// Index ticks for cells 0..count-1: every 1, 2, 5, 10, ... cells, at most
// about `most` of them.
Ticks index_ticks(size_t count, int most);

// Draws the title (and subtitle, when there is one) at the top of a picture
// and returns where the content below them starts.
int draw_title(Canvas &canvas, const std::string &title, const std::string &subtitle);
int title_height(const std::string &subtitle);
int title_width(const std::string &title, const std::string &subtitle);

}  // namespace zubcal::plot
