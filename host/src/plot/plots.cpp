// Placeholder pictures: each picture is a labelled box until the drawing
// library is wired in.
#include <zub_cal_host/plots.h>

#include <stdexcept>

namespace zubcal::plot {
namespace {

// Works byte by byte, so multi-byte UTF-8 passes through unchanged. Each character is replaced as
// it is read, so the ampersands of entities already written to the result are not escaped a second
// time.
std::string xml_text(const std::string &text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Escapes the title itself, so callers hand over raw text. The frame runs from 0.5 to 479.5 in a
// picture 480 wide, which keeps its one-pixel stroke whole at the edges.
std::string box(const std::string &title) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"120\">"
           "<rect x=\"0.5\" y=\"0.5\" width=\"479\" height=\"119\" fill=\"none\" stroke=\"#888\"/>"
           "<text x=\"8\" y=\"20\" font-family=\"sans-serif\" font-size=\"13\">" +
           xml_text(title) + "</text></svg>";
}

}  // namespace

std::string map_set_svg(const MapSet &set) { return box(set.title); }
// Throws for any set, so a caller gets an exception and no bytes.
std::string map_set_png(const MapSet &) {
    throw std::runtime_error("PNG pictures are not available");
}
std::string histogram_svg(const Histogram &histogram) { return box(histogram.title); }
std::string gauge_chart_svg(const GaugeChart &chart) { return box(chart.title); }

}  // namespace zubcal::plot
