// zubcal verify: the status words it predicts against those decode reports,
// one stderr line per failed block, exit codes, and the check's values on
// batch rows.
#include <gtest/gtest.h>
#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

// The file's name and its failed words, one line each, as both commands
// write them on standard error.
std::string failed_lines(const std::string &file, const Json &status) {
    // OK and NOT_AVAILABLE count as no failure. With wbStatus OK and lsStatus CRC_FAILURE the
    // result for a.bin is the one line "a.bin: lsStatus CRC_FAILURE". Lines follow the order in
    // which status holds its words.
    std::string out;
    for (const auto &[word, name] : status.items()) {
        if (name != "OK" && name != "NOT_AVAILABLE") {
            out += file + ": " + word + " " + name.get<std::string>() + "\n";
        }
    }
    return out;
}

// The name serves three ends: it picks the sample, names the scratch file and becomes the test's
// name, so it must be unique and keep to letters, digits and underscores.
struct Image {
    std::string name;
    std::vector<uint8_t> bytes;  // empty: the sample of that name
    std::vector<std::string> pluginOption;
};

void PrintTo(const Image &image, std::ostream *out) { *out << image.name; }

class VerifyAgreesWithDecode : public ::testing::TestWithParam<Image> {};

TEST_P(VerifyAgreesWithDecode, StatusExitAndFailedLines) {
    const Image &image = GetParam();
    zubcal::test::TempDir tmp;
    std::string file = sample_image(image.name).string();
    if (!image.bytes.empty()) {
        file = (tmp / (image.name + ".bin")).string();
        zubcal::test::write_file(file, image.bytes);
    }
    std::vector<std::string> args{"verify", file, "--json"};
    args.insert(args.end(), image.pluginOption.begin(), image.pluginOption.end());
    const auto verify = run_zubcal(args);
    args[0] = "decode";
    const auto decode = run_zubcal(args);
    // Codes 0 and 1 both come with JSON on standard output. A refusal, 2, ends the test here,
    // before that output is parsed.
    ASSERT_LT(verify.exitCode, 2) << verify.err;
    ASSERT_LT(decode.exitCode, 2) << decode.err;

    const Json predicted = verify.json()["status"];
    EXPECT_EQ(predicted.dump(1), decode.json()["status"].dump(1));
    EXPECT_EQ(verify.exitCode, decode.exitCode);
    EXPECT_EQ(verify.json()["file"], file);
    EXPECT_EQ(verify.err, failed_lines(file, predicted));
}

// Sealing comes last, after the width is set, so the CRCs match and the one thing left to fail is
// the width test, 26 against a limit of 25.
std::vector<uint8_t> dw_wide_gain_map() {
    return zubcal::DwImageBuilder::example().setGainMapSize(26, 6).seal().image();
}

std::vector<uint8_t> otp_no_valid_info_page() {
    zubcal::OtpImageBuilder b = zubcal::OtpImageBuilder::example();
    b.setInfoFlag(0, 0).seal();
    // The valid flag is written straight into the bytes after seal() has stored the CRC, so the
    // two disagree. Sealing once more would bring them back into agreement.
    b.bytes()[zubcal::OtpImageBuilder::pageOffset(zubcal::OtpPageKind::Info, 0)] =
        zubcal::kOtpValidFlag;  // page 0's CRC now fails, page 1 is blank
    return b.image();
}

// dw_short is one byte under the 5351 of a dw image, and otp_as_dw hands a whole otp image to the
// other plug-in. Such sizes do not select the dw kind by themselves, so these cases name the
// plug-in.
INSTANTIATE_TEST_SUITE_P(
    Images, VerifyAgreesWithDecode,
    ::testing::Values(
        Image{"dw_good", {}, {}}, Image{"dw_wb_off_limits", {}, {}},
        Image{"dw_lsc_crc_broken", {}, {}}, Image{"otp_good", {}, {}},
        Image{"otp_no_valid_page", {}, {}}, Image{"dw_wide_gain_map", dw_wide_gain_map(), {}},
        Image{"otp_no_page_after_page0_broken", otp_no_valid_info_page(), {}},
        Image{"dw_short", std::vector<uint8_t>(5350, 0), {"--plugin", "dw"}},
        Image{"otp_as_dw", zubcal::OtpImageBuilder::example().image(), {"--plugin", "dw"}},
        // A whole-chip dump read as one image: refused by every decoder.
        Image{"dw_whole_chip", std::vector<uint8_t>(8192, 0xFF), {"--plugin", "dw"}}),
    [](const auto &info) { return info.param.name; });

// The last line of `text` that starts with `start` after its indent: the
// status table comes last.
std::string line_starting(const std::string &text, const std::string &start) {
    // Each match overwrites the one before, and no match gives an empty string, which then fails
    // the caller's checks. The blank that callers put after the word, as in "wbStatus ", keeps a
    // longer word from matching.
    std::istringstream in(text);
    std::string found;
    for (std::string line; std::getline(in, line);) {
        const size_t indent = line.find_first_not_of(' ');
        // A blank line has no first non-space character, and compare with npos as its position
        // would throw.
        if (indent != std::string::npos && line.compare(indent, start.size(), start) == 0) {
            found = line;
        }
    }
    return found;
}

