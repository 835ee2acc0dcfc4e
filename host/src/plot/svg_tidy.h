// Cairo's SVG made fit to stand inline in an HTML page among many others.
#pragma once

#include <string>

namespace zubcal::plot {

// Returns the <svg> element alone (no XML declaration) with its width and
// height in pixels, a <title>, and every id renamed to one made from the
// picture's content, and `words` as its <desc>: the same picture gives the same bytes in any
// process, and pictures on one page do not take each other's glyphs or images.
// `texts`, elements drawn above the rest (the labels), go in as they are.
std::string tidy_svg(const std::string &cairoSvg, const std::string &title,
                     const std::string &words, const std::string &texts = {});

}  // namespace zubcal::plot
