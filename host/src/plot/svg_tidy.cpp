#include "svg_tidy.h"

#include <zub_cal_host/text_escape.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <stdexcept>

namespace zubcal::plot {
namespace {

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

std::string number_ids(const std::string &svg) {
    static const std::regex definition(R"re(id="([^"]+)")re");
    std::map<std::string, size_t> numbers;
    for (std::sregex_iterator it(svg.begin(), svg.end(), definition), end; it != end; ++it) {
        numbers.emplace((*it)[1].str(), numbers.size());
    }
    static const std::regex use(R"re((id="|href="#|url\(#)([^")]+))re");
    std::string out;
    auto last = svg.cbegin();
    for (std::sregex_iterator it(svg.begin(), svg.end(), use), end; it != end; ++it) {
        const auto &m = *it;
        out.append(last, m[2].first);
        const auto found = numbers.find(m[2].str());
        if (found == numbers.end()) {
            out += m[2].str();
        } else {
            out += kPlaceholder;
            out += std::to_string(found->second);
        }
        last = m[2].second;
    }
    out.append(last, svg.cend());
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
        if (decimals <= 2) {
            out.append(svg, i, end - i);
        } else {
            char text[48];
            std::snprintf(text, sizeof text, "%.2f", std::strtod(svg.c_str() + i, nullptr));
            std::string rounded = text;
            while (rounded.back() == '0') {
                rounded.pop_back();
            }
            if (rounded.back() == '.') {
                rounded.pop_back();
            }
            out += rounded;
        }
        i = end;
    }
    return out;
}

}  // namespace

std::string tidy_svg(const std::string &cairoSvg, const std::string &title) {
    const size_t start = cairoSvg.find("<svg");
    if (start == std::string::npos) {
        throw std::runtime_error("cannot draw the picture: no SVG element");
    }
    std::string svg = number_ids(round_numbers(cairoSvg.substr(start)));
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "p%010llx-",
                  static_cast<unsigned long long>(fnv1a(svg) >> 24));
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
    return tag + "><title>" + xml_text(printable_text(title)) + "</title>" + out.substr(tagEnd + 1);
}

}  // namespace zubcal::plot
