// Numbers as people read them: values in the shortest form that reads back
// as the value held, statistics as printf's "%.6g", percentages with one
// decimal, counts with their noun.
#include <gtest/gtest.h>
#include <zub_cal_host/text/number_text.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using zubcal::number_text;

// Text that reads back (as a float or a double) as `value`, no longer than
// the fewest printf digits that read back.
template <typename T>
void expect_shortest_exact(T value, const std::string &text) {
    const auto read = [](const char *t) -> T {
        if constexpr (std::is_same_v<T, float>) return std::strtof(t, nullptr);
        return std::strtod(t, nullptr);
    };
    EXPECT_EQ(read(text.c_str()), value) << text;
    char buffer[64];
    for (int precision = 1; precision <= std::numeric_limits<T>::max_digits10; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
        if (read(buffer) == value) {
            EXPECT_LE(text.size(), std::string(buffer).size()) << text << " against " << buffer;
            return;
        }
    }
}

TEST(NumberText, ValuesReadBackAsHeldWithNoDigitToSpare) {
    // A float as the records hold it, and the same float widened to a
    // double, read the same: 0.578, not 0.578000009059906.
    const std::pair<float, const char *> floats[] = {{0.578f, "0.578"},
                                                     {0.65f, "0.65"},
                                                     {1.03125f, "1.03125"},
                                                     {1.0277778f, "1.0277778"},
                                                     {3200.f, "3200"},
                                                     {0.0f, "0"},
                                                     {-0.0f, "-0"},
                                                     {1e-7f, "1e-07"},
                                                     {0.9599609375f, "0.95996094"},
                                                     {NAN, "nan"},
                                                     {-INFINITY, "-inf"}};
    for (const auto &[value, text] : floats) {
        EXPECT_EQ(number_text(value), text);
        EXPECT_EQ(number_text(static_cast<double>(value)), text);
    }
    // A double that is no float keeps its own digits.
    EXPECT_EQ(number_text(0.1), "0.1");
    EXPECT_EQ(number_text(2.0 / 3.0), "0.6666666666666666");

    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<uint32_t> bits;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    for (int i = 0; i < 20000; ++i) {
        float f;
        const uint32_t b = bits(random);
        std::memcpy(&f, &b, sizeof f);
        if (std::isfinite(f)) expect_shortest_exact(f, number_text(f));
        const double d = unit(random) * std::pow(10.0, exponent(random));
        expect_shortest_exact(d, number_text(d));
    }
}

TEST(NumberText, StatisticsAsPrintfSixDigits) {
    for (const double v :
         {0.0, 1.0, 0.5123456789, 1.7123456, 3200.0, 1e-9 / 3, 123456789.0, -2.0 / 3.0}) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6g", v);
        EXPECT_EQ(zubcal::statistic_text(v), buffer);
    }
}

TEST(NumberText, PercentagesWithOneDecimalAndCountsWithTheirNoun) {
    // Text and the JSON number say the same: 2 of 3 is 66.7 in both.
    const struct {
        uint64_t part, whole;
        double value;
        const char *text;
    } cases[] = {{2, 3, 66.7, "66.7%"}, {3, 3, 100.0, "100.0%"}, {0, 0, 0.0, "0.0%"},
                 {1, 8, 12.5, "12.5%"}, {1, 2000, 0.1, "0.1%"},  {1999, 2000, 100.0, "100.0%"}};
    for (const auto &c : cases) {
        EXPECT_EQ(zubcal::percent_value(c.part, c.whole), c.value) << c.part << "/" << c.whole;
        EXPECT_EQ(zubcal::percent_text(c.part, c.whole), c.text) << c.part << "/" << c.whole;
    }
    EXPECT_EQ(zubcal::count_text(1, "image", "images"), "1 image");
    EXPECT_EQ(zubcal::count_text(0, "image", "images"), "0 images");
    EXPECT_EQ(zubcal::count_text(2, "entry", "entries"), "2 entries");
}

}  // namespace
