/*
 * Draws through one cairo context and returns the result as bytes. rect() and line() only extend
 * the context's current path while the style stays the same; each other drawing call, and a change
 * of style, first flushes that path, so things are painted in the order they were asked for.
 * Rectangles and lines share the one path, so at most one of `fills_` and `lines_` is set at a
 * time. Text is drawn at once for a PNG, but collected in `labels_` for an SVG and turned into
 * elements by finish(), which must be the last call.
 */
#include "canvas.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <zlib.h>
#include <zub_cal_host/core/text_escape.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "svg_tidy.h"

namespace zubcal::plot {
namespace {

// DejaVu Sans is on every Debian machine that has fonts-dejavu-core; where
// it is missing fontconfig picks the nearest sans-serif face.
constexpr const char *kFontFamily = "DejaVu Sans";

// Cairo hands its output over in pieces, so each is appended; `closure` is the string that was
// given along with this function.
cairo_status_t append_to_string(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void set_font(cairo_t *cr, Font font) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
}

void set_colour(cairo_t *cr, Rgb colour) { cairo_set_source_rgb(cr, colour.r, colour.g, colour.b); }

// Exact comparison is enough: a near miss merely starts a new path or group.
bool same_colour(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A coordinate as an SVG attribute: hundredths, as the rest of the picture.
std::string svg_number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    // Two decimals are always present, so stripping zeros stops at the point at the latest:
    // "12.50" becomes "12.5" and "100.00" becomes "100". A tiny negative such as -0.001 would
    // leave "-0", which is written as "0".
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

std::string svg_colour(Rgb c) {
    // Adding 0.5 rounds to the nearest step; plain truncation could turn 33 / 255.0 back into 32.
    const auto channel = [](double v) { return std::to_string(static_cast<int>(v * 255.0 + 0.5)); };
    return "rgb(" + channel(c.r) + "," + channel(c.g) + "," + channel(c.b) + ")";
}

// A cairo context keeps its first error and ignores later drawing, so one check in finish() also
// catches a failure in any earlier call on it.
void check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("cannot draw the picture: ") +
                                 cairo_status_to_string(status));
    }
}

// PNG stores its lengths and checksums with the highest byte first, whatever the machine's own
// order.
void put_be32(std::string &out, uint32_t v) {
    for (const int shift : {24, 16, 8, 0}) {
        out += static_cast<char>(v >> shift & 0xff);
    }
}

// Cairo writes no text chunks; the title goes in as an iTXt "Title" (UTF-8,
// uncompressed) right after the header chunk, so that the file says what it
// shows to any PNG reader.
std::string with_title(const std::string &png, const std::string &title) {
    constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR chunk
    if (png.size() < kAfterHeader) {
        return png;
    }
    // The chunk type leads the body because the checksum covers type and data, but not the length.
    std::string body = "iTXtTitle";
    // The explicit count is needed: built from the literal alone, the string would end at the
    // first zero byte.
    body += std::string("\0\0\0\0\0",
                        5);  // keyword end, flag and method (none), no language, no translation
    body += printable_text(title);
    std::string chunk;
    // The length leaves out the four bytes of the type. For the title "A" the body has 4 + 5 + 5 +
    // 1 = 15 bytes and the length is 11.
    put_be32(chunk, static_cast<uint32_t>(body.size() - 4));
    chunk += body;
    put_be32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                                static_cast<uInt>(body.size()))));
    return png.substr(0, kAfterHeader) + chunk + png.substr(kAfterHeader);
}

}  // namespace

// Nothing is clipped: the rectangle must lie inside the block, and `argb` must already hold width
// * height entries.
void Pixels::fill(int x, int y, int w, int h, Rgb colour) {
    const auto channel = [](double v) { return static_cast<uint32_t>(v * 255.0 + 0.5) & 0xff; };
    const uint32_t pixel =
        0xff000000u | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            argb[static_cast<size_t>(row) * width + col] = pixel;
        }
    }
}

