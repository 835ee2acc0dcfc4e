// zubcal batch --stats-json: the lot statistics of a run, written whole.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "zubcal_runner.h"

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

Json read_json(const std::filesystem::path &file) {
    std::ifstream in(file);
    return Json::parse(in);
}

// A plug-in's part of the statistics.
Json kind(const Json &stats, const std::string &plugin) {
    for (const auto &k : stats["kinds"]) {
        if (k["plugin"] == plugin) return k;
    }
    ADD_FAILURE() << "no kind " << plugin;
    return Json::object();
}

// The EEPROM samples share one serial number, and so do two copies of the
// OTP sample: two repeated serials, one per plug-in.
class BatchStats : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(lot_);
        const auto copy = [&](const std::string &sample, const std::string &as) {
            std::filesystem::copy_file(sample_image(sample), lot_ / as);
        };
        copy("dw_good", "a_dw_good.bin");
        copy("dw_wb_off_limits", "b_dw_wb.bin");
        copy("otp_good", "c_otp_good.bin");
        copy("otp_good", "d_otp_copy.bin");
    }

    zubcal::test::TempDir tmp_;
    std::filesystem::path lot_ = tmp_ / "lot";
    std::filesystem::path out_ = tmp_ / "out";
};

TEST_F(BatchStats, SummaryAndJsonNameRepeatsAndSpread) {
    std::filesystem::create_directories(out_);
    const auto stats = out_ / "stats.json";
    const auto run = run_zubcal({"batch", lot_.string(), "--stats-json", stats.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("Yield: 4 images, 4 decoded, 0 errors, 3 with every block OK (75.0%)"),
              std::string::npos)
        << run.out;
    // Each repeated serial named with its files: the EEPROM pair are two
    // images of one serial, the OTP pair one file copied (a retest).
    const std::string dwSerial = "4b3c2d1e0f5a6978a1b2c3d4e5f60718";
    EXPECT_NE(
        run.out.find(
            "Repeated serial numbers: 2 serials on 4 images\n  dw " + dwSerial +
            " on 2 images, different content (2 distinct): " + (lot_ / "a_dw_good.bin").string() +
            " " + (lot_ / "b_dw_wb.bin").string() + "\n  otp 1a2b3c4d5e6f7081 on 2 " +
            "images, identical files (retests): " + (lot_ / "c_otp_good.bin").string() + " " +
            (lot_ / "d_otp_copy.bin").string() + "\n"),
        std::string::npos)
        << run.out;

    // Written whole: the file and nothing beside it.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(out_),
                            std::filesystem::directory_iterator()),
              1);
    const Json j = read_json(stats);
    EXPECT_EQ(j["images"], 4);
    EXPECT_EQ(j["allOk"], 3);
    const Json &repeats = j["repeatedSerials"]["list"];
    ASSERT_EQ(repeats.size(), 2u) << repeats;
    EXPECT_EQ(repeats[0]["plugin"], "dw");
    EXPECT_EQ(repeats[0]["files"],
              Json::array({(lot_ / "a_dw_good.bin").string(), (lot_ / "b_dw_wb.bin").string()}));
    EXPECT_EQ(repeats[1]["plugin"], "otp");
    EXPECT_EQ(repeats[1]["serialNumber"], "1a2b3c4d5e6f7081");
    EXPECT_EQ(repeats[0]["identicalFiles"], false);
    EXPECT_EQ(repeats[1]["identicalFiles"], true);

    // AF 312 / 684 on both EEPROM images: stroke 372, no spread, no Cpk.
    const Json dw = kind(j, "dw")["parameters"];
    const Json otp = kind(j, "otp")["parameters"];
    const Json &stroke = dw["afStroke"];
    EXPECT_EQ(stroke["count"], 2);
    EXPECT_EQ(stroke["mean"], 372.0);
    EXPECT_EQ(stroke["sd"], 0.0);
    EXPECT_TRUE(stroke["cpk"].is_null());
    // Quotients only where WB decoded OK; shading and PDAF from the new row keys.
    EXPECT_EQ(dw["rOverG"]["count"], 1);
    EXPECT_EQ(otp["rOverG"]["count"], 2);
    EXPECT_EQ(dw["lscCornerRatio0"]["count"], 2);
    EXPECT_EQ(otp["lscCornerRatio0"]["count"], 2);
    EXPECT_EQ(dw["pdafLeftMean"]["count"], 2);
    EXPECT_EQ(dw["dccMean"]["count"], 2);
    EXPECT_FALSE(otp.contains("pdafLeftMean"));
}

