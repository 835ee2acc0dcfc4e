// Where an axis puts its ticks and how it writes their values.
#pragma once

#include <string>
#include <vector>

namespace zubcal::plot {

struct Ticks {
    std::vector<double> values;  // ascending, inside [low, high]
    double step = 1;
};

// Round values (1, 2 or 5 times a power of ten apart) inside [low, high],
// at most about `most` of them.
Ticks nice_ticks(double low, double high, int most);

// A tick value with as many decimals as its step needs.
std::string tick_text(double value, double step);

// A value as every text writes it: the shortest form that reads back exactly.
std::string value_text(double value);

}  // namespace zubcal::plot
