// Lot statistics against figures worked out by hand on small lots, and the
// bounds that keep a large lot in constant memory.
#include <gtest/gtest.h>
#include <zub_cal/cal_status.h>
#include <zub_cal_host/lot/lot_stats.h>
#include <zub_cal_host/run/image_row.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using zubcal::BatchColumn;
using zubcal::Json;
using zubcal::lot_parameter;
using zubcal::LotImage;
using zubcal::LotStats;
using zubcal::LotWindow;

constexpr std::array<double, 3> kGoldenA{0.5, 0.625, 1.0};
constexpr std::array<double, 3> kGoldenB{0.6, 0.5, 1.0};
constexpr LotWindow kRGWindowA{0.45, 0.55}, kBGWindowA{0.595, 0.655};
constexpr LotWindow kRGWindowB{0.55, 0.65}, kBGWindowB{0.45, 0.55};

struct Unit {
    const char *file, *plugin, *serial;
    const char *wbStatus;
    std::array<double, 3> golden;
    LotWindow rgWindow, bgWindow;
    double rg, bg;
    std::optional<double> inf, macro;
};

// A plug-in's part of the statistics (null for values no plug-in is named for).
const Json &kind(const Json &stats, const Json &plugin) {
    for (const auto &k : stats["kinds"]) {
        if (k["plugin"] == plugin) return k;
    }
    static const Json none;
    ADD_FAILURE() << "no kind " << plugin << " in " << stats["kinds"];
    return none;
}

LotImage image(const Unit &u) {
    LotImage m;
    m.file = u.file;
    m.plugin = u.plugin;
    m.status[zubcal::status_index(BatchColumn::MnfStatus)] = OK;
    m.status[zubcal::status_index(BatchColumn::WbStatus)] = zubcal::status_code(u.wbStatus);
    if (u.inf) m.status[zubcal::status_index(BatchColumn::AfStatus)] = OK;
    m.ok = std::string(u.wbStatus) == "OK";
    m.serialNumber = u.serial;
    m.wbGolden = u.golden;
    m.windows[lot_parameter("wbUnitRG")] = u.rgWindow;
    m.windows[lot_parameter("wbUnitBG")] = u.bgWindow;
    m.values[lot_parameter("wbUnitRG")] = u.rg;
    m.values[lot_parameter("wbUnitBG")] = u.bg;
    m.values[lot_parameter("infPos")] = u.inf;
    m.values[lot_parameter("macroPos")] = u.macro;
    return m;
}

// Six images: three EEPROM, two OTP (one on another golden set), one that
// no plug-in took. c.bin repeats a.bin's serial and lies above its R/G
// window; the OTP image with the same serial text is another product.
class SmallLot : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<Unit> units{
            {"a.bin", "dw", "S1", "OK", kGoldenA, kRGWindowA, kBGWindowA, 0.50, 0.62, 100, 400},
            {"b.bin", "dw", "S2", "OK", kGoldenA, kRGWindowA, kBGWindowA, 0.51, 0.61, 110, 420},
            {"c.bin", "dw", "S1", "LIMIT_FAILURE", kGoldenA, kRGWindowA, kBGWindowA, 0.56, 0.63, 90,
             380},
            {"d.bin", "otp", "S1", "OK", kGoldenB, kRGWindowB, kBGWindowB, 0.61, 0.50, {}, {}},
            {"e.bin", "otp", "S3", "OK", kGoldenA, kRGWindowA, kBGWindowA, 0.49, 0.60, {}, {}},
        };
        for (const auto &u : units) {
            files_.push_back(u.file);
            lot_.add(image(u));
        }
        LotImage error;
        error.file = "f.bin";
        error.error = "100 bytes, no plug-in takes this size";
        files_.push_back(error.file);
        lot_.add(error);
        json_ = lot_summary_json(lot_.summary());
    }

    std::vector<std::string> files_;
    LotStats lot_{[this](uint64_t i) { return files_.at(i); }};
    Json json_;
};

