// zubcal decode: records and statuses exactly as the plug-in produced them,
// exit codes, private device roots and the golden text of the samples.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/text/record_json.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

// The records and status report of `image` from a fresh load of the
// plug-in, called directly as the HAL does, for comparison with the tool.
Json decode_directly(zubcal::PluginKind kind, const std::vector<uint8_t> &image) {
    // Declared before the plug-in, so it is destroyed after it: locals go in reverse order, and
    // the sandbox outlasts the plug-in's whole use.
    zubcal::test::Sandbox sandbox;
    zubcal::Plugin plugin = zubcal::Plugin::load(kind);
    zubcal::LogSilencer quiet;
    const EEPROMLibraryAPIs t = plugin.apis();
    Json records = Json::object();
    const auto size = static_cast<uint32_t>(image.size());
    MnfData mnf{};
    t.format_mnf_data(image.data(), size, &mnf);
    records["MnfData"] = zubcal::record_json(mnf);
    WBData wb{};
    t.format_wbdata(image.data(), size, &wb);
    records["WBData"] = zubcal::record_json(wb);
    // This entry of the table may be null. The AFData key is then absent, and since the caller
    // compares whole objects, the tool has to leave it out too.
    if (t.format_afc != nullptr) {
        AFData af{};
        t.format_afc(image.data(), size, &af);
        records["AFData"] = zubcal::record_json(af);
    }
    // make_unique value-initializes the record, as the braces do for the ones above, so fields a
    // failing decoder leaves unwritten compare as zeros and not as random memory.
    auto lsc = std::make_unique<LSCData>();
    t.format_lsc(image.data(), size, lsc.get());
    records["LSCData"] = zubcal::record_json(*lsc);
    // Only a plug-in whose decoders write the PDAF word exports a PDAF decoder.
    if (std::ranges::count(zubcal::kind_ops(kind).check.words, &CalStatus::pdafStatus) > 0) {
        auto pdaf = std::make_unique<PDAFData>();
        t.format_pdaf(image.data(), size, pdaf.get());
        records["PDAFData"] = zubcal::record_json(*pdaf);
    }
    // The status is fetched after the decoders have run, because they write the words it reports;
    // asked for earlier, it would not reflect this image.
    CalStatus status;
    t.get_cal_status(&status);
    return {{"records", records}, {"status", zubcal::record_json(status)}};
}

// One sample image with its expected outcome. The exit code and the status map must agree: 0 goes
// with words that are all OK, 1 with at least one failure, and the test derives the JSON "ok"
// field from the exit code alone.
struct SampleCase {
    const char *name;
    zubcal::PluginKind kind;
    int exitCode;
    std::map<std::string, std::string> status;  // words that are not NOT_AVAILABLE
};

const std::map<std::string, std::string> kDwAllOk{{"mnfStatus", "OK"},
                                                  {"wbStatus", "OK"},
                                                  {"afStatus", "OK"},
                                                  {"lsStatus", "OK"},
                                                  {"pdafStatus", "OK"}};

// Takes the map by value, so the shared base stays unchanged: with(kDwAllOk, "wbStatus",
// "LIMIT_FAILURE") yields four OK words and one limit failure.
std::map<std::string, std::string> with(std::map<std::string, std::string> base,
                                        const std::string &word, const std::string &name) {
    base[word] = name;
    return base;
}

// Must stay below kDwAllOk: globals of one source file are initialized in order of definition, and
// these entries copy that map.
const SampleCase kSamples[] = {
    {"dw_good", zubcal::PluginKind::Dw9763S5k3l6, 0, kDwAllOk},
    {"dw_wb_off_limits", zubcal::PluginKind::Dw9763S5k3l6, 1,
     with(kDwAllOk, "wbStatus", "LIMIT_FAILURE")},
    {"dw_lsc_crc_broken", zubcal::PluginKind::Dw9763S5k3l6, 1,
     with(kDwAllOk, "lsStatus", "CRC_FAILURE")},
    {"otp_good",
     zubcal::PluginKind::S5k4h7Otp,
     0,
     {{"mnfStatus", "OK"}, {"wbStatus", "OK"}, {"lsStatus", "OK"}}},
    {"otp_no_valid_page",
     zubcal::PluginKind::S5k4h7Otp,
     1,
     {{"mnfStatus", "CRC_FAILURE"}, {"wbStatus", "CRC_FAILURE"}, {"lsStatus", "CRC_FAILURE"}}},
};

// GoogleTest finds this overload through the type's namespace and prints the sample's name in
// place of a dump of the object's bytes.
void PrintTo(const SampleCase &c, std::ostream *os) { *os << c.name; }

class DecodeSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(DecodeSample, JsonHoldsWhatThePluginProduced) {
    const SampleCase &c = GetParam();
    const auto run = run_zubcal({"decode", sample_image(c.name).string(), "--json"});
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    // Standard error names each failed block, in status-word order.
    std::string failedLines;
    // Walks the status words and not the expected map, whose keys sort alphabetically. For
    // otp_no_valid_page the map would give ls, mnf, wb, while the tool prints mnf, wb, ls.
    for (const auto &word : zubcal::kStatusWords) {
        const auto found = c.status.find(std::string(word.name));
        if (found != c.status.end() && found->second != "OK") {
            failedLines +=
                sample_image(c.name).string() + ": " + found->first + ' ' + found->second + '\n';
        }
    }
    EXPECT_EQ(run.err, failedLines);
    const Json out = run.json();
    EXPECT_EQ(out["file"], sample_image(c.name).string());
    EXPECT_EQ(out["plugin"], zubcal::plugin_info(c.kind).shortName);
    EXPECT_EQ(out["ok"], c.exitCode == 0);
    // Checks each known word, including those the case does not list: afStatus of otp_good, for
    // example, must read NOT_AVAILABLE.
    for (const auto &word : zubcal::kStatusWords) {
        const auto expected = c.status.find(std::string(word.name));
        EXPECT_EQ(out["status"][std::string(word.name)],
                  expected == c.status.end() ? "NOT_AVAILABLE" : expected->second)
            << word.name;
    }
    // The table above covers the statuses only; the direct call supplies the record contents, so a
    // field the tool drops or changes on its way to JSON shows up here.
    const Json direct = decode_directly(c.kind, zubcal::test::read_bytes(sample_image(c.name)));
    EXPECT_EQ(out["records"], direct["records"]);
    EXPECT_EQ(out["status"], direct["status"]);
    // The log ends with the factory report line of the status slot.
    ASSERT_FALSE(out["log"].empty());
    EXPECT_NE(out["log"].back()["message"].get<std::string>().find("[FACTORY] [ZUB_CALIBRATION]"),
              std::string::npos);
}

// The sample name becomes part of the test name, so names in kSamples must be unique and use
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, DecodeSample, ::testing::ValuesIn(kSamples),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Decode, GoodSamplesCarryTheirDescribedValues) {
    const Json dw = run_zubcal({"decode", sample_image("dw_good").string(), "--json"}).json();
    EXPECT_EQ(dw["records"]["MnfData"]["serialNumber"], "4b3c2d1e0f5a6978a1b2c3d4e5f60718");
    EXPECT_EQ(dw["records"]["MnfData"]["lensId"], "Largan 50281A3");
    EXPECT_EQ(dw["records"]["AFData"]["infPos"], 312);
    EXPECT_EQ(dw["records"]["AFData"]["macroPos"], 684);
    // The maps are flat arrays of 17 x 13 = 221 gains and 8 x 6 = 48 DCC values.
    EXPECT_EQ(dw["records"]["PDAFData"]["leftGainMap"].size(), 17u * 13u);
    EXPECT_EQ(dw["records"]["PDAFData"]["dccMap"].size(), 8u * 6u);
    // Information page 0 is flagged invalid, so page 1 is the one decoded.
    const Json otp = run_zubcal({"decode", sample_image("otp_good").string(), "--json"}).json();
    EXPECT_EQ(otp["records"]["MnfData"]["serialNumber"], "1a2b3c4d5e6f7081");
    EXPECT_EQ(otp["records"]["MnfData"]["integrator"], "Holitech");
    EXPECT_EQ(otp["records"]["MnfData"]["lensId"], "Sunny 38106A-400");
}