Canvas::Canvas(Format format, int width, int height) : format_(format) {
    // The SVG surface keeps the address of `svg_` and writes to it until it is finished or
    // destroyed, so the canvas must stay where it is.
    surface_ = format == Format::svg
                   ? cairo_svg_surface_create_for_stream(append_to_string, &svg_, width, height)
                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cr_ = cairo_create(surface_);
    check(cairo_status(cr_));
    // A new image surface starts out black, so the white ground has to be painted.
    set_colour(cr_, rgb255(255, 255, 255));
    cairo_paint(cr_);
}

// Destroying an unfinished SVG surface still writes to `svg_`, which is alive here because members
// go only after this body.
Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Canvas::rect(double x, double y, double w, double h, Rgb fill) {
    if (!fills_ || !same_colour(*fills_, fill)) {
        flush();
        fills_ = fill;
        // Clears any current point left in the path, for instance by text(): cairo_restore() does
        // not bring back an earlier path.
        cairo_new_path(cr_);
    }
    cairo_rectangle(cr_, x, y, w, h);
}

void Canvas::fill_rects() {
    if (!fills_) return;
    set_colour(cr_, *fills_);
    // Filling also empties the path, so `fills_` is reset with it.
    cairo_fill(cr_);
    fills_.reset();
}

void Canvas::flush() {
    stroke_lines();
    fill_rects();
}

void Canvas::frame(double x, double y, double w, double h, Rgb stroke) {
    flush();
    set_colour(cr_, stroke);
    cairo_set_line_width(cr_, 1);
    // The half pixel puts the one-pixel stroke on whole pixels just outside the area. With x = 10
    // and w = 100 it covers columns 9 and 110 and leaves 10 to 109 free.
    cairo_rectangle(cr_, x - 0.5, y - 0.5, w + 1, h + 1);
    cairo_stroke(cr_);
}

void Canvas::line(double x0, double y0, double x1, double y1, Rgb stroke, double width,
                  bool dashed) {
    const auto same = [&](const LineStyle &s) {
        return same_colour(s.colour, stroke) && s.width == width && s.dashed == dashed;
    };
    if (!lines_ || !same(*lines_)) {
        flush();
        lines_ = LineStyle{stroke, width, dashed};
        cairo_new_path(cr_);
    }
    // A line that goes on from where the last one ended goes on in the
    // path (a step's limits, the line through the points).
    double atX = 0, atY = 0;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &atX, &atY);
    // Going on without a move gives a proper corner and lets a dash pattern run through; any other
    // start opens a new stretch in the same path.
    if (!cairo_has_current_point(cr_) || atX != x0 || atY != y0) cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
}

void Canvas::stroke_lines() {
    if (!lines_) {
        return;
    }
    set_colour(cr_, lines_->colour);
    cairo_set_line_width(cr_, lines_->width);
    const double dash[] = {4, 3};
    cairo_set_dash(cr_, dash, lines_->dashed ? 2 : 0, 0);
    cairo_stroke(cr_);
    // Dashing is switched off again because frame() sets no dash of its own and would inherit this
    // one.
    cairo_set_dash(cr_, nullptr, 0, 0);
    lines_.reset();
}

void Canvas::text(double x, double y, std::string_view text, Font font, Rgb colour, Align align,
                  double degrees) {
    flush();
    const std::string shown = printable_text(text);
    words_ += shown + '\n';
    if (format_ == Format::svg) {
        labels_.push_back({x, y, shown, font, colour, align, degrees});
        return;
    }
    set_font(cr_, font);
    cairo_save(cr_);
    // Moving the origin before turning makes (x, y) the pivot, and the shift `dx` then runs along
    // the turned baseline. An advance of 40 gives -20 for centred and -40 for right-aligned text.
    cairo_translate(cr_, x, y);
    cairo_rotate(cr_, degrees * M_PI / 180);
    double dx = 0;
    if (align != Align::left) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, shown.c_str(), &extents);
        dx = align == Align::centre ? -extents.x_advance / 2 : -extents.x_advance;
    }
    set_colour(cr_, colour);
    cairo_move_to(cr_, dx, 0);
    cairo_show_text(cr_, shown.c_str());
    cairo_restore(cr_);
}

