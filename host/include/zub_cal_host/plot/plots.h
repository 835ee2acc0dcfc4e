// Pictures of calibration data: heat maps of tables, histograms of a lot's
// values against their limits, and single values against their windows.
//
// Every picture is returned whole, as the bytes of an SVG document (an <svg>
// element with its width and height in pixels and a <title>, its text drawn
// as outlines, no outside references, ids unique to the picture: it can be
// written to a file or put inline in an HTML page beside other pictures) or
// of a PNG file with the title as its "Title" text, for the caller to write
// as it writes any output. An SVG's <desc> holds every text it draws, so that
// its words can be searched and read aloud. The same input gives the same bytes on one
// machine (the glyphs come from its DejaVu Sans). A Map whose values do not
// fill rows x cols is refused with std::invalid_argument, a picture cairo
// cannot draw (out of memory) with std::runtime_error; values that are not
// finite are drawn grey.
//
// Drawn with cairo (libzubcal-plot, the target zub_cal_plot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubcal::plot {

// One table: rows x cols values, row by row from the top left.
struct Map {
    std::string title;  // e.g. "LSC channel 0"
    size_t rows = 0, cols = 0;
    std::vector<double> values;  // rows * cols
};

// Several maps of one kind drawn side by side, e.g. the four lens-shading
// channels, with colour bars. A scale whose maps hold one value throughout
// gets no colour bar but that value in words ("all entries 1"). `shared`: one colour scale over all
// maps, so the same colour is the same value everywhere; `each`: a scale per map.
enum class Scale { shared, each };
// `sequential` for values (low to high); `diverging` for differences,
// centred on zero so that zero has the middle colour.
enum class Palette { sequential, diverging };

struct MapSet {
    std::string title;     // names the image and what is drawn, e.g. "dw_good.bin  serial 123  LSC"
    std::string subtitle;  // optional second line
    std::vector<Map> maps;
    Scale scale = Scale::shared;
    Palette palette = Palette::sequential;
    std::string unit;  // label of the colour bar; may be empty
};

// Counts of a lot's values in bins of equal width, and the limits they are
// judged by.
struct Histogram {
    std::string title;                             // e.g. "wbUnitRG"
    std::string xLabel;                            // e.g. "R/G ratio"
    double low = 0, high = 0;                      // edges of the first and last bin
    std::vector<uint64_t> counts;                  // bins of width (high - low) / counts.size()
    std::optional<double> lowerLimit, upperLimit;  // drawn as lines
    std::string note;                              // e.g. "n 2000  mean 0.512  sd 0.004  Cpk 1.71"
    // Every value equals this one: drawn as one bar at the value, labelled
    // with it, instead of bins over a range the values do not have.
    std::optional<double> onlyValue;
};

// Single values each against a window, e.g. an image's white-balance ratios
// against [golden - min, golden + max] or its AF stroke against its limit.
struct Gauge {
    std::string label;
    double value = 0;
    std::optional<double> low, high;  // the window; an open end is absent
    bool pass = true;                 // drawn in a colour that says so
};

struct GaugeChart {
    std::string title;
    std::vector<Gauge> gauges;
};

// Values in order (one per lot, oldest first) joined by a line, each against
// a centre line and control limits of its own, drawn as steps, so that
// limits that change from point to point show as they are. A flagged point
// is drawn in red with its flag (the rules it breaks, "1,4") above it.
struct SeriesPoint {
    std::optional<double> value;  // absent: no point, and the line skips it
    std::optional<double> lower, centre, upper;
    std::string flag;
};

struct SeriesChart {
    std::string title;   // e.g. "wbUnitRG  X-bar"
    std::string yLabel;  // e.g. "lot mean"
    std::string note;    // a line under the plot
    std::vector<SeriesPoint> points;
    // The lot axis: a name per point (a lot's name or date), written under
    // it turned upright so that every lot has its own; empty: the points
    // are numbered from 1.
    std::vector<std::string> labels = {};
};

std::string map_set_svg(const MapSet &set);
std::string map_set_png(const MapSet &set);
std::string histogram_svg(const Histogram &histogram);
std::string gauge_chart_svg(const GaugeChart &chart);
std::string series_chart_svg(const SeriesChart &chart);

}  // namespace zubcal::plot