TEST_F(SmallLot, YieldOverallPerPluginAndPerWord) {
    // 4 of 6 images all OK: 66.7%; the error counts as an image, not as decoded.
    EXPECT_EQ(json_["images"], 6);
    EXPECT_EQ(json_["decoded"], 5);
    EXPECT_EQ(json_["errors"], 1);
    EXPECT_EQ(json_["allOk"], 4);
    EXPECT_EQ(json_["yieldPercent"].get<double>(), 66.7);
    EXPECT_EQ(json_["plugins"], Json::parse(R"([
        {"plugin": null, "images": 1, "allOk": 0, "yieldPercent": 0.0},
        {"plugin": "dw", "images": 3, "allOk": 2, "yieldPercent": 66.7},
        {"plugin": "otp", "images": 2, "allOk": 2, "yieldPercent": 100.0}])"));
    EXPECT_EQ(json_["statusWords"]["wbStatus"]["statuses"],
              Json::parse(R"({"LIMIT_FAILURE": 1, "OK": 4})"));
    EXPECT_EQ(json_["statusWords"]["wbStatus"]["yieldPercent"], 80.0);
    EXPECT_EQ(json_["statusWords"]["afStatus"]["images"], 3);

    const std::string text = lot_summary_text(lot_.summary());
    EXPECT_NE(text.find("Yield: 6 images, 5 decoded, 1 error, 4 with every block OK (66.7%)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  wbStatus   5       4   0            1              0                "
                        "80.0%\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  dw       3       2               66.7%\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  none     1       0               0.0%\n"), std::string::npos) << text;
}

TEST_F(SmallLot, RepeatedSerialsPerPluginWithTheirFiles) {
    const Json &r = json_["repeatedSerials"];
    EXPECT_EQ(r["serials"], 1);
    EXPECT_EQ(r["images"], 2);
    EXPECT_EQ(r["distinctSerials"], 4);  // dw S1, S2; otp S1, S3
    // Images made without their bytes: whether they are one file is unknown.
    EXPECT_EQ(r["list"], Json::parse(R"([{"plugin": "dw", "serialNumber": "S1", "images": 2,
        "files": ["a.bin", "c.bin"], "filesComplete": true, "identicalFiles": null,
        "distinctContents": null, "distinctContentsComplete": true}])"));
    EXPECT_NE(lot_summary_text(lot_.summary())
                  .find("Repeated serial numbers: 1 serial on 2 images\n"
                        "  dw S1 on 2 images: a.bin c.bin\n"),
              std::string::npos)
        << lot_summary_text(lot_.summary());
}

TEST_F(SmallLot, StreamedJsonIsTheSameText) {
    std::ostringstream streamed;
    write_lot_summary_json(streamed, lot_.summary());
    EXPECT_EQ(streamed.str(), json_.dump(2) + '\n');
    std::ostringstream empty;
    write_lot_summary_json(empty, LotStats().summary());
    EXPECT_EQ(empty.str(), lot_summary_json(LotStats().summary()).dump(2) + '\n');
}

TEST_F(SmallLot, GoldenSetsPerPluginNameTheMinorityFiles) {
    // e.bin (OTP) carries the EEPROM images' golden set A: another product's
    // set, not a member of theirs. The OTP images hold two sets of one image.
    const Json &dw = kind(json_, "dw")["goldenSets"];
    EXPECT_EQ(dw["sets"], 1);
    EXPECT_EQ(dw["list"][0]["images"], 3);
    EXPECT_EQ(dw["list"][0]["majority"], true);
    EXPECT_FALSE(dw["list"][0].contains("files"));
    const Json &otp = kind(json_, "otp")["goldenSets"];
    EXPECT_EQ(otp["sets"], 2);
    EXPECT_EQ(otp["complete"], true);
    ASSERT_EQ(otp["list"].size(), 2u);
    EXPECT_EQ(otp["list"][0]["rOverG"], 0.6);
    EXPECT_EQ(otp["list"][0]["majority"], true);
    EXPECT_EQ(otp["list"][1]["rOverG"], 0.5);
    EXPECT_EQ(otp["list"][1]["files"], Json::array({"e.bin"}));
    const std::string text = lot_summary_text(lot_.summary());
    EXPECT_NE(text.find("Plug-in dw, 3 images:\nGolden white-balance sets: 1 (3 images in the "
                        "largest, 0 in the others)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Plug-in otp, 2 images:\nGolden white-balance sets: 2 (1 image in the "
                        "largest, 1 in the others)\n"),
              std::string::npos)
        << text;
}

