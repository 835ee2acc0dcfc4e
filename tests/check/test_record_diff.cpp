// The record comparison on its own, on decodes made up in place: the
// differences that no image pair gives easily (a float's last bit, -0
// against 0, a tie for the largest difference).
#include <gtest/gtest.h>
#include <zub_cal_host/check/record_diff.h>

#include <cmath>

namespace {

using zubcal::DecodeResult;

DecodeResult lsc_decode() {
    DecodeResult r;
    r.pluginName = "dw";
    r.lsc.emplace();
    r.lsc->dataValid = 1;
    for (auto &table : r.lsc->gainTables) {
        for (size_t i = 0; i < LSC_TABLE_ENTRIES; ++i) {
            table[i] = 1.0f + static_cast<float>(i) / 256.0f;
        }
    }
    return r;
}

TEST(RecordDiff, FloatsCompareByTheirBits) {
    DecodeResult a = lsc_decode(), b = lsc_decode();
    a.wb.emplace();
    b.wb.emplace();
    a.wb->rOverG = 1.03125f;
    b.wb->rOverG = std::nextafter(1.03125f, 2.0f);
    a.lsc->gainTables[1][5] = 0.0f;
    b.lsc->gainTables[1][5] = -0.0f;

    const zubcal::RecordDiff diff = zubcal::diff_records(a, b);
    EXPECT_FALSE(diff.identical());
    ASSERT_EQ(diff.fields.size(), 1u);
    EXPECT_EQ(diff.fields[0].path, "wb.rOverG");
    // Neighbouring floats read differently: each in its shortest exact form.
    const std::string text = zubcal::record_diff_text(diff);
    EXPECT_NE(text.find("1.03125  1.0312501"), std::string::npos) << text;

    ASSERT_EQ(diff.maps.size(), LSC_TABLE_COUNT);
    const zubcal::MapDifference &m = diff.maps[1];
    EXPECT_EQ(m.differing, 1u);
    EXPECT_EQ(m.maxAbs, 0.0);
    EXPECT_EQ(m.column, 5);
    EXPECT_EQ(m.row, 0);
}

TEST(RecordDiff, LargestDifferenceIsTheFirstOfItsSize) {
    DecodeResult a = lsc_decode(), b = lsc_decode();
    b.lsc->gainTables[3][40] += 2.0f;   // column 6, row 2
    b.lsc->gainTables[3][100] -= 4.0f;  // column 15, row 5
    b.lsc->gainTables[3][200] += 4.0f;  // same size, later

    const zubcal::RecordDiff diff = zubcal::diff_records(a, b);
    const zubcal::MapDifference &m = diff.maps[3];
    EXPECT_EQ(m.path, "lsc.gainTables[3]");
    EXPECT_EQ(m.differing, 3u);
    EXPECT_EQ(m.maxAbs, 4.0);
    EXPECT_EQ(m.column, 15);
    EXPECT_EQ(m.row, 5);
    ASSERT_EQ(m.difference.size(), LSC_TABLE_ENTRIES);
    EXPECT_EQ(m.difference[100], -4.0);
    EXPECT_EQ(m.difference[40], 2.0);
    EXPECT_EQ(m.difference[0], 0.0);
}

}  // namespace
