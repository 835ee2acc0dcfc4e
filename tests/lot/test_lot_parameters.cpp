// Every lot parameter of the table through every output: read from a batch
// row as the run reads it (row_lot_image),
// carried between processes, counted in the statistics, drawn against its
// limits and written in the text, the JSON and the report. A parameter
// added to the table without what one of them needs fails here.
#include <gtest/gtest.h>
#include <zub_cal_host/lot/lot_pictures.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/report/report_page.h>
#include <zub_cal_host/run/image_row.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

using zubcal::Json;
using zubcal::kLotParameters;
using zubcal::LotImage;
using zubcal::LotLimit;

// A row in which every parameter has its own value, inside its window,
// with every block a parameter depends on decoded OK.
zubcal::ImageRow row_with_every_parameter(const std::string &file, double offset) {
    zubcal::ImageRow row;
    row.file = file;
    row.plugin = "dw";
    row.ok = true;
    row.values.resize(zubcal::kValueColumnCount);
    const auto put = [&](zubcal::BatchColumn column, double x) {
        // Each column in the type its kind holds: a count as a count.
        const bool count = zubcal::column_info(column).kind == zubcal::ValueKind::Count;
        row.values[zubcal::value_index(column)] =
            count ? zubcal::RowCell(static_cast<uint64_t>(x)) : zubcal::RowCell(x);
    };
    for (size_t i = 0; i < kLotParameters.size(); ++i) {
        const auto &p = kLotParameters[i];
        row.status[zubcal::status_index(p.block)] = OK;
        if (!p.column) continue;
        // Later parameters above earlier ones: a stroke is positive.
        const double x = 10.0 * static_cast<double>(i + 1) + offset;
        put(*p.column, x);
        if (p.low) {
            put(*p.low, x - 5);
            put(*p.high, x + 5);
        }
    }
    return row;
}

TEST(LotParameters, EveryParameterReachesEveryOutput) {
    zubcal::LotStats lot;
    zubcal::LotPictures pictures;
    for (int k = 0; k < 3; ++k) {
        const LotImage image =
            zubcal::row_lot_image(row_with_every_parameter("u" + std::to_string(k), k));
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
        EXPECT_NE(p.column.has_value(), p.derive != nullptr) << "read or worked out, not both";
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

}  // namespace
