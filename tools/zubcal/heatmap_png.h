// Heat-map pictures of calibration tables, written as PNG with libpng.
//
// Layout, in pixels, for a map of W x H cells drawn `cell` pixels square:
//   a margin of 8 all round; a title band of 16 above the map; the map;
//   right of it a 96-pixel band with the colour scale (its top is the
//   largest value, its bottom the smallest) and their labels. The map area is
//   at least 64 pixels high so that the scale keeps room for its labels.
//   width  = 8 + W*cell + 96 + 8
//   height = 8 + 16 + max(H*cell, 64) + 8
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zubcal::tool {

struct Heatmap {
    std::string title;           // drawn above the map and stored as the PNG title
    int width = 0, height = 0;   // cells
    std::vector<double> values;  // width * height, row by row from the top left
};

struct PixelSize {
    int width = 0, height = 0;
};

inline constexpr int kDefaultCellPixels = 16;

PixelSize heatmap_pixel_size(int cellsWide, int cellsHigh, int cell);

// Throws std::runtime_error naming the file when it cannot be written.
PixelSize write_heatmap_png(const Heatmap &map, int cell, const std::filesystem::path &file);

}  // namespace zubcal::tool
