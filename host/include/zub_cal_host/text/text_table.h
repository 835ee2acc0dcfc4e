// Plain-text tables with aligned columns, for people reading a terminal.
#pragma once

#include <zub_cal_host/text/number_text.h>

#include <string>
#include <vector>

namespace zubcal {

class TextTable {
  public:
    // A header row; an empty list makes a table without one.
    explicit TextTable(std::vector<std::string> header = {});
    // Control characters in a cell are written as `\xHH` (printable_text).
    void add(std::vector<std::string> row);
    // Columns separated by two spaces, each left-aligned to its widest cell;
    // every line starts with `indent` and ends in a newline.
    std::string render(const std::string &indent = "  ") const;

  private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace zubcal
