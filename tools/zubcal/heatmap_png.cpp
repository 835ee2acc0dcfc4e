/*
 * Draws a table of numbers as a coloured grid with a title and a labelled colour scale, and saves
 * it as an RGB PNG. The picture is first painted in memory on a Canvas, whose size comes from the
 * same function callers can use to learn the dimensions. Values are stretched so that the smallest
 * and largest take the two ends of the scale. Only when the drawing is complete is the file opened
 * and the rows handed to libpng from top to bottom.
 */
#include "heatmap_png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bitmap_font.h"

namespace zubcal::tool {
namespace {

constexpr int kMargin = 8;
constexpr int kTitleBand = 16;
// Has to hold the 10-pixel gap, the 16-pixel bar, 4 more pixels and the labels, which leaves 66
// pixels for label text. Anything longer runs into the right margin and is then cut.
constexpr int kScaleBand = 96;
constexpr int kMinMapHeight = 64;
constexpr int kScaleGap = 10;
constexpr int kScaleWidth = 16;

// The order and packing of the members matter, because rows of this type are passed to libpng as
// raw bytes.
struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};

// A perceptually ordered scale from dark violet (low) to yellow (high).
constexpr std::array<Rgb, 5> kScale{{
    {68, 1, 84},
    {59, 82, 139},
    {33, 145, 140},
    {94, 201, 98},
    {253, 231, 37},
}};

// Blends linearly between the two nearest scale colours. For t = 0.6 the position is 2.4, so i = 2
// and f = 0.4, giving {57, 167, 123}.
Rgb scale_colour(double t) {
    t = std::clamp(t, 0.0, 1.0) * (kScale.size() - 1);
    // Capped so that i + 1 stays a valid index. At t = 1 the position is 4, i becomes 3 and f
    // becomes 1, which yields the last colour exactly.
    const size_t i = std::min(static_cast<size_t>(t), kScale.size() - 2);
    const double f = t - static_cast<double>(i);
    const auto mix = [&](uint8_t a, uint8_t b) {
        // The bytes are promoted to int, so b - a may be negative and a falling channel blends
        // correctly.
        return static_cast<uint8_t>(std::lround(a + (b - a) * f));
    };
    return {mix(kScale[i].r, kScale[i + 1].r), mix(kScale[i].g, kScale[i + 1].g),
            mix(kScale[i].b, kScale[i + 1].b)};
}

// Pixels are stored row by row without padding, starting out as background. Drawing goes through
// fill, which does the clipping.
class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width),
          height_(height),
          pixels_(static_cast<size_t>(width) * height, kBackground) {}

    void fill(int x, int y, int w, int h, Rgb c) {
        // The rectangle is cut to the canvas before any pixel is touched, so negative or oversized
        // coordinates are allowed.
        for (int yy = std::max(y, 0); yy < std::min(y + h, height_); ++yy) {
            for (int xx = std::max(x, 0); xx < std::min(x + w, width_); ++xx) {
                pixels_[static_cast<size_t>(yy) * width_ + xx] = c;
            }
        }
    }

    // Text from its top-left corner; what falls outside the canvas is cut.
    void text(int x, int y, const std::string &s, Rgb c) {
        for (char ch : s) {
            const auto &rows = glyph(ch);
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int col = 0; col < kGlyphWidth; ++col) {
                    // The leftmost column is the highest of the kGlyphWidth bits in a row, so
                    // column 0 tests bit kGlyphWidth - 1.
                    if (rows[row] & (1u << (kGlyphWidth - 1 - col))) {
                        fill(x + col, y + row, 1, 1, c);
                    }
                }
            }
            x += kGlyphAdvance;
        }
    }

    // Points to width() consecutive pixels. The row is not range checked, and the pointer is valid
    // only while the canvas lives.
    const Rgb *row(int y) const { return &pixels_[static_cast<size_t>(y) * width_]; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

// Six significant digits keep labels short: 1234567 becomes 1.23457e+06.
std::string label(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

void write_png(const Canvas &canvas, const std::string &title, const std::filesystem::path &file) {
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error(file.string() + ": cannot write: " + std::strerror(errno));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // With no error handlers given, a libpng error in the calls below jumps back here with a
    // non-zero value and shares this cleanup. Testing info first keeps png_jmpbuf from being used
    // on a null png.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        throw std::runtime_error(file.string() + ": cannot write PNG");
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()),
                 static_cast<png_uint_32>(canvas.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // png_text takes pointers to mutable characters, hence local copies that last until the
    // writing is done.
    std::string key = "Title";
    std::string value = title;
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key.data();
    text.text = value.data();
    // Must come before png_write_info, so that the title is stored ahead of the pixel rows.
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height(); ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(canvas.row(y)));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can first show up here.
    if (std::fclose(out) != 0) {
        throw std::runtime_error(file.string() + ": cannot write: " + std::strerror(errno));
    }
}

static_assert(sizeof(Rgb) == 3, "rows are handed to libpng as packed RGB");

}  // namespace