void Canvas::pixels(const Pixels &block, double x, double y) {
    flush();
    if (block.width <= 0 || block.height <= 0) {
        return;
    }
    cairo_surface_t *image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, block.width, block.height);
    check(cairo_surface_status(image));
    // Cairo wants a flush before its pixels are touched directly and mark_dirty after, or it may
    // work from stale contents.
    cairo_surface_flush(image);
    unsigned char *data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < block.height; ++row) {
        // Rows are found by the stride, which may be more than four bytes per pixel. RGB24 ignores
        // the top byte, so the `argb` values fit as they are.
        auto *line = reinterpret_cast<uint32_t *>(data + static_cast<size_t>(row) * stride);
        for (int col = 0; col < block.width; ++col) {
            line[col] = block.argb[static_cast<size_t>(row) * block.width + col];
        }
    }
    cairo_surface_mark_dirty(image);
    // The context holds its own reference to the image, so it can be released below. It stays the
    // source until the next colour is set, which is why each drawing method sets its colour first.
    cairo_set_source_surface(cr_, image, x, y);
    cairo_paint(cr_);
    cairo_surface_destroy(image);
}

std::string Canvas::label_elements() const {
    if (labels_.empty()) return {};
    // Names only what differs from the outer group's defaults, so size 11, normal weight, `kInk`
    // and left alignment here must match that group. An empty style means no inner group.
    const auto style = [](const Label &l) {
        std::string out;
        if (l.font.size != 11) out += " font-size=\"" + svg_number(l.font.size) + "\"";
        if (l.font.bold) out += " font-weight=\"bold\"";
        if (!same_colour(l.colour, kInk)) out += " fill=\"" + svg_colour(l.colour) + "\"";
        if (l.align != Align::left) {
            out += std::string(" text-anchor=\"") + (l.align == Align::centre ? "middle" : "end") +
                   "\"";
        }
        if (l.degrees != 0) out += " transform=\"rotate(" + svg_number(l.degrees) + ")\"";
        return out;
    };
    std::string out = "<g font-family=\"" + std::string(kFontFamily) +
                      ", sans-serif\" font-size=\"11\" fill=\"" + svg_colour(kInk) + "\">\n";
    std::string open;
    for (const Label &l : labels_) {
        const std::string mine = style(l);
        if (mine != open) {
            if (!open.empty()) out += "</g>\n";
            open = mine;
            if (!open.empty()) out += "<g" + open + ">\n";
        }
        // Where the text stands in its group's turned coordinates.
        const double turn = l.degrees * M_PI / 180;
        // The group turns about the picture's origin, not the label, so the position is turned
        // back first. A label at (20, 100) with 90 degrees is written at (100, -20), which the
        // rotation brings back to (20, 100).
        const double x = l.x * std::cos(turn) + l.y * std::sin(turn),
                     y = -l.x * std::sin(turn) + l.y * std::cos(turn);
        out += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\">" +
               markup_text(l.text) + "</text>\n";
    }
    if (!open.empty()) out += "</g>\n";
    return out + "</g>\n";
}

std::string Canvas::finish(const std::string &title) {
    flush();
    check(cairo_status(cr_));
    if (format_ == Format::svg) {
        // Finishing makes cairo write out the rest of the document; `svg_` is complete only after
        // this.
        cairo_surface_finish(surface_);
        check(cairo_surface_status(surface_));
        return tidy_svg(svg_, title, words_, label_elements());
    }
    std::string png;
    cairo_surface_flush(surface_);
    check(cairo_surface_write_to_png_stream(surface_, append_to_string, &png));
    return with_title(png, title);
}

// Prepares font and text just as Canvas::text() does, so the width matches what is drawn, escapes
// included.
double text_width(std::string_view text, Font font) {
    // A scratch surface: measuring needs a font set up, not a picture.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *cr = cairo_create(surface);
    set_font(cr, font);
    const std::string shown = printable_text(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, shown.c_str(), &extents);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return extents.x_advance;
}

}  // namespace zubcal::plot