TEST_F(SmallLot, SpreadAndCpkPerPluginAgainstEachImagesOwnWindow) {
    // EEPROM unit R/G x = .50 .51 .56, all on window [.45, .55]: mean
    // .523333, squared deviations sum .00206667, sd = sqrt(.00206667 / 2)
    // = .0321455. Margins u = high - x = .05 .04 -.01 (mean .026667) and
    // l = x - low = .05 .06 .11 (mean .073333) share that sd:
    // Cpk upper .026667 / .0964365 = .276520, lower .760431.
    const Json &rg = kind(json_, "dw")["parameters"]["wbUnitRG"];
    EXPECT_EQ(rg["count"], 3);
    EXPECT_EQ(rg["min"], 0.50);
    EXPECT_EQ(rg["max"], 0.56);
    EXPECT_NEAR(rg["mean"].get<double>(), 0.523333, 1e-6);
    EXPECT_NEAR(rg["sd"].get<double>(), 0.0321455, 1e-7);
    EXPECT_NEAR(rg["cpkUpper"].get<double>(), 0.276520, 1e-6);
    EXPECT_NEAR(rg["cpkLower"].get<double>(), 0.760431, 1e-6);
    EXPECT_NEAR(rg["cpk"].get<double>(), 0.276520, 1e-6);
    // c.bin at .56 lies above .55.
    EXPECT_EQ(rg["outsideLimits"], Json::parse(R"({"images": 1,
        "list": [{"file": "c.bin", "value": 0.56, "low": 0.45, "high": 0.55}]})"));
    // OTP x = .61 on [.55, .65] and .49 on [.45, .55]: sd .0848528 of the
    // values, but each sits .04 / .06 inside its own window: u = .04 .06,
    // l = .06 .04, mean .05, sd .0141421, Cpk = .05 / .0424264 = 1.178511.
    const Json &otpRg = kind(json_, "otp")["parameters"]["wbUnitRG"];
    EXPECT_EQ(otpRg["count"], 2);
    EXPECT_NEAR(otpRg["sd"].get<double>(), 0.0848528, 1e-7);
    EXPECT_NEAR(otpRg["cpk"].get<double>(), 1.178511, 1e-6);
    EXPECT_EQ(kind(json_, "dw")["parameters"]["wbUnitBG"]["outsideLimits"]["images"], 0);

    // Stroke = macro - inf = 300 310 290: mean 300, sd 10, Cpk = 300 / 30 = 10.
    const Json &dw = kind(json_, "dw")["parameters"];
    const Json &stroke = dw["afStroke"];
    EXPECT_EQ(stroke["count"], 3);
    EXPECT_NEAR(stroke["mean"].get<double>(), 300, 1e-12);
    EXPECT_NEAR(stroke["sd"].get<double>(), 10, 1e-12);
    EXPECT_NEAR(stroke["cpk"].get<double>(), 10, 1e-12);
    // inf 100 110 90: sd 10; macro 400 420 380: sd 20. No limits of their own.
    EXPECT_NEAR(dw["infPos"]["sd"].get<double>(), 10, 1e-12);
    EXPECT_NEAR(dw["macroPos"]["sd"].get<double>(), 20, 1e-12);
    EXPECT_FALSE(dw["infPos"].contains("cpk"));
    // Parameters no image carried are left out, and so are OTP ones it lacks.
    EXPECT_FALSE(dw.contains("lscCentre0"));
    EXPECT_FALSE(kind(json_, "otp")["parameters"].contains("afStroke"));

    EXPECT_EQ(json_["outliers"], Json::parse(R"({"valuesOutsideLimits": 1,
        "imagesOutsideLimits": 1, "valuesBeyond3Sigma": 0, "imagesBeyond3Sigma": 0,
        "beyond3SigmaComplete": true})"));
    const std::string text = lot_summary_text(lot_.summary());
    EXPECT_NE(text.find("Plug-in dw, 3 images:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Outliers: 1 parameter value (1 image) outside its limits, 0 parameter "
                        "values (0 images) beyond 3 sigma\n"),
              std::string::npos)
        << text;
}

