// What the report draws of a lot, against figures worked out by hand: the
// streamed histogram as its range widens, per-entry lens-shading spread,
// and the limits a histogram is drawn against.
#include <gtest/gtest.h>
#include <zub_cal_host/lot/lot_pictures.h>

#include <cmath>
#include <limits>

namespace {

using zubcal::lot_parameter;
using zubcal::LotImage;
using zubcal::LotPictures;
using zubcal::StreamedHistogram;

TEST(StreamedHistogram, WidensToTheSideOfAValueOutsideItsRange) {
    StreamedHistogram h(4);
    h.add(0);
    h.add(0);
    // 0 and 1 set the width to 0.5 and the range to [-0.5, 1.5).
    h.add(1);
    EXPECT_EQ(h.low(), -0.5);
    EXPECT_EQ(h.width(), 0.5);
    EXPECT_EQ(h.counts(), (std::vector<uint64_t>{0, 2, 0, 1}));
    // Above: bins merge in pairs into the lower half, [-0.5, 3.5).
    h.add(2.9);
    EXPECT_EQ(h.low(), -0.5);
    EXPECT_EQ(h.width(), 1.0);
    EXPECT_EQ(h.counts(), (std::vector<uint64_t>{2, 1, 0, 1}));
    // Below: the old range becomes the upper half, [-4.5, 3.5).
    h.add(-3);
    EXPECT_EQ(h.low(), -4.5);
    EXPECT_EQ(h.width(), 2.0);
    EXPECT_EQ(h.counts(), (std::vector<uint64_t>{1, 0, 3, 1}));
    // Far outside: three doublings at once, [-4.5, 59.5); 40 falls in
    // [27.5, 43.5).
    h.add(40);
    EXPECT_EQ(h.low(), -4.5);
    EXPECT_EQ(h.width(), 16.0);
    EXPECT_EQ(h.counts(), (std::vector<uint64_t>{5, 0, 1, 0}));
    h.add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(h.count(), 6u);
    EXPECT_EQ(h.notFinite(), 1u);

    const auto t = h.trimmed();
    EXPECT_EQ(t.low, -4.5);
    EXPECT_EQ(t.high, 43.5);
    EXPECT_EQ(t.counts, (std::vector<uint64_t>{5, 0, 1}));
}

TEST(StreamedHistogram, OneValueIsOneBinAroundIt) {
    StreamedHistogram h;
    EXPECT_TRUE(h.counts().empty());
    for (int i = 0; i < 3; ++i) h.add(372);
    const auto t = h.trimmed();
    EXPECT_EQ(t.counts, (std::vector<uint64_t>{3}));
    EXPECT_LT(t.low, 372);
    EXPECT_GT(t.high, 372);
}

TEST(StreamedHistogram, KeepsEveryValueInTheBinItBelongsTo) {
    StreamedHistogram h(10);
    // 0, 0.1, ... 9.9 arriving from the middle outwards.
    std::vector<double> values;
    for (int i = 0; i < 100; ++i) values.push_back(((i * 37) % 100) / 10.0);
    for (double v : values) h.add(v);
    const auto counts = h.counts();
    uint64_t total = 0;
    for (size_t b = 0; b < counts.size(); ++b) {
        const double lo = h.low() + static_cast<double>(b) * h.width();
        uint64_t expected = 0;
        for (double v : values) expected += v >= lo && v < lo + h.width() ? 1 : 0;
        EXPECT_EQ(counts[b], expected) << "bin " << b;
        total += counts[b];
    }
    EXPECT_EQ(total, 100u);
}

TEST(LotPictures, LensShadingMeanAndSdPerEntryPerPlugin) {
    LotPictures pictures;
    std::vector<float> a(4 * LSC_TABLE_ENTRIES, 1.0f), b(a.size(), 3.0f), c(a.size(), 2.0f);
    a[5] = 10;
    b[5] = 20;
    c[5] = 30;
    LotImage dw;
    dw.plugin = "dw";
    LotImage otp;
    otp.plugin = "otp";
    pictures.add(dw, a);
    pictures.add(dw, b);
    pictures.add(dw, c);
    pictures.add(otp, a);
    pictures.add(dw);  // shading not decoded: no tables
    ASSERT_EQ(pictures.lsc().size(), 2u);
    const auto &maps = pictures.lsc().at("dw");
    EXPECT_EQ(maps.count(), 3u);
    // Entry 0: 1, 3, 2: mean 2, sd 1. Entry 5: 10, 20, 30: mean 20, sd 10.
    EXPECT_DOUBLE_EQ(maps.mean()[0], 2.0);
    EXPECT_DOUBLE_EQ(maps.sd()[0], 1.0);
    EXPECT_DOUBLE_EQ(maps.mean()[5], 20.0);
    EXPECT_DOUBLE_EQ(maps.sd()[5], 10.0);
    EXPECT_EQ(pictures.lsc().at("otp").sd()[5], 0.0);
}

TEST(LotPictures, LimitsAreTheStrokesZeroAndEachKindsMostCommonWindow) {
    LotPictures pictures;
    const auto unit = [](const char *plugin, double rg, double low, double high) {
        LotImage m;
        m.plugin = plugin;
        m.values[lot_parameter("wbUnitRG")] = rg;
        m.windows[lot_parameter("wbUnitRG")] = zubcal::LotWindow{low, high};
        m.values[lot_parameter("infPos")] = 300;
        m.values[lot_parameter("macroPos")] = 700;
        return m;
    };
    pictures.add(unit("dw", 0.5, 0.45, 0.55));
    pictures.add(unit("dw", 0.52, 0.40, 0.60));
    pictures.add(unit("dw", 0.51, 0.40, 0.60));
    // More OTP images than EEPROM ones, on a window of their own: the
    // EEPROM histogram still takes the EEPROM window, and neither
    // histogram holds the other kind's values.
    for (int i = 0; i < 4; ++i) pictures.add(unit("otp", 0.61, 0.55, 0.65));
    const auto rg = pictures.limits("dw", lot_parameter("wbUnitRG"));
    EXPECT_EQ(rg.lower, 0.40);
    EXPECT_EQ(rg.upper, 0.60);
    EXPECT_EQ(rg.images, 2u);
    EXPECT_EQ(rg.of, 3u);
    const auto otp = pictures.limits("otp", lot_parameter("wbUnitRG"));
    EXPECT_EQ(otp.lower, 0.55);
    EXPECT_EQ(otp.images, 4u);
    EXPECT_EQ(otp.of, 4u);
    EXPECT_EQ(pictures.histogram("dw", lot_parameter("wbUnitRG")).count(), 3u);
    EXPECT_EQ(pictures.histogram("otp", lot_parameter("wbUnitRG")).count(), 4u);
    EXPECT_EQ(pictures.histogram("none", lot_parameter("wbUnitRG")).count(), 0u);
    EXPECT_FALSE(pictures.limits("dw", lot_parameter("wbUnitBG")).lower);
    const auto stroke = pictures.limits("dw", lot_parameter("afStroke"));
    EXPECT_EQ(stroke.lower, 0.0);
    EXPECT_FALSE(stroke.upper);
    EXPECT_EQ(pictures.histogram("dw", lot_parameter("afStroke")).trimmed().counts,
              (std::vector<uint64_t>{3}));
}

}  // namespace
