// Pictures that stand inline in a page: an <svg> with its size, a title
// escaped, the same bytes for the same input, ids of their own; PNGs of the
// same size; colours that centre a difference on zero.
#include <gtest/gtest.h>
#include <zub_cal_host/plot/plots.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <set>

#include "axis_ticks.h"
#include "colour_scale.h"

namespace {

using namespace zubcal::plot;

// Four 13 by 17 maps whose entries rise away from the first row and column. i % 17 runs from 0 to
// 16 and i / 17 from 0 to 12, so channel k spans 1000 + 10k to 1192 + 10k: no map is flat, and no
// two hold the same values.
MapSet lsc_like(const std::string &title) {
    MapSet set;
    set.title = title;
    set.unit = "gain";
    for (int k = 0; k < 4; ++k) {
        Map map{"channel " + std::to_string(k), 13, 17, {}};
        for (int i = 0; i < 13 * 17; ++i) {
            map.values.push_back(1000 + 10 * k + i % 17 * (i / 17));
        }
        set.maps.push_back(map);
    }
    return set;
}

// The eight counts add up to the 167 in the note. Both limits, 0.47 and 0.535, lie outside the
// binned range 0.49 to 0.53, so the drawing has to place them beyond the bars.
Histogram histogram(const std::string &title) {
    return {title, "R/G ratio",         0.49,        0.53, {0, 3, 40, 80, 41, 2, 0, 1}, 0.47,
            0.535, "n 167  mean 0.512", std::nullopt};
}

// One gauge for each kind of window: bounded on both sides, bounded on one side with 300 past 250
// and marked false, and without bounds.
GaugeChart gauges(const std::string &title) {
    return {title,
            {{"unit R/G", 0.51, 0.49, 0.53, true},
             {"AF stroke", 300, std::nullopt, 250.0, false},
             {"no window", 7, std::nullopt, std::nullopt, true}}};
}

// Reads the size from the opening <svg> tag alone: the pattern is anchored at the start and cannot
// run past the first '>'. Without a match it returns {0, 0}, which fails the callers' checks for a
// size above zero.
std::pair<int, int> svg_size(const std::string &svg) {
    static const std::regex size(R"re(^<svg [^>]*width="([0-9]+)" height="([0-9]+)")re");
    std::smatch m;
    if (!std::regex_search(svg, m, size)) {
        return {0, 0};
    }
    return {std::stoi(m[1]), std::stoi(m[2])};
}

std::set<std::string> ids(const std::string &svg) {
    static const std::regex id(R"re(id="([^"]+)")re");
    std::set<std::string> found;
    for (std::sregex_iterator it(svg.begin(), svg.end(), id), end; it != end; ++it) {
        found.insert((*it)[1]);
    }
    return found;
}

// Each kind of picture is wrapped in a function of its title alone, so one loop can put the same
// demands on all four.
TEST(Plots, SvgsStandInlineAndRepeatExactly) {
    const std::vector<std::pair<const char *, std::function<std::string(const std::string &)>>>
        pictures = {
            {"map set", [](const std::string &t) { return map_set_svg(lsc_like(t)); }},
            {"histogram", [](const std::string &t) { return histogram_svg(histogram(t)); }},
            {"gauges", [](const std::string &t) { return gauge_chart_svg(gauges(t)); }},
            {"series",
             [](const std::string &t) {
                 return series_chart_svg({t, "lot mean", "note", {{1.0, 0.0, 1.5, 3.0, "1"}}});
             }},
        };
    for (const auto &[kind, draw] : pictures) {
        SCOPED_TRACE(kind);
        const std::string svg = draw("a<b & \"c\"");
        EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 80);
        EXPECT_TRUE(svg.ends_with("</svg>\n")) << svg.substr(svg.size() - 20);
        const auto [w, h] = svg_size(svg);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        EXPECT_NE(svg.find("<title>a&lt;b &amp; &quot;c&quot;</title>"), std::string::npos);
        // The raw title may not turn up anywhere else either, such as in a caption or a
        // description.
        EXPECT_EQ(svg.find("a<b"), std::string::npos);
        EXPECT_LT(svg.size(), 150'000u);

        // A second drawing in the same process must match byte for byte, so ids cannot come from a
        // running counter, a clock or a random number; they have to follow from the input.
        EXPECT_EQ(draw("a<b & \"c\""), svg);
        // Another picture on the same page takes none of its ids, or its
        // glyphs and images would be drawn from the wrong definitions.
        const std::set<std::string> mine = ids(svg), theirs = ids(draw("other"));
        // With no ids found, the loop below would pass without checking anything.
        EXPECT_FALSE(mine.empty());
        for (const std::string &id : mine) {
            EXPECT_EQ(theirs.count(id), 0u) << id;
        }
    }
}

// A lot axis of names: up to 40 lots and more every lot's name written (a
// long one cut), upright, each lot with a line's room; a longer history
// every other lot's, and its flags only where they have room.
TEST(Plots, SeriesChartNamesEveryLotUpright) {
    SeriesChart chart{"wbUnitRG  I chart", "lot mean", {}, {}};
    for (int i = 0; i < 40; ++i) {
        chart.points.push_back({1.0 + 0.01 * (i % 3), 0.9, 1.0, 1.1, i > 30 ? "1,2,3,4" : ""});
        chart.labels.push_back("lot-2026-" + std::to_string(100 + i));
    }
    chart.labels[7] = "a lot named at great length";
    const auto written = [](const std::string &svg, const std::string &text) {
        size_t n = 0;
        for (size_t at = svg.find(">" + text + "</text>"); at != std::string::npos;
             at = svg.find(">" + text + "</text>", at + 1)) {
            ++n;
        }
        return n;
    };
    std::string svg = series_chart_svg(chart);
    for (int i = 0; i < 40; ++i) {
        if (i == 7) continue;
        EXPECT_EQ(written(svg, "lot-2026-" + std::to_string(100 + i)), 1u) << i;
    }
    EXPECT_EQ(written(svg, "a lot named at \u2026"), 1u);
    EXPECT_EQ(written(svg, "1,2,3,4"), 40u - 31u);
    EXPECT_NE(svg.find("transform=\"rotate(-90)\""), std::string::npos);
    EXPECT_GE(svg_size(svg).first, 40 * 13);
    // 80 lots: every other name, and of the flags in a row every other.
    for (int i = 40; i < 80; ++i) {
        chart.points.push_back(chart.points.back());
        chart.labels.push_back("lot-2026-" + std::to_string(100 + i));
    }
    svg = series_chart_svg(chart);
    EXPECT_EQ(written(svg, "lot-2026-100"), 1u);
    EXPECT_EQ(written(svg, "lot-2026-101"), 0u);
    EXPECT_EQ(written(svg, "lot-2026-102"), 1u);
    EXPECT_EQ(written(svg, "1,2,3,4"), (80u - 31u + 1) / 2);
}

TEST(Plots, PngHasTheSvgsSize) {
    const MapSet set = lsc_like("dw_good.bin  LSC");
    const std::string png = map_set_png(set);
    // The header reads below reach byte 23, so a shorter string has to stop the test here.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG stores its sizes with the high byte first. The casts to uint8_t matter where char is
    // signed: a byte of 0x80 or more would otherwise extend its sign and overwrite the higher
    // bytes in the OR.
    const auto be32 = [&](size_t at) {
        return static_cast<int>(
            static_cast<uint8_t>(png[at]) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
            static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]));
    };
    // The signature takes 8 bytes, the chunk length 4 and the chunk name 4, which puts the width
    // at 16 and the height at 20.
    EXPECT_EQ(std::make_pair(be32(16), be32(20)), svg_size(map_set_svg(set)));
}

TEST(Plots, MapsThatDoNotFillTheirGridAreRefused) {
    MapSet set;
    // A 13 by 17 grid needs 221 values; 220 is one short.
    set.maps.push_back({"short", 13, 17, std::vector<double>(220, 1.0)});
    EXPECT_THROW(map_set_svg(set), std::invalid_argument);
}

TEST(Plots, ColourRanges) {
    // Diverging: symmetric about zero, zero takes the middle colour.
    const std::vector<double> diff = {-1, 0.5, 4};
    const ValueRange d = value_range(diff, Palette::diverging);
    // The largest magnitude, 4, sets both ends, although the smallest value is just -1.
    EXPECT_EQ(d.low, -4);
    EXPECT_EQ(d.high, 4);
    const Rgb zero = colour_of(0, d, Palette::diverging);
    const Rgb grey = rgb255(247, 247, 247);
    EXPECT_NEAR(zero.r, grey.r, 1e-9);
    EXPECT_NEAR(zero.g, grey.g, 1e-9);
    EXPECT_NEAR(zero.b, grey.b, 1e-9);
    // The negative end leans to blue and the positive end to red, so the sign of a difference can
    // be told from its colour.
    EXPECT_GT(colour_of(-4, d, Palette::diverging).b, colour_of(-4, d, Palette::diverging).r);
    EXPECT_GT(colour_of(4, d, Palette::diverging).r, colour_of(4, d, Palette::diverging).b);

    // Sequential: smallest to largest, non-finite values left out; a flat
    // map still has a range with the value inside it.
    const std::vector<double> values = {3, NAN, 7, INFINITY};
    const ValueRange s = value_range(values, Palette::sequential);
    EXPECT_EQ(s.low, 3);
    EXPECT_EQ(s.high, 7);
    const std::vector<double> flat = {5, 5};
    const ValueRange f = value_range(flat, Palette::sequential);
    EXPECT_LT(f.low, 5);
    EXPECT_GT(f.high, 5);
    EXPECT_EQ(colour_of(NAN, s, Palette::sequential).r, kNoValue.r);
}

// Values without spread are said in words, not drawn over a made-up range;
// the picture's <desc> holds what it writes.
TEST(Plots, ValuesWithoutSpreadAreSaidInWords) {
    Histogram constant = histogram("afInf");
    constant.counts = {7};
    constant.low = 399.5;
    constant.high = 400.5;
    constant.onlyValue = 400;
    constant.lowerLimit = constant.upperLimit = std::nullopt;
    MapSet flat = lsc_like("flat");
    for (auto &map : flat.maps) std::fill(map.values.begin(), map.values.end(), 1.0);
    MapSet zeroDiff = lsc_like("B - A");
    zeroDiff.palette = Palette::diverging;
    zeroDiff.scale = Scale::each;
    for (auto &map : zeroDiff.maps) std::fill(map.values.begin(), map.values.end(), 0.0);
    zeroDiff.maps[3].values[5] = 0.25;
    const struct {
        const char *name;
        std::string svg;
        std::vector<std::string> says, saysNot;
    } cases[] = {
        {"constant histogram", histogram_svg(constant), {"all 7 values 400"}, {"399.5", "400.5"}},
        {"flat map set", map_set_svg(flat), {"all entries 1\n"}, {"0.99", "1.01"}},
        {"flat maps beside one that differs", map_set_svg(zeroDiff), {"all entries 0\n"}, {"-1\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = c.svg.find("<desc>"), to = c.svg.find("</desc>");
        ASSERT_NE(from, std::string::npos);
        const std::string desc = c.svg.substr(from, to - from);
        for (const auto &words : c.says) EXPECT_NE(desc.find(words), std::string::npos) << desc;
        for (const auto &words : c.saysNot) EXPECT_EQ(desc.find(words), std::string::npos) << desc;
    }
    // Three "all entries 0", and a scale for the map that differs.
    const std::string picture = map_set_svg(zeroDiff);
    const std::string svg = picture.substr(0, picture.find("</desc>"));
    size_t n = 0;
    for (size_t at = svg.find("all entries 0"); at != std::string::npos;
         at = svg.find("all entries 0", at + 1)) {
        ++n;
    }
    EXPECT_EQ(n, 3u);
}

// A caption wider than the plot widens the picture instead of being cut.
// Flags are drawn where their points are, points without a value leave
// the line, and a chart of nothing is still a picture.
TEST(Plots, SeriesChartSaysItsFlagsAndSkipsMissingPoints) {
    // Gives an empty string when either tag is absent, so a check fails with a message instead of
    // substr throwing.
    const auto desc = [](const std::string &svg) {
        const size_t from = svg.find("<desc>"), to = svg.find("</desc>");
        return from < to && to != std::string::npos ? svg.substr(from, to - from) : std::string();
    };
    SeriesChart chart{"wbUnitRG  X-bar chart", "lot mean", "limits from the first 3 lots", {}};
    for (int i = 0; i < 6; ++i) {
        SeriesPoint p{0.5 + 0.001 * (i % 2), 0.497, 0.5, 0.503, {}};
        // A gap in the middle of the series, with values on both sides of it.
        if (i == 2) p.value.reset();
        if (i == 4) p.flag = "1,4";
        chart.points.push_back(p);
    }
    const std::string svg = series_chart_svg(chart);
    EXPECT_NE(desc(svg).find("1,4"), std::string::npos) << desc(svg);
    EXPECT_NE(desc(svg).find("limits from the first 3 lots"), std::string::npos);
    // Charts that give little or nothing to derive a value axis from: no points, points without
    // values or limits, and one repeated value without limits.
    for (const SeriesChart &odd :
         {SeriesChart{"empty", "lot mean", {}, {}},
          SeriesChart{"no values", "lot sd", {}, {{{}, {}, {}, {}, {}}, {{}, {}, {}, {}, {}}}},
          SeriesChart{"flat", "yield", {}, {{100.0, {}, {}, {}, {}}, {100.0, {}, {}, {}, {}}}}}) {
        const auto [w, h] = svg_size(series_chart_svg(odd));
        EXPECT_GT(w, 0) << odd.title;
        EXPECT_GT(h, 0) << odd.title;
    }
    // A long history stays a picture a page can hold: each lot a few pixels.
    chart.points.resize(1000, chart.points[0]);
    EXPECT_LT(svg_size(series_chart_svg(chart)).first, 7000);
}

TEST(Plots, HistogramIsAsWideAsItsCaption) {
    Histogram h = histogram("wbUnitRG");
    // Measured before the note grows; nothing else about the histogram changes.
    const int narrow = svg_size(histogram_svg(h)).first;
    h.note += "  limits of 1234567 of 7654321 images  and a long tail of words to the right";
    EXPECT_GT(svg_size(histogram_svg(h)).first, narrow);
}

TEST(Plots, TicksAreRoundAndInside) {
    struct Case {
        double low, high;
        int most;
        std::vector<std::string> texts;
    } cases[] = {
        {0.47, 0.535, 7, {"0.47", "0.48", "0.49", "0.50", "0.51", "0.52", "0.53"}},
        {1013, 2870, 5, {"1500", "2000", "2500"}},
        {-4, 4, 4, {"-4", "-2", "0", "2", "4"}},
        {0, 1, 5, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        // The last argument bounds the steps across the range, not the ticks: -4 to 4 with 4 gives
        // step 2 and five ticks. For 1013 to 2870 with 5, a step of 200 would need more than nine,
        // so it becomes 500 and the first tick inside is 1500.
        const Ticks ticks = nice_ticks(c.low, c.high, c.most);
        std::vector<std::string> texts;
        for (const double v : ticks.values) {
            // The step decides the decimals, so 0.5 reads "0.50" at step 0.01 and 0 reads "0.0" at
            // step 0.2.
            texts.push_back(tick_text(v, ticks.step));
        }
        EXPECT_EQ(texts, c.texts);
    }
}

}  // namespace
