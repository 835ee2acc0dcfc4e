#include "zub_cal_host/text/text_table.h"

#include <algorithm>

#include "zub_cal_host/core/text_escape.h"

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

}  // namespace zubcal