// The plug-in's bounds: a window includes both ends, the stroke must be > 0.
TEST(LotLimits, WindowEndsInsideStrokeZeroOutside) {
    struct Case {
        double rg;
        std::optional<double> inf, macro;
        int rgOutside, strokeOutside;
    };
    const Case cases[] = {
        {0.45, 100, 101, 0, 0},    // lower end, stroke 1
        {0.55, 100, 100, 0, 1},    // upper end, stroke 0
        {0.4499, 101, 100, 1, 1},  // below, stroke -1
        {0.5501, {}, {}, 1, 0},    // above, no stroke
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rg);
        LotStats lot;
        LotImage m;
        m.file = "x.bin";
        m.values[lot_parameter("wbUnitRG")] = c.rg;
        m.windows[lot_parameter("wbUnitRG")] = kRGWindowA;
        m.values[lot_parameter("infPos")] = c.inf;
        m.values[lot_parameter("macroPos")] = c.macro;
        lot.add(m);
        const Json j = lot_summary_json(lot.summary())["kinds"][0]["parameters"];
        EXPECT_EQ(j["wbUnitRG"]["outsideLimits"]["images"], c.rgOutside);
        if (c.inf) {
            EXPECT_EQ(j["afStroke"]["outsideLimits"]["images"], c.strokeOutside);
        }
        // One image: no spread, so no sd and no Cpk.
        EXPECT_TRUE(j["wbUnitRG"]["sd"].is_null());
        EXPECT_TRUE(j["wbUnitRG"]["cpk"].is_null());
    }
}

LotImage centre(const std::string &file, double value) {
    LotImage m;
    m.file = file;
    m.values[lot_parameter("lscCentre0") + 0] = value;
    return m;
}

TEST(LotSigmaOutliers, BeyondThreeSigmaOnlyNotBeyondTwo) {
    // n - 1 centres of 1.0 and one of 2.0: the odd one lies (n - 1) / sqrt(n)
    // sd from the mean (sd over all n, itself included): 2.27 for n = 7,
    // 2.85 for n = 10, 3.015113 for n = 11. Only the last is an outlier.
    struct Case {
        int flat;
        double sigmas;
        bool outlier;
    };
    for (const Case c :
         {Case{6, 2.267787, false}, Case{9, 2.846050, false}, Case{10, 3.015113, true}}) {
        SCOPED_TRACE(c.flat);
        LotStats lot;
        for (int i = 0; i < c.flat; ++i) lot.add(centre("flat" + std::to_string(i), 1.0));
        lot.add(centre("hot.bin", 2.0));
        const Json j = lot_summary_json(lot.summary());
        const Json &s = j["kinds"][0]["parameters"]["lscCentre0"]["beyond3Sigma"];
        EXPECT_EQ(s["complete"], true);
        ASSERT_EQ(s["images"], c.outlier ? 1 : 0) << s;
        EXPECT_EQ(j["outliers"]["imagesBeyond3Sigma"], c.outlier ? 1 : 0);
        if (c.outlier) {
            EXPECT_EQ(s["list"][0]["file"], "hot.bin");
            EXPECT_NEAR(s["list"][0]["sigmas"].get<double>(), c.sigmas, 1e-6);
        }
    }
}

TEST(LotSigmaOutliers, ListIsBoundedAndSaysSo) {
    // 1000 centres of 0 and 40 of 100: mean 3.846, sd 19.24, so all 40 lie
    // beyond 3 sigma, low ones not at all; only the kept extremes are listed.
    LotStats lot;
    for (int i = 0; i < 1000; ++i) lot.add(centre("low", 0));
    for (int i = 0; i < 40; ++i) lot.add(centre("high" + std::to_string(i), 100));
    const Json j = lot_summary_json(lot.summary());
    const Json &s = j["kinds"][0]["parameters"]["lscCentre0"]["beyond3Sigma"];
    EXPECT_EQ(s["images"], LotStats::kExtremesKept);
    EXPECT_EQ(s["complete"], false);
    EXPECT_EQ(j["outliers"]["beyond3SigmaComplete"], false);
    EXPECT_NE(lot_summary_text(lot.summary())
                  .find("at least 32 parameter values (at least 32 images) beyond"),
              std::string::npos);
}

TEST(LotSpread, RunningVarianceKeepsItsPrecisionFarFromZero) {
    // A naive sum of squares loses these to rounding: 1e9 + {1, 2, 3} has sd 1.
    LotStats lot;
    for (double d : {1.0, 2.0, 3.0}) lot.add(centre("x", 1e9 + d));
    const Json p = lot_summary_json(lot.summary())["kinds"][0]["parameters"]["lscCentre0"];
    EXPECT_NEAR(p["sd"].get<double>(), 1.0, 1e-6);
    EXPECT_EQ(p["min"], 1e9 + 1);
    EXPECT_EQ(p["max"], 1e9 + 3);
}

// PREFIX followed by the number i. Built by appending: GCC 12 at -O3 warns
// (-Wrestrict, wrongly) on "text" + std::to_string(i).
std::string numbered(std::string_view prefix, int i, std::string_view suffix = "") {
    std::string text(prefix);
    text.append(std::to_string(i)).append(suffix);
    return text;
}