TEST(Verify, TextNamesEveryWordAndTheDecidingTest) {
    zubcal::test::TempDir tmp;
    const auto file = tmp / "wide.bin";
    zubcal::test::write_file(file, dw_wide_gain_map());
    const auto run = run_zubcal({"verify", file.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, file.string() + ": pdafStatus UNKNOWN_FAILURE\n");
    const std::string pdaf = line_starting(run.out, "pdafStatus ");
    EXPECT_NE(pdaf.find("UNKNOWN_FAILURE"), std::string::npos) << run.out;
    EXPECT_TRUE(pdaf.ends_with("gain-map width <= 25: 26 <= 25 fails")) << run.out;
    EXPECT_NE(line_starting(run.out, "wbStatus ").find("OK"), std::string::npos) << run.out;
    EXPECT_TRUE(line_starting(run.out, "stereoCalStatus ")
                    .ends_with("no decoder of this plug-in writes it"))
        << run.out;
}

TEST(Verify, UsageAndInputErrorsExitTwo) {
    zubcal::test::TempDir tmp;
    const auto odd = tmp / "odd.bin";
    zubcal::test::write_file(odd, std::vector<uint8_t>(100, 0));
    // The shortfalls follow from the sizes: 5351 - 100 = 5251 and 6027 - 100 = 5927. An empty err
    // asks only that the message start with the program's name and the file.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"verify", odd.string()},
         "zubcal: " + odd.string() +
             ": 100 bytes is the size of no image kind: 5251 bytes short of a dw image (5351), "
             "5927 bytes short of an otp image (6027); name a plug-in with --plugin\n"},
        {{"verify", (tmp / "missing.bin").string()}, ""},
    };
    for (const auto &c : cases) {
        const auto run = run_zubcal(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args[1];
        EXPECT_TRUE(run.out.empty()) << run.out;
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        } else {
            EXPECT_TRUE(run.err.starts_with("zubcal: " + c.args[1] + ": ")) << run.err;
        }
    }
}

// File names are bytes: one that is not UTF-8 comes back escaped, as in
// every other output.
TEST(Verify, JsonKeepsAFileNameThatIsNotUtf8) {
    zubcal::test::TempDir tmp;
    // The byte 0xff never occurs in UTF-8. The dot ends the hex escape, which would otherwise take
    // in any hex digit that follows.
    const auto file = tmp / "x\xff.bin";
    std::filesystem::copy_file(sample_image("dw_good"), file);
    const auto run = run_zubcal({"verify", file.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The doubled backslash makes this four plain characters, \xff, in place of the one byte.
    EXPECT_EQ(run.json()["file"], (tmp / "x\\xff.bin").string());
}

// A row whose white balance failed its limits still carries the numbers
// behind the failure, read from the image, in JSON and in CSV.
TEST(ImageRow, CarriesTheValuesReadFromTheImage) {
    zubcal::test::TempDir tmp;
    const auto lot = tmp / "lot";
    std::filesystem::create_directories(lot);
    std::filesystem::copy_file(sample_image("dw_wb_off_limits"), lot / "a.bin");
    std::filesystem::copy_file(sample_image("otp_no_valid_page"), lot / "b.bin");
    // A file whose size fits no image kind still gets a row, so the lot gives three. The rows are
    // picked by index below, and the names a, b and c settle which is which.
    zubcal::test::write_file(lot / "c.bin", std::vector<uint8_t>(100, 0));

    const auto jsonl = run_zubcal({"batch", lot.string(), "--jsonl", "-"});
    std::istringstream lines(jsonl.out);
    std::vector<Json> rows;
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(Json::parse(line));
    }
    ASSERT_EQ(rows.size(), 3u) << jsonl.out << jsonl.err;
    const Json &dw = rows[0]["values"];
    EXPECT_EQ(rows[0]["status"]["wbStatus"], "LIMIT_FAILURE");
    EXPECT_FALSE(dw.contains("rOverG"));
    // The expected values come from the check library, run in this process on the same sample, so
    // the test holds no numbers of its own, and going through the name list covers a value added
    // later.
    const auto check =
        zubcal::check_image(zubcal::test::read_bytes(sample_image("dw_wb_off_limits")),
                            kind_ops(zubcal::PluginKind::Dw9763S5k3l6).check);
    const Json expected = zubcal::image_check_values(check);
    for (const auto name : zubcal::image_check_value_names()) {
        EXPECT_EQ(dw[std::string(name)], expected[std::string(name)]) << name;
    }
    EXPECT_TRUE(rows[1]["values"].contains("wbUnitRGCode"));
    EXPECT_FALSE(rows[1]["values"].contains("afInfCode"));
    EXPECT_FALSE(rows[2]["values"].contains("wbUnitRGCode"));

    const auto csv = run_zubcal({"batch", lot.string(), "--csv", "-"});
    std::istringstream csvLines(csv.out);
    std::string header, first;
    std::getline(csvLines, header);
    std::getline(csvLines, first);
    EXPECT_TRUE(header.ends_with(
        ",dccMap,pdafLeftMean,pdafRightMean,dccMean,wbUnitRGCode,wbUnitBGCode,wbUnitGrGbCode,"
        "wbGoldenRGCode,wbGoldenBGCode,"
        "wbGoldenGrGbCode,wbUnitRG,wbUnitBG,wbUnitGrGb,wbGoldenRG,wbGoldenBG,wbGoldenGrGb,wbRGLow,"
        "wbRGHigh,wbBGLow,wbBGHigh,afInfCode,afMacroCode,pdafGainSize,pdafDccSize"))
        << header;
    // The first data row is a.bin, the dw image. Converting to std::string works only while the
    // JSON holds these values as strings; a number would throw.
    EXPECT_TRUE(first.ends_with("," + std::string(dw["pdafGainSize"]) + "," +
                                std::string(dw["pdafDccSize"])))
        << first;
}

}  // namespace
