// Heat maps side by side, each with cell indices on its axes, and colour
// bars with value ticks: one for the set or one per map.
#include <zub_cal_host/plot/plots.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>

#include "colour_scale.h"
#include "layout.h"

namespace zubcal::plot {
namespace {

// The longer side of the largest map, in pixels.
constexpr int kMapSide = 260;
constexpr int kBarWidth = 14;
constexpr int kPanelGap = 24;
constexpr int kMapTitleHeight = 20;
constexpr int kBelowMap = 22;  // column ticks and their labels

// Drawing reads values[r * cols + c] without a bounds check, so this has to pass for every map
// first.
void check_map(const Map &map) {
    if (map.values.size() != map.rows * map.cols) {
        throw std::invalid_argument(map.title + ": " + std::to_string(map.values.size()) +
                                    " values for " + std::to_string(map.rows) + " rows of " +
                                    std::to_string(map.cols));
    }
}

// Every map in the set gets this one cell size, so their sizes on the page compare directly. A
// longest side of 20 cells gives 13 pixels; 4 cells would give 65 and are held to 32; 200 cells
// would give 1 and are raised to 2, which makes that map 400 pixels long. Starting `side` at 1
// avoids a division by zero for empty maps.
int cell_pixels(const MapSet &set) {
    size_t side = 1;
    for (const Map &map : set.maps) {
        side = std::max({side, map.rows, map.cols});
    }
    return std::clamp(static_cast<int>(kMapSide / side), 2, 32);
}

// The one value every finite entry holds; none when they differ or none is
// finite.
std::optional<double> only_value(std::span<const double> values) {
    std::optional<double> only;
    for (const double v : values) {
        if (!std::isfinite(v)) {
            continue;
        }
        // The comparison is exact: values that differ only in the last digit count as different
        // and get a real scale.
        if (only && *only != v) {
            return std::nullopt;
        }
        only = v;
    }
    return only;
}

// A colour bar: the range top (high) to bottom (low), ticked on its right.
// Entries of one value have no range to show: the bar is that value in
// words instead, not a scale made up around it.
struct ColourBar {
    // Set even when the bar is only words, because the map's cells are still coloured from it.
    ValueRange range;
    Ticks ticks;
    // One for each tick in the same order; draw() pairs them by index.
    std::vector<std::string> labels;
    int labelWidth = 0;
    // Empty unless all finite entries are equal; width() and draw() both choose their form by it.
    std::string onlyText;

    // `height` must be the height later given to draw(), as the number of ticks asked for depends
    // on it: 260 pixels ask for 9. When no entry is finite there is no single value either, so the
    // bar is a ticked scale over -1..1.
    ColourBar(std::span<const double> values, Palette palette, int height)
        : range(value_range(values, palette)) {
        if (const auto only = only_value(values)) {
            onlyText = "all entries " + value_text(*only);
            labelWidth = static_cast<int>(std::ceil(text_width(onlyText, kLabelFont)));
            return;
        }
        ticks = nice_ticks(range.low, range.high, std::max(2, height / 28));
        for (const double v : ticks.values) {
            labels.push_back(tick_text(v, ticks.step));
            labelWidth = std::max(
                labelWidth, static_cast<int>(std::ceil(text_width(labels.back(), kTickFont))));
        }
    }
    // Adds up the same offsets that draw() uses for the ticks and labels; change them together, or
    // the labels run into the next panel.
    int width() const {
        return onlyText.empty() ? kBarWidth + kTickLength + 2 + labelWidth : labelWidth;
    }

