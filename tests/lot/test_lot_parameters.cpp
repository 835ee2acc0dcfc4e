// Every lot parameter of the table through every output: read from a row,
// carried between processes, counted in the statistics, drawn against its
// limits and written in the text, the JSON and the report. A parameter
// added to the table without what one of them needs fails here.
#include <gtest/gtest.h>
#include <zub_cal_host/lot/lot_pictures.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/run/image_row.h>

#include <set>
#include <sstream>
#include <string>

namespace {

using zubcal::Json;
using zubcal::kLotParameters;
using zubcal::LotImage;
using zubcal::LotLimit;

// A row in which every parameter has its own value, inside its window,
// with every block a parameter depends on read whole.
Json row_with_every_parameter(const std::string &file, double offset) {
    Json status = Json::object(), values = Json::object();
    for (size_t i = 0; i < kLotParameters.size(); ++i) {
        const auto &p = kLotParameters[i];
        if (!p.crcBlock.empty()) status[std::string(p.crcBlock)] = "OK";
        if (p.rowKey.empty()) continue;
        // Later parameters above earlier ones: a stroke is positive.
        const double x = 10.0 * static_cast<double>(i + 1) + offset;
        values[std::string(p.rowKey)] = x;
        if (!p.lowKey.empty()) {
            values[std::string(p.lowKey)] = x - 5;
            values[std::string(p.highKey)] = x + 5;
        }
    }
    return {{"file", file}, {"plugin", "dw"},   {"error", nullptr},
            {"ok", true},   {"status", status}, {"values", values}};
}

TEST(LotParameters, EveryParameterReachesEveryOutput) {
    zubcal::LotStats lot;
    zubcal::LotPictures pictures;
    for (int k = 0; k < 3; ++k) {
        const LotImage image =
            zubcal::lot_image_from_row(row_with_every_parameter("u" + std::to_string(k), k));
        LotImage carried;
        ASSERT_TRUE(zubcal::decode_lot_image(zubcal::encode_lot_image(image), carried));
        EXPECT_EQ(carried.values, image.values);
        for (size_t i = 0; i < kLotParameters.size(); ++i) {
            EXPECT_EQ(carried.windows[i].has_value(), image.windows[i].has_value());
        }
        lot.add(carried);
        pictures.add(carried);
    }

    const zubcal::LotSummary summary = lot.summary();
    const Json json = zubcal::lot_summary_json(summary);
    const std::string text = zubcal::lot_summary_text(summary);
    const std::string page = zubcal::report::lot_overview_html(summary, pictures, {});
    ASSERT_EQ(summary.kinds.size(), 1u);
    ASSERT_EQ(summary.kinds[0].parameters.size(), kLotParameters.size());

    std::set<std::string> names;
    for (size_t i = 0; i < kLotParameters.size(); ++i) {
        const auto &p = kLotParameters[i];
        const std::string name(p.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second);
        EXPECT_FALSE(p.axis.empty());
        EXPECT_NE(p.rowKey.empty(), p.derive == nullptr) << "read or worked out, not both";
        EXPECT_EQ(summary.kinds[0].parameters[i].parameter, i);
        EXPECT_EQ(summary.kinds[0].parameters[i].count, 3u);

        const Json &j = json["kinds"][0]["parameters"];
        ASSERT_TRUE(j.contains(name));
        EXPECT_EQ(j[name]["count"], 3);
        EXPECT_NE(page.find("<td>" + name + "</td>"), std::string::npos);
        EXPECT_NE(page.find("alt=\"histogram of " + name + "\""), std::string::npos);
        EXPECT_EQ(pictures.histogram("dw", i).count(), 3u);

        const auto limits = pictures.limits("dw", i);
        const bool inTable = text.find("\n  " + name + " ") != std::string::npos;
        switch (p.limit) {
            case LotLimit::None:
                EXPECT_FALSE(limits.lower || limits.upper);
                EXPECT_FALSE(j[name].contains("cpk"));
                EXPECT_FALSE(inTable);
                break;
            case LotLimit::Window:
                // The three images each carry their own window.
                ASSERT_TRUE(limits.lower && limits.upper);
                EXPECT_EQ(*limits.upper - *limits.lower, 10);
                EXPECT_EQ(limits.of, 3u);
                EXPECT_TRUE(j[name].contains("cpkLower"));
                EXPECT_EQ(j[name]["outsideLimits"]["images"], 0);
                EXPECT_TRUE(inTable) << text;
                break;
            case LotLimit::AboveZero:
                EXPECT_EQ(limits.lower, 0);
                EXPECT_FALSE(limits.upper);
                EXPECT_TRUE(j[name].contains("cpk"));
                EXPECT_EQ(j[name]["outsideLimits"]["images"], 0);
                EXPECT_TRUE(inTable) << text;
                break;
        }
    }
}

// A batch row's values and status words are found by the table's keys: a
// key that names no column leaves its parameter empty in every lot, which
// the walk above, fed by the same keys, cannot see.
TEST(LotParameters, EveryKeyNamesABatchColumn) {
    std::set<std::string> columns;
    std::istringstream header(zubcal::csv_header());
    for (std::string name; std::getline(header, name, ',');) columns.insert(name);

    for (const auto &p : kLotParameters) {
        SCOPED_TRACE(std::string(p.name));
        for (const std::string_view key :
             {p.rowKey, p.crcBlock, p.fallbackKey, p.lowKey, p.highKey}) {
            if (!key.empty()) {
                EXPECT_TRUE(columns.count(std::string(key))) << key;
            }
        }
    }
}

}  // namespace
