// A 5x7 pixel font for the labels of the heat maps: digits, capitals and a
// few signs. Lower-case letters are drawn as capitals, except 'x', which has
// a small glyph of its own for sizes such as "17x13".
#pragma once

#include <array>
#include <cstdint>

namespace zubcal::tool {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Rows top to bottom, bit 4 the leftmost pixel. A character without a glyph
// is drawn as a blank.
const std::array<uint8_t, kGlyphHeight> &glyph(char c);

}  // namespace zubcal::tool