    void draw(Canvas &canvas, int x, int y, int height, Palette palette) const {
        if (!onlyText.empty()) {
            canvas.text(x, y + 13, onlyText, kLabelFont, kInk);
            return;
        }
        Pixels bar{kBarWidth, height,
                   std::vector<uint32_t>(static_cast<size_t>(kBarWidth) * height)};
        for (int row = 0; row < height; ++row) {
            // Row 0 is the high end and the last row exactly the low end. A bar one pixel high
            // would divide by zero, so it takes the middle.
            const double t = height > 1 ? 1.0 - static_cast<double>(row) / (height - 1) : 0.5;
            // Going through colour_of, as the cells do, keeps the bar and the map in the same
            // colours.
            bar.fill(0, row, kBarWidth, 1,
                     colour_of(range.low + t * (range.high - range.low), range, palette));
        }
        canvas.pixels(bar, x, y);
        canvas.frame(x, y, kBarWidth, height, kRule);
        // The reverse of the row-to-value step above, with the same height - 1, so that a tick
        // meets the row holding its colour.
        const auto tickY = [&](double v) {
            const double t = (v - range.low) / (range.high - range.low);
            return std::round(y + (1 - t) * (height - 1)) + 0.5;
        };
        for (const double v : ticks.values) {
            canvas.line(x + kBarWidth, tickY(v), x + kBarWidth + kTickLength, tickY(v), kInk);
        }
        for (size_t i = 0; i < ticks.values.size(); ++i) {
            canvas.text(x + kBarWidth + kTickLength + 2, tickY(ticks.values[i]) + 3.5, labels[i],
                        kTickFont, kInk);
        }
    }
};

struct Panel {
    // Points into the caller's MapSet, which has to outlive the panel.
    const Map *map;
    int x = 0;          // left edge of the row labels
    int mapX = 0;       // left edge of the cells
    int barX = 0;       // left edge of its own colour bar, when it has one
    int width = 0;      // everything the panel takes
    int rowLabels = 0;  // width of the row index labels
};

// `top` is where the map's title line starts; the cells begin kMapTitleHeight lower, level with
// the colour bars.
void draw_map(Canvas &canvas, const Panel &panel, int top, int cell, ValueRange range,
              Palette palette) {
    const Map &map = *panel.map;
    const int w = static_cast<int>(map.cols) * cell, h = static_cast<int>(map.rows) * cell;
    canvas.text(panel.mapX, top + 13, map.title, kLabelFont, kInk);
    const int y = top + kMapTitleHeight;
    // Widened before multiplying, so that the product is not worked out in int.
    Pixels cells{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (size_t r = 0; r < map.rows; ++r) {
        for (size_t c = 0; c < map.cols; ++c) {
            cells.fill(static_cast<int>(c) * cell, static_cast<int>(r) * cell, cell, cell,
                       colour_of(map.values[r * map.cols + c], range, palette));
        }
    }
    canvas.pixels(cells, panel.mapX, y);
    canvas.frame(panel.mapX, y, w, h, kRule);

    // Indices at the cells' centres: column along the bottom, row down the left.
    // Tick marks first, then their labels, so that the marks are one path.
    const Ticks columns = index_ticks(map.cols, std::max(2, w / 26));
    // Row labels stack by height and need less room than column labels side by side. A map of 20
    // by 20 cells at 13 pixels allows 14 row ticks but 10 column ticks, so rows are ticked every 2
    // and columns every 5.
    const Ticks rows = index_ticks(map.rows, std::max(2, h / 18));
    const auto columnX = [&](double c) { return std::round(panel.mapX + (c + 0.5) * cell) + 0.5; };
    const auto rowY = [&](double r) { return std::round(y + (r + 0.5) * cell) + 0.5; };
    for (const double c : columns.values) {
        canvas.line(columnX(c), y + h, columnX(c), y + h + kTickLength, kInk);
    }
    for (const double r : rows.values) {
        canvas.line(panel.mapX - kTickLength, rowY(r), panel.mapX, rowY(r), kInk);
    }
    for (const double c : columns.values) {
        canvas.text(columnX(c), y + h + kTickLength + 10, tick_text(c, 1), kTickFont, kInk,
                    Align::centre);
    }
    for (const double r : rows.values) {
        canvas.text(panel.mapX - kTickLength - 2, rowY(r) + 3.5, tick_text(r, 1), kTickFont, kInk,
                    Align::right);
    }
}

// Works out the whole layout before drawing: the cell size, then the colour bars, whose label
// widths decide how wide a panel is, then the panels from left to right, and from these the size
// of the canvas.
std::string draw_map_set(const MapSet &set, Format format) {
    for (const Map &map : set.maps) {
        check_map(map);
    }
    const int cell = cell_pixels(set);
    int tallest = 0;
    for (const Map &map : set.maps) {
        tallest = std::max(tallest, static_cast<int>(map.rows) * cell);
    }
    const int unitWidth = static_cast<int>(std::ceil(text_width(set.unit, kTickFont)));

    // Colour ranges: one over every value, or one per map.
    std::vector<ColourBar> bars;
    if (set.scale == Scale::shared) {
        std::vector<double> all;
        for (const Map &map : set.maps) {
            all.insert(all.end(), map.values.begin(), map.values.end());
        }
        // The floor of 40 pixels leaves room for ticks beside a very flat map. The picture's
        // height and the draw() calls below repeat it and have to agree.
        bars.emplace_back(all, set.palette, std::max(tallest, 40));
    } else {
        for (const Map &map : set.maps) {
            bars.emplace_back(map.values, set.palette,
                              std::max(static_cast<int>(map.rows) * cell, 40));
        }
    }

    std::vector<Panel> panels;
    int x = kMargin;
    for (size_t i = 0; i < set.maps.size(); ++i) {
        const Map &map = set.maps[i];
        Panel panel{&map};
        panel.x = x;
        // The last row's index is the widest label, so measuring it alone is enough.
        panel.rowLabels = static_cast<int>(
            std::ceil(text_width(std::to_string(map.rows > 0 ? map.rows - 1 : 0), kTickFont)));
        panel.mapX = x + panel.rowLabels + kTickLength + 2;
        const int mapRight = panel.mapX + static_cast<int>(map.cols) * cell;
        // A title starts at the cells' left edge and can reach past a narrow map, so the panel
        // must cover both.
        const int titleRight =
            panel.mapX + static_cast<int>(std::ceil(text_width(map.title, kLabelFont)));
        int right = std::max(mapRight, titleRight);
        if (set.scale == Scale::each) {
            // The unit stands above the bar on the same line as the map's title, so with a unit
            // the bar has to clear the title too. With the map ending at 200 and its title at 240,
            // the bar starts at 250, or at 210 without a unit.
            panel.barX = std::max(mapRight + 10, set.unit.empty() ? 0 : titleRight + 10);
            right = std::max({right, panel.barX + bars[i].width(), panel.barX + unitWidth});
        }
        panel.width = right - x;
        panels.push_back(panel);
        x = right + kPanelGap;
    }
    int sharedBarX = 0;
    if (set.scale == Scale::shared) {
        // Takes back the gap left after the last panel and puts a smaller one of 14 pixels before
        // the shared bar.
        sharedBarX = panels.empty() ? x : x - kPanelGap + 14;
        // The gap is added again so that x ends one gap past the content in both modes, as the
        // width below expects.
        x = std::max(sharedBarX + bars[0].width(), sharedBarX + unitWidth) + kPanelGap;
    }
    const int width =
        std::max(x - kPanelGap + kMargin, title_width(set.title, set.subtitle) + 2 * kMargin);
    const int top = title_height(set.subtitle);
    const int height = top + kMapTitleHeight + std::max(tallest, 40) + kBelowMap + kMargin;

    Canvas canvas(format, width, height);
    draw_title(canvas, set.title, set.subtitle);
    const int mapTop = top + kMapTitleHeight;
    for (size_t i = 0; i < panels.size(); ++i) {
        // A shared scale has a single bar at index 0; otherwise bar i was made from map i, in the
        // same order as the panels.
        const ValueRange range = bars[set.scale == Scale::shared ? 0 : i].range;
        draw_map(canvas, panels[i], top, cell, range, set.palette);
        if (set.scale == Scale::each) {
            const int h = std::max(static_cast<int>(panels[i].map->rows) * cell, 40);
            canvas.text(panels[i].barX, top + 13, set.unit, kTickFont, kMutedInk);
            bars[i].draw(canvas, panels[i].barX, mapTop, h, set.palette);
        }
    }
    // Drawn once, after all the maps, as tall as the tallest of them.
    if (set.scale == Scale::shared) {
        canvas.text(sharedBarX, top + 13, set.unit, kTickFont, kMutedInk);
        bars[0].draw(canvas, sharedBarX, mapTop, std::max(tallest, 40), set.palette);
    }
    return canvas.finish(set.subtitle.empty() ? set.title : set.title + " - " + set.subtitle);
}

}  // namespace

std::string map_set_svg(const MapSet &set) { return draw_map_set(set, Format::svg); }
std::string map_set_png(const MapSet &set) { return draw_map_set(set, Format::png); }

}  // namespace zubcal::plot
