// zubcal batch --stats-json: the lot statistics of a run, written whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zubcal_runner.h"

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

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
    EXPECT_NE(run.out.find("Repeated serial numbers: 2 serials on 4 images\n"), std::string::npos)
        << run.out;

    // Written whole: the file and nothing beside it.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(out_),
                            std::filesystem::directory_iterator()),
              1);
    std::ifstream in(stats);
    const Json j = Json::parse(in);
    EXPECT_EQ(j["images"], 4);
    EXPECT_EQ(j["allOk"], 3);
    const Json &repeats = j["repeatedSerials"]["list"];
    ASSERT_EQ(repeats.size(), 2u) << repeats;
    EXPECT_EQ(repeats[0]["plugin"], "dw");
    EXPECT_EQ(repeats[0]["files"],
              Json::array({(lot_ / "a_dw_good.bin").string(), (lot_ / "b_dw_wb.bin").string()}));
    EXPECT_EQ(repeats[1]["plugin"], "otp");
    EXPECT_EQ(repeats[1]["serialNumber"], "1a2b3c4d5e6f7081");

    // AF 312 / 684 on both EEPROM images: stroke 372, no spread, no Cpk.
    const Json &stroke = j["parameters"]["afStroke"];
    EXPECT_EQ(stroke["count"], 2);
    EXPECT_EQ(stroke["mean"], 372.0);
    EXPECT_EQ(stroke["sd"], 0.0);
    EXPECT_TRUE(stroke["cpk"].is_null());
    // Quotients only where WB decoded OK; shading and PDAF from the new row keys.
    EXPECT_EQ(j["parameters"]["rOverG"]["count"], 3);
    EXPECT_EQ(j["parameters"]["lscCornerRatio0"]["count"], 4);
    EXPECT_EQ(j["parameters"]["pdafLeftMean"]["count"], 2);
    EXPECT_EQ(j["parameters"]["dccMean"]["count"], 2);
}

TEST_F(BatchStats, UnwritableStatsFileIsAnIoError) {
    const auto stats = tmp_ / "missing" / "stats.json";
    const auto run = run_zubcal({"batch", lot_.string(), "--stats-json", stats.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("zubcal: " + stats.string() + ": cannot write: No such file"),
              std::string::npos)
        << run.err;
}

}  // namespace
