#include "zub_cal_host/text_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "zub_cal_host/text_escape.h"

namespace zubcal {
namespace {

// Display width: UTF-8 continuation bytes take no column.
size_t columns(const std::string &s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

TextTable::TextTable(std::vector<std::string> header) : header_(std::move(header)) {}

void TextTable::add(std::vector<std::string> row) {
    // Cells hold what images and file names hold: control characters would
    // act on the terminal instead of showing.
    for (auto &cell : row) {
        cell = printable_text(cell);
    }
    rows_.push_back(std::move(row));
}

std::string TextTable::render(const std::string &indent) const {
    std::vector<size_t> widths;
    const auto measure = [&](const std::vector<std::string> &row) {
        if (widths.size() < row.size()) {
            widths.resize(row.size(), 0);
        }
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], columns(row[i]));
        }
    };
    measure(header_);
    for (const auto &row : rows_) {
        measure(row);
    }
    std::string out;
    const auto emit = [&](const std::vector<std::string> &row) {
        std::string line = indent;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line.append(widths[i] - columns(row[i]) + 2, ' ');
            }
        }
        // An empty last cell leaves no padding behind.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + '\n';
    };
    if (!header_.empty()) {
        emit(header_);
    }
    for (const auto &row : rows_) {
        emit(row);
    }
    return out;
}

// As printf's "%.6g" gives it (to_chars is specified to), at a fraction of
// the cost: batch rows hold dozens of numbers each, and most of them have
// few digits (whole numbers, ratios such as 0.5 or 1.03125). Two cheaper
// conversions come first:
// - a whole number below a million in magnitude prints as the integer;
// - a value of magnitude 1e-4 up to a million whose shortest exact form (the
//   fewest digits that read back as the same double) has at most six
//   significant digits: the value lies within half a unit of its last
//   binary digit from those digits, far inside half a unit of the sixth
//   decimal digit, so rounding to six digits gives those digits, and "%g"
//   writes them in fixed notation without trailing zeros, as the shortest
//   fixed form has them.
// Anything else takes the full six-digit conversion.
std::string number_text(double value) {
    char buffer[48];
    const double magnitude = std::fabs(value);
    if (magnitude < 1e6 && value == std::trunc(value) && !(value == 0 && std::signbit(value))) {
        return {buffer,
                std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value)).ptr};
    }
    if (magnitude >= 1e-4 && magnitude < 1e6) {
        char *end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
        int significant = 0;
        for (const char *c = buffer; c != end; ++c) {
            if (*c >= '1' && *c <= '9') {
                ++significant;
            } else if (*c == '0' && significant > 0) {
                ++significant;
            }
        }
        if (significant <= 6) {
            return {buffer, end};
        }
    }
    return {
        buffer,
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr};
}

}  // namespace zubcal
