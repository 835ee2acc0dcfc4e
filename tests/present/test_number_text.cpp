// Numbers in rows, tables and JSON read as printf's "%.6g" writes them,
// whichever of number_text's conversions produced them.
#include <gtest/gtest.h>
#include <zub_cal_host/text_table.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_g6(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

TEST(NumberText, WritesWhatPrintfWrites) {
    using limits = std::numeric_limits<double>;
    // Whole numbers, short decimals, the edges of fixed notation and of six
    // digits, ties, and what is not a number.
    // clang-format off
    const double chosen[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 0.45, 0.655, 1.03125, 12311.5, 999999.0, -999999.0,
        1e6, 1e6 - 0.5, 999999.5, 999999.4, 123456.5, 120000.5, 1e-4, 1.0001e-4, 9.9999e-5,
        1.23456e-4, 1.234565e-4, 1.234565, 2.5e-7, 3e300, -7.25e12, 0.1, 0.2, 0.3,
        1.0 / 3.0, 2.0 / 3.0, limits::denorm_min(), limits::max(), limits::infinity(),
        -limits::infinity(), limits::quiet_NaN()};
    // clang-format on
    std::vector<double> values(std::begin(chosen), std::end(chosen));
    // Q2.14 ratios, as the white-balance codes give them, and float gains.
    for (int code = 0; code < 65536; code += 7) {
        values.push_back(code / 16384.0);
        values.push_back(static_cast<float>(code) / 1354.0f);
    }
    // Six-digit values at the edge of rounding, and values of every scale.
    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<int> digits(0, 999999), exponent(-12, 12);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const double six = digits(random) * std::pow(10.0, exponent(random));
        values.push_back(six);
        values.push_back(std::nextafter(six, 0.0));
        values.push_back((digits(random) + 0.5) * std::pow(10.0, exponent(random)));
        values.push_back(unit(random) * std::pow(10.0, exponent(random)));
    }
    int mismatches = 0;
    for (const double v : values) {
        const std::string want = printf_g6(v);
        const std::string got = zubcal::number_text(v);
        if (got != want && ++mismatches <= 10) {
            ADD_FAILURE() << "value " << printf_g6(v) << " (" << std::hexfloat << v
                          << "): number_text " << got << ", printf " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
