// A picture of a fixed size in pixels, drawn with cairo and handed back as
// the bytes of an SVG document or a PNG file. The same drawing code makes
// both, so a picture looks the same in a report page and in a PNG file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cairo's own types, so that users of a canvas need not see cairo.h.
struct _cairo;
struct _cairo_surface;

namespace zubcal::plot {

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..1
};
constexpr Rgb rgb255(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

inline constexpr Rgb kInk = rgb255(33, 33, 33);
inline constexpr Rgb kMutedInk = rgb255(97, 97, 97);
inline constexpr Rgb kRule = rgb255(158, 158, 158);
inline constexpr Rgb kGrid = rgb255(230, 230, 230);

struct Font {
    double size = 11;  // pixels
    bool bold = false;
};

enum class Align { left, centre, right };

// A block of pixels drawn 1:1, e.g. the cells of a heat map: in an SVG it
// becomes one embedded PNG image instead of a path per cell.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // width * height, row by row, 0xffRRGGBB
    void fill(int x, int y, int w, int h, Rgb colour);
};

enum class Format { svg, png };

class Canvas {
  public:
    Canvas(Format format, int width, int height);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    void rect(double x, double y, double w, double h, Rgb fill);
    void frame(double x, double y, double w, double h, Rgb stroke);
    void line(double x0, double y0, double x1, double y1, Rgb stroke, double width = 1,
              bool dashed = false);
    // `y` is the baseline. Text that is not valid UTF-8, or holds control
    // characters, is drawn escaped. `degrees` turns it about (x, y),
    // clockwise. In an SVG the text is a <text> element in the font
    // family, drawn by the viewer: glyph outlines of every label would be
    // most of a picture's bytes, again in every picture of a page.
    void text(double x, double y, std::string_view text, Font font, Rgb colour,
              Align align = Align::left, double degrees = 0);
    void pixels(const Pixels &block, double x, double y);

    // The finished picture. `title` names it in the file: the SVG's <title>
    // (shown by a browser, found by a search), the PNG's "Title" text. The
    // texts drawn are the SVG's <desc>.
    std::string finish(const std::string &title);

  private:
    // Lines of one style in a row go into one path, stroked when something
    // else is drawn: an SVG gets one element for an axis's ticks, not one
    // per tick.
    struct LineStyle {
        Rgb colour;
        double width;
        bool dashed;
    };
    void stroke_lines();
    std::optional<LineStyle> lines_;
    // Rectangles of one colour in a row are one filled path too.
    void fill_rects();
    std::optional<Rgb> fills_;
    // Whatever is batched drawn, before something else is.
    void flush();

    Format format_;
    std::string svg_;
    std::string words_;  // every text drawn, a line each
    // An SVG's texts, written as elements when it is finished: texts of one
    // style in a row share one group that gives the style (and the turn).
    struct Label {
        double x, y;
        std::string text;
        Font font;
        Rgb colour;
        Align align;
        double degrees;
    };
    std::vector<Label> labels_;
    std::string label_elements() const;
    _cairo_surface *surface_;
    _cairo *cr_;
};

// Width in pixels of `text` drawn in `font`.
double text_width(std::string_view text, Font font);

}  // namespace zubcal::plot