TEST(Decode, ExitCodesAndOneLineMessages) {
    zubcal::test::TempDir dir;
    const auto shortImage = dir / "short.bin";
    // One byte less than the 5351 of a dw image, so no kind can be chosen by size.
    zubcal::test::write_file(shortImage, std::vector<uint8_t>(5350, 0));
    const std::string missing = (dir / "missing.bin").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errContains;  // empty: nothing on standard error
        long errLines = 1;
    } cases[] = {
        {{"decode", sample_image("dw_good").string()}, 0, ""},
        // One line per failed block: information, white balance, lens shading.
        {{"decode", sample_image("otp_no_valid_page").string()},
         1,
         sample_image("otp_no_valid_page").string() + ": mnfStatus CRC_FAILURE\n",
         3},
        {{"decode", missing}, 2, missing + ": cannot read"},
        {{"decode", dir.path().string()}, 2, dir.path().string() + ": is a directory"},
        {{"decode", shortImage.string()}, 2, shortImage.string() + ": 5350 bytes"},
        // A named plug-in decodes any size; this one refuses it block by block.
        {{"decode", shortImage.string(), "--plugin", "dw"}, 1, shortImage.string() + ": ", 5},
        {{"decode"}, 2, "IMAGE is required"},
        {{"decode", sample_image("dw_good").string(), "--frobnicate"}, 2, "--frobnicate"},
        {{"decode", sample_image("dw_good").string(), "--plugin", missing}, 2, missing},
        {{}, 2, "subcommand"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = run_zubcal(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // An empty string is found in any text, so the cases that expect silence need an exact
        // comparison instead of find.
        if (c.errContains.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.errContains), std::string::npos) << run.err;
            // Counting newlines catches extra output that the search for a part of the message
            // would let pass. The short image forced through dw gives 5, one for each of its
            // blocks.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.errLines) << run.err;
        }
    }
}

TEST(Decode, DebugDumpsStayInThePrivateRootUnlessKept) {
    zubcal::test::TempDir dir;
    // Kept in memory to compare with the dumped files below.
    const auto image = zubcal::test::read_bytes(sample_image("dw_good"));
    // The caller's own property file and device root never reach the plug-in.
    zubcal::test::write_text(dir / "user.prop", "persist.vendor.camera.cal.debug=1\n");
    // The directory has to exist: a dump leaking into the caller's root then has a place to land,
    // and is_empty throws on a missing path.
    std::filesystem::create_directories(dir / "userroot/data/vendor/camera");
    const std::map<std::string, std::string> env{
        {"ZUB_CAL_PROPERTIES", (dir / "user.prop").string()},
        {"ZUB_CAL_SYSROOT", (dir / "userroot").string()}};

    // No --debug here, while the caller's property file switches debugging on. If that file
    // reached the plug-in, the full image dump would be listed beside the 16-byte serial number.
    auto run = run_zubcal({"decode", sample_image("dw_good").string(), "--json", "--keep-dumps",
                           (dir / "plain").string()},
                          env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json()["dumps"], Json::parse(R"([{"name":"serial_number_main.bin","size":16}])"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "userroot/data/vendor/camera"));

    // With --debug the full dump appears too, now kept in a second directory so that the first
    // run's files cannot satisfy the checks.
    run = run_zubcal({"decode", sample_image("dw_good").string(), "--debug", "--keep-dumps",
                      (dir / "kept").string()},
                     env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("/data/vendor/camera/zub_dw9763_s5k3l6_cali_dump.bin  5351 bytes"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(zubcal::test::read_bytes(dir / "kept/zub_dw9763_s5k3l6_cali_dump.bin"), image);
    // The serial number occupies bytes 21 to 36 of the image; the end iterator is exclusive, so 37
    // - 21 = 16 bytes.
    EXPECT_EQ(zubcal::test::read_bytes(dir / "kept/serial_number_main.bin"),
              std::vector<uint8_t>(image.begin() + 21, image.begin() + 37));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "userroot/data/vendor/camera"));
}

TEST(Decode, VerboseAddsTheLogLines) {
    // Uses the sample with a broken lens-shading CRC so that the log holds both an error line (E)
    // and informational ones (I).
    const auto run = run_zubcal({"decode", sample_image("dw_lsc_crc_broken").string(), "-v"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("\nLog\n"), std::string::npos);
    EXPECT_NE(run.out.find("  E zub_dw9763_s5k3l6_format_lsc:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("LSC DATA CRC INVALID!!!"), std::string::npos);
    EXPECT_NE(run.out.find("  I check_crc16:"), std::string::npos);
}

// Golden round trip: description -> image (at build time) -> decode text,
// compared with the checked-in text (all but the first line, which names
// the file).
TEST(Decode, GoldenTextOfTheGoodSamples) {
    for (const char *name : {"dw_good", "otp_good"}) {
        SCOPED_TRACE(name);
        const auto run = run_zubcal({"decode", sample_image(name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Drops the first line, which holds a path that differs between machines. Without a
        // newline, npos + 1 wraps to 0 and the whole text is compared.
        const std::string text = run.out.substr(run.out.find('\n') + 1);
        std::ifstream golden(std::string(ZUB_CAL_GOLDEN_DIR) + "/" + name + ".txt");
        std::stringstream expected;
        // If the golden file cannot be opened, nothing is inserted and expected stays empty, so
        // the comparison fails instead of passing unnoticed.
        expected << golden.rdbuf();
        EXPECT_EQ(text, expected.str());
    }
}

}  // namespace