TEST_F(BatchStats, UnwritableStatsFileIsAnIoError) {
    const auto stats = tmp_ / "missing" / "stats.json";
    const auto run = run_zubcal({"batch", lot_.string(), "--stats-json", stats.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("zubcal: " + stats.string() + ": cannot write: No such file"),
              std::string::npos)
        << run.err;
}

// A file whose size is no image's is not an image: counted apart, outside
// the images and the yield; a file of an image's size that fails is a
// failed image however it fails.
TEST(BatchNoImageSize, CountedApartFromTheImages) {
    struct Case {
        const char *what;
        std::vector<std::string> extraArgs;
        std::string yield, apart;
        int exitCode, apartFiles;
    };
    const Case cases[] = {
        {"foreign files beside good images",
         {},
         "Yield: 2 images, 2 decoded, 0 errors, 2 with every block OK (100.0%)\n",
         "3 files of no image size, not counted in the yield\n",
         0,
         3},
        // Named, a plug-in takes any size: every file is an image, and the
        // crashing plug-in fails each.
        {"a plug-in that crashes",
         {"--plugin", ZUBCAL_CRASH_PLUGIN},
         "Yield: 5 images, 0 decoded, 5 errors, 0 with every block OK (0.0%)\n",
         "",
         1,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zubcal::test::TempDir tmp;
        const auto lot = tmp / "lot";
        std::filesystem::create_directories(lot);
        // Sorted first, so that add numbers after them still name the right files.
        zubcal::test::write_text(lot / "README.txt", "Lot 7, line 3\n");
        zubcal::test::write_text(lot / "a_rows.csv", "file,plugin\n");
        zubcal::test::write_file(lot / "b_truncated.bin", std::vector<uint8_t>(5350, 0));
        std::filesystem::copy_file(sample_image("dw_good"), lot / "c_dw_good.bin");
        std::filesystem::copy_file(sample_image("dw_good"), lot / "d_dw_retest.bin");
        std::vector<std::string> args{"batch", lot.string(), "--stats-json",
                                      (tmp / "stats.json").string()};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        const auto run = run_zubcal(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find(c.yield + c.apart), std::string::npos) << run.out;
        const Json j = read_json(tmp / "stats.json");
        EXPECT_EQ(j["filesOfNoImageSize"]["files"], c.apartFiles);
        if (c.apartFiles == 3) {
            EXPECT_EQ(j["filesOfNoImageSize"]["list"],
                      Json::array({(lot / "README.txt").string(), (lot / "a_rows.csv").string(),
                                   (lot / "b_truncated.bin").string()}));
            // Only images in the plug-in table, and files named by their own
            // add numbers after the files counted apart.
            EXPECT_EQ(j["plugins"].size(), 1u);
            EXPECT_NE(
                run.out.find("identical files (retests): " + (lot / "c_dw_good.bin").string() +
                             " " + (lot / "d_dw_retest.bin").string() + "\n"),
                std::string::npos)
                << run.out;
        }
    }
}

// Spread and Cpk per plug-in, against a two-pass computation over the values
// the rows give: on a lot of both kinds whose unit ratios sit far apart,
// pooling would show a spread neither kind has.
TEST(BatchKinds, EachPluginIsItsOwnPopulation) {
    zubcal::test::TempDir tmp;
    const auto lot = tmp / "lot";
    std::filesystem::create_directories(lot);
    for (uint8_t k = 0; k < 9; ++k) {
        std::array<uint8_t, zubcal::kDwSerialLength> serial{};
        serial.back() = k;
        zubcal::DwImageBuilder b = zubcal::DwImageBuilder::example();
        b.setSerialNumber(serial)
            .setWbUnit({static_cast<uint16_t>(0x2000 + 37 * k * (k % 3)),
                        static_cast<uint16_t>(0x2800 - 23 * k), 0x4000})
            .setAfInfinity(static_cast<uint16_t>(100 + 7 * k))
            .setAfMacro(static_cast<uint16_t>(400 + (13 * k) % 29))
            .seal();
        zubcal::test::write_file(lot / ("dw_" + std::to_string(k) + ".bin"), b.image());
    }
    for (uint8_t k = 0; k < 6; ++k) {
        std::array<uint8_t, zubcal::kOtpSerialLength> serial{};
        serial.back() = k;
        zubcal::OtpImageBuilder b = zubcal::OtpImageBuilder::example();
        b.setSerialNumber(0, serial)
            .setWbUnit(0, {static_cast<uint16_t>(0x3000 + 61 * k * k),
                           static_cast<uint16_t>(0x2666 + 40 * k), 0x4010})
            .seal();
        zubcal::test::write_file(lot / ("otp_" + std::to_string(k) + ".bin"), b.image());
    }
    const auto stats = tmp / "stats.json";
    const auto rows = tmp / "rows.jsonl";
    const auto run = run_zubcal(
        {"batch", lot.string(), "--jsonl", rows.string(), "--stats-json", stats.string()});
    ASSERT_NE(run.exitCode, 2) << run.err;
    EXPECT_NE(run.out.find("Plug-in dw, 9 images:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Plug-in otp, 6 images:\n"), std::string::npos) << run.out;

    // The rows' values (JSON numbers read back exactly): plug-in ->
    // parameter -> values, and for the unit R/G each image's margins to its
    // own window.
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
    std::ifstream in(rows);
    for (std::string line; std::getline(in, line);) {
        const Json row = Json::parse(line);
        const Json &r = row["values"];
        auto &v = values[row["plugin"].get<std::string>()];
        const auto number = [&](const char *name) { return r.at(name).get<double>(); };
        v["wbUnitRG"].push_back(number("wbUnitRG"));
        v["wbUnitBG"].push_back(number("wbUnitBG"));
        v["upperRG"].push_back(number("wbRGHigh") - number("wbUnitRG"));
        v["lowerRG"].push_back(number("wbUnitRG") - number("wbRGLow"));
        if (row["plugin"] == "dw") {
            v["afStroke"].push_back(number("afMacroCode") - number("afInfCode"));
        }
    }
    const auto mean = [](const std::vector<double> &x) {
        double sum = 0;
        for (double v : x) sum += v;
        return sum / static_cast<double>(x.size());
    };
    const auto sd = [&](const std::vector<double> &x) {
        const double m = mean(x);
        double sum = 0;
        for (double v : x) sum += (v - m) * (v - m);
        return std::sqrt(sum / static_cast<double>(x.size() - 1));
    };
    const auto cpk_above_zero = [&](const std::vector<double> &x) { return mean(x) / (3 * sd(x)); };

    const Json j = read_json(stats);
    ASSERT_EQ(j["kinds"].size(), 2u);
    for (const std::string plugin : {"dw", "otp"}) {
        SCOPED_TRACE(plugin);
        auto &v = values[plugin];
        const Json p = kind(j, plugin)["parameters"];
        for (const char *name : {"wbUnitRG", "wbUnitBG"}) {
            EXPECT_EQ(p[name]["count"], v[name].size());
            EXPECT_NEAR(p[name]["mean"].get<double>(), mean(v[name]), 1e-12);
            EXPECT_NEAR(p[name]["sd"].get<double>(), sd(v[name]), 1e-12);
        }
        const double cpk = std::min(cpk_above_zero(v["upperRG"]), cpk_above_zero(v["lowerRG"]));
        EXPECT_NEAR(p["wbUnitRG"]["cpk"].get<double>(), cpk, 1e-9 * std::fabs(cpk));
        if (plugin == "dw") {
            const double stroke = cpk_above_zero(v["afStroke"]);
            EXPECT_NEAR(p["afStroke"]["cpk"].get<double>(), stroke, 1e-9 * stroke);
        }
    }
}

// A text field holding a carriage return is quoted, or a CSV reader would
// end the row there.
TEST(BatchCsv, CarriageReturnInAFieldIsQuoted) {
    zubcal::test::TempDir tmp;
    zubcal::DwImageBuilder b = zubcal::DwImageBuilder::example();
    b.setPartNumber("3L6\r0001").seal();
    zubcal::test::write_file(tmp / "cr.bin", b.image());
    const auto run = run_zubcal({"batch", (tmp / "cr.bin").string(), "--csv", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(",\"SC3L6\r0001\","), std::string::npos) << run.out;
}
}  // namespace
