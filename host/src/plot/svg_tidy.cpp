#include "svg_tidy.h"

#include <zub_cal_host/core/text_escape.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <stdexcept>

namespace zubcal::plot {
namespace {

// FNV-1a, 64 bits: enough to tell the pictures of one page apart.
uint64_t fnv1a(const std::string &bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    return hash;
}

// Cairo's own names ("glyph0-1", "image13", "surface9") count across the
// process; they are replaced, in order of first use, by a placeholder and
// a number, and the placeholder by a name made from the content.
constexpr char kPlaceholder = '\x01';

// The name that starts at `at` runs to the first '"' or ')'.
size_t name_end(const std::string &svg, size_t at) {
    const size_t end = svg.find_first_of("\")", at);
    return end == std::string::npos ? svg.size() : end;
}

// Plain scans rather than regular expressions: a page draws hundreds of
// pictures of a hundred kilobytes each.
std::string number_ids(const std::string &svg) {
    static const std::string definition = "id=\"";
    std::map<std::string, size_t, std::less<>> numbers;
    for (size_t at = svg.find(definition); at != std::string::npos;
         at = svg.find(definition, at + 1)) {
        const size_t first = at + definition.size();
        numbers.emplace(svg.substr(first, name_end(svg, first) - first), numbers.size());
    }
    static const std::string_view uses[] = {"id=\"", "href=\"#", "url(#"};
    // Where each form of use occurs next; looked for again only once passed.
    size_t nextOf[std::size(uses)];
    for (size_t u = 0; u < std::size(uses); ++u) {
        nextOf[u] = svg.find(uses[u]);
    }
    std::string out;
    out.reserve(svg.size());
    size_t last = 0;
    for (;;) {
        size_t next = std::string::npos, length = 0;
        for (size_t u = 0; u < std::size(uses); ++u) {
            if (nextOf[u] != std::string::npos && nextOf[u] < last) {
                nextOf[u] = svg.find(uses[u], last);
            }
            if (nextOf[u] < next) {
                next = nextOf[u];
                length = uses[u].size();
            }
        }
        if (next == std::string::npos) {
            break;
        }
        const size_t first = next + length;
        const size_t end = name_end(svg, first);
        out.append(svg, last, first - last);
        const auto found = numbers.find(std::string_view(svg).substr(first, end - first));
        if (found == numbers.end()) {
            out.append(svg, first, end - first);
        } else {
            out += kPlaceholder;
            out += std::to_string(found->second);
        }
        last = end;
    }
    out.append(svg, last, std::string::npos);
    return out;
}

// Cairo writes coordinates to a millionth of a pixel; a hundredth draws the
// same and leaves glyph outlines, most of a picture's bytes, half as long.
std::string round_numbers(const std::string &svg) {
    std::string out;
    out.reserve(svg.size());
    const auto digit = [&](size_t i) { return i < svg.size() && svg[i] >= '0' && svg[i] <= '9'; };
    size_t i = 0;
    while (i < svg.size()) {
        if (!digit(i)) {
            out += svg[i++];
            continue;
        }
        size_t end = i;
        while (digit(end)) {
            ++end;
        }
        size_t decimals = 0;
        if (end < svg.size() && svg[end] == '.' && digit(end + 1)) {
            for (++end; digit(end); ++end) {
                ++decimals;
            }
        }
        const size_t whole = end - i - (decimals > 0 ? decimals + 1 : 0);
        if (decimals <= 2 || whole > 15) {
            out.append(svg, i, end - i);
        } else {
            // Hundredths, rounded half up on the digits as written.
            uint64_t hundredths = 0;
            for (size_t k = i; k < i + whole; ++k) {
                hundredths = hundredths * 10 + static_cast<uint64_t>(svg[k] - '0');
            }
            const size_t point = i + whole;
            hundredths = hundredths * 100 + static_cast<uint64_t>(svg[point + 1] - '0') * 10 +
                         static_cast<uint64_t>(svg[point + 2] - '0');
            if (svg[point + 3] >= '5') {
                ++hundredths;
            }
            out += std::to_string(hundredths / 100);
            const auto cents = static_cast<unsigned>(hundredths % 100);
            if (cents != 0) {
                out += '.';
                out += static_cast<char>('0' + cents / 10);
                if (cents % 10 != 0) {
                    out += static_cast<char>('0' + cents % 10);
                }
            }
        }
        i = end;
    }
    return out;
}

}  // namespace

std::string tidy_svg(const std::string &cairoSvg, const std::string &title,
                     const std::string &words, const std::string &texts) {
    const size_t start = cairoSvg.find("<svg");
    if (start == std::string::npos) {
        throw std::runtime_error("cannot draw the picture: no SVG element");
    }
    std::string svg = number_ids(round_numbers(cairoSvg.substr(start)));
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "p%010llx-",
                  static_cast<unsigned long long>(fnv1a(svg + texts + title) >> 24));
    std::string out;
    out.reserve(svg.size() + 16 * 64);
    for (const char c : svg) {
        if (c == kPlaceholder) {
            out += prefix;
        } else {
            out += c;
        }
    }

    // Cairo states the size in points; the picture was drawn in pixels.
    const size_t tagEnd = out.find('>');
    std::string tag = out.substr(0, tagEnd);
    static const std::regex points(R"re(((?:width|height)="[0-9.]+)pt")re");
    tag = std::regex_replace(tag, points, "$1\"");
    std::string body = out.substr(tagEnd + 1);
    const size_t end = body.rfind("</svg>");
    if (end != std::string::npos) body.insert(end, texts);
    return tag + "><title>" + markup_text(printable_text(title)) + "</title><desc>" +
           markup_text(words) + "</desc>" + body;
}

}  // namespace zubcal::plot