// For 20 by 3 cells of 16 pixels the width is 8 + 320 + 96 + 8 = 432, and the height is 8 + 16 +
// 64 + 8 = 96, because 48 is below the minimum map height.
PixelSize heatmap_pixel_size(int cellsWide, int cellsHigh, int cell) {
    return {kMargin + cellsWide * cell + kScaleBand + kMargin,
            kMargin + kTitleBand + std::max(cellsHigh * cell, kMinMapHeight) + kMargin};
}

PixelSize write_heatmap_png(const Heatmap &map, int cell, const std::filesystem::path &file) {
    const PixelSize size = heatmap_pixel_size(map.width, map.height, cell);
    Canvas canvas(size.width, size.height);
    canvas.text(kMargin, kMargin, map.title, kInk);

    double lo = 0, hi = 0;
    // An empty range would give end iterators that must not be dereferenced, so both limits stay
    // 0.
    if (!map.values.empty()) {
        const auto [a, b] = std::minmax_element(map.values.begin(), map.values.end());
        lo = *a;
        hi = *b;
    }
    // With limits 10 and 30, the value 15 maps to 0.25. A table of equal values takes the middle
    // colour, which avoids dividing by zero.
    const auto position = [&](double v) { return hi > lo ? (v - lo) / (hi - lo) : 0.5; };

    const int mapTop = kMargin + kTitleBand;
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            // values must hold at least width * height entries, as the index is not checked.
            const double v = map.values[static_cast<size_t>(y) * map.width + x];
            canvas.fill(kMargin + x * cell, mapTop + y * cell, cell, cell,
                        scale_colour(position(v)));
        }
    }

    // The colour scale beside the map, as tall as the map area.
    const int scaleX = kMargin + map.width * cell + kScaleGap;
    const int scaleHeight = std::max(map.height * cell, kMinMapHeight);
    for (int y = 0; y < scaleHeight; ++y) {
        // Runs from 1 at the top row to 0 at the bottom row, so the largest value's colour is
        // uppermost.
        const double t = scaleHeight > 1 ? 1.0 - static_cast<double>(y) / (scaleHeight - 1) : 0.5;
        canvas.fill(scaleX, mapTop + y, kScaleWidth, 1, scale_colour(t));
    }
    const int labelX = scaleX + kScaleWidth + 4;
    canvas.text(labelX, mapTop, label(hi), kInk);
    // Centred on the bar and showing the midpoint of the limits, not the mean of the table.
    canvas.text(labelX, mapTop + (scaleHeight - kGlyphHeight) / 2, label((lo + hi) / 2), kInk);
    canvas.text(labelX, mapTop + scaleHeight - kGlyphHeight, label(lo), kInk);

    write_png(canvas, map.title, file);
    return size;
}

}  // namespace zubcal::tool