LotImage serial(const std::string &file, const std::string &number) {
    LotImage m;
    m.file = file;
    m.plugin = "dw";
    m.serialNumber = number;
    return m;
}

// Retests of one file against different modules flashed with one serial.
TEST(LotRepeatedSerials, SaysWhetherTheImagesAreOneFile) {
    struct Case {
        std::vector<uint64_t> contents;
        Json identical, distinct;
        std::string words;
    };
    const Case cases[] = {
        {{7, 7, 7}, true, 1, "  dw S on 3 images, identical files (retests): f0 f1 f2\n"},
        {{7, 8}, false, 2, "  dw S on 2 images, different content (2 distinct): f0 f1\n"},
        {{7, 8, 7}, false, 2, "  dw S on 3 images, different content (2 distinct): f0 f1 f2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<std::string> files;
        LotStats lot([&](uint64_t i) { return files.at(i); });
        for (uint64_t hash : c.contents) {
            LotImage m = serial("f" + std::to_string(files.size()), "S");
            files.push_back(m.file);
            m.contentHash = hash;
            lot.add(m);
        }
        const Json r = lot_summary_json(lot.summary())["repeatedSerials"]["list"][0];
        EXPECT_EQ(r["identicalFiles"], c.identical);
        EXPECT_EQ(r["distinctContents"], c.distinct);
        EXPECT_NE(lot_summary_text(lot.summary()).find(c.words), std::string::npos)
            << lot_summary_text(lot.summary());
    }
}

TEST(LotRepeatedSerials, EverySerialTenTimes) {
    // 2,000 images, 200 serials, each ten times: all named with all their files.
    std::vector<std::string> files;
    LotStats lot([&](uint64_t i) { return files.at(i); });
    for (int i = 0; i < 2000; ++i) {
        files.push_back(numbered("m", i, ".bin"));
        lot.add(serial(files.back(), numbered("SN", i % 200)));
    }
    const Json r = lot_summary_json(lot.summary())["repeatedSerials"];
    EXPECT_EQ(r["serials"], 200);
    EXPECT_EQ(r["images"], 2000);
    ASSERT_EQ(r["list"].size(), 200u);
    EXPECT_EQ(r["list"][7]["serialNumber"], "SN7");
    EXPECT_EQ(r["list"][7]["images"], 10);
    EXPECT_EQ(r["list"][7]["files"].size(), 10u);
    EXPECT_EQ(r["list"][7]["files"][0], "m7.bin");
    EXPECT_EQ(r["list"][7]["files"][9], "m1807.bin");

    // The streamed form is the same text.
    std::ostringstream streamed;
    write_lot_summary_json(streamed, lot.summary());
    EXPECT_EQ(streamed.str(), lot_summary_json(lot.summary()).dump(2) + '\n');
}

TEST(LotRepeatedSerials, FoundAcrossTableGrowthAndCapped) {
    // 5,000 distinct serials make the table grow several times; the last
    // image repeats the first serial, and one serial is on 40 images.
    LotStats lot;
    for (int i = 0; i < 5000; ++i) lot.add(serial("u.bin", numbered("U", i)));
    lot.add(serial("again.bin", "U0"));
    // An empty serial is no serial: never a repeat.
    for (int i = 0; i < 3; ++i) lot.add(serial("blank.bin", ""));
    for (int i = 0; i < 40; ++i) lot.add(serial("copy.bin", "COPY"));
    const Json r = lot_summary_json(lot.summary())["repeatedSerials"];
    EXPECT_EQ(r["serials"], 2);
    EXPECT_EQ(r["images"], 42);
    EXPECT_EQ(r["distinctSerials"], 5001);
    // No file lookup: images by number.
    EXPECT_EQ(r["list"][0]["files"], Json::parse(R"(["image 0", "image 5000"])"));
    EXPECT_EQ(r["list"][1]["images"], 40);
    EXPECT_EQ(r["list"][1]["files"].size(), LotStats::kRepeatFilesKept + 1);
    EXPECT_EQ(r["list"][1]["filesComplete"], false);
}

// A decoded batch row with the given status words and value cells.
zubcal::ImageRow decoded_row(std::initializer_list<std::pair<BatchColumn, int32_t>> status,
                             std::initializer_list<std::pair<BatchColumn, zubcal::RowCell>> cells) {
    zubcal::ImageRow row;
    row.file = "m.bin";
    row.plugin = "dw";
    row.imageSize = 5351;
    for (const auto &[column, code] : status) row.status[zubcal::status_index(column)] = code;
    row.values.resize(zubcal::kValueColumnCount);
    for (const auto &[column, cell] : cells) row.values[zubcal::value_index(column)] = cell;
    return row;
}

// A batch row as the lot statistics take it: values read from the image
// bytes count only when the block's CRC held.
TEST(LotImageFromRow, TakesValuesWhoseBlockCrcHeld) {
    using enum BatchColumn;
    const std::initializer_list<std::pair<BatchColumn, zubcal::RowCell>> cells{
        {SerialNumber, std::string("SN1")},
        {WbUnitRG, 0.56},
        {WbUnitBG, 0.62},
        {WbUnitGrGb, 1.0},
        {WbGoldenRG, 0.5},
        {WbGoldenBG, 0.625},
        {WbGoldenGrGb, 1.0},
        {WbRGLow, 0.45},
        {WbRGHigh, 0.55},
        {WbBGLow, 0.595},
        {WbBGHigh, 0.655},
        {AfInfCode, uint64_t{100}},
        {AfMacroCode, uint64_t{400}},
        {LscCentre0, 1.5},
        {LscCornerRatio3, 2.25},
        {PdafLeftMean, 512.5},
        {PdafRightMean, 500.0},
        {DccMean, 30.0}};
    const LotImage m = zubcal::row_lot_image(decoded_row({{MnfStatus, OK},
                                                          {WbStatus, LIMIT_FAILURE},
                                                          {AfStatus, CRC_FAILURE},
                                                          {LsStatus, OK},
                                                          {PdafStatus, OK}},
                                                         cells));
    EXPECT_EQ(m.file, "m.bin");
    EXPECT_EQ(m.plugin, "dw");
    EXPECT_TRUE(m.error.empty());
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.status[zubcal::status_index(AfStatus)], CRC_FAILURE);
    EXPECT_EQ(m.serialNumber, "SN1");
    EXPECT_EQ(m.values[lot_parameter("wbUnitRG")], 0.56);
    ASSERT_TRUE(m.windows[lot_parameter("wbUnitRG")]);
    EXPECT_EQ(m.windows[lot_parameter("wbUnitRG")]->high, 0.55);
    EXPECT_EQ(m.wbGolden, (std::array<double, 3>{0.5, 0.625, 1.0}));
    EXPECT_FALSE(m.values[lot_parameter("infPos")]);  // the AF block's CRC failed
    EXPECT_EQ(m.values[lot_parameter("lscCentre0") + 0], 1.5);
    EXPECT_EQ(m.values[lot_parameter("lscCornerRatio0") + 3], 2.25);
    EXPECT_EQ(m.values[lot_parameter("dccMean")], 30);

    const LotImage bad = zubcal::row_lot_image(
        decoded_row({{MnfStatus, OK}, {WbStatus, CRC_FAILURE}, {AfStatus, OK}}, cells));
    EXPECT_FALSE(bad.values[lot_parameter("wbUnitRG")]);
    EXPECT_FALSE(bad.wbGolden);
    EXPECT_EQ(bad.values[lot_parameter("infPos")], 100);
    EXPECT_EQ(bad.values[lot_parameter("macroPos")], 400);

    // A block whose decoder did not run holds none of its image values;
    // the decoded position stands in for a stored code that is missing.
    const LotImage unread = zubcal::row_lot_image(
        decoded_row({{MnfStatus, OK}}, {{AfInfCode, uint64_t{100}}, {InfPos, uint64_t{120}}}));
    EXPECT_EQ(unread.values[lot_parameter("infPos")], 120);
    EXPECT_FALSE(unread.values[lot_parameter("macroPos")]);

    const LotImage error = zubcal::row_lot_image(zubcal::batch_error_row("x", "cannot read"));
    EXPECT_EQ(error.error, "cannot read");
    EXPECT_TRUE(error.plugin.empty());
    EXPECT_FALSE(error.serialNumber);
}

TEST(LotImageFromRow, CornerRatioIsMeanCornerOverCentre) {
    zubcal::LscTableSummary t;
    t.centre = 2;
    t.corners = {3, 4, 5, 6};  // mean 4.5
    EXPECT_EQ(zubcal::lsc_corner_ratio(t), 2.25);
    t.centre = 0;
    EXPECT_FALSE(zubcal::lsc_corner_ratio(t));
}

}  // namespace
