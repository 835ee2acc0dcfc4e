// zubcal diff: what it finds between two images decoded through their
// plug-ins, in both output forms, and its exit codes.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "zubcal_runner.h"

namespace {

using zubcal::DwImageBuilder;
using zubcal::Json;
using zubcal::test::run_zubcal;

// What the JSON form of one map must say when the map differs.
struct MapExpectation {
    std::string map;
    bool comparable = true;
    size_t differing = 0;
    double maxAbs = 0;
    int column = -1, row = -1;
};

struct DiffCase {
    const char *name;
    std::vector<uint8_t> a, b;
    // Each list as the JSON form gives it: [word, a, b], [record, a, b],
    // [field, a, b]; maps that do not differ are left out. Null fields: the
    // fields and maps are not checked.
    Json status, records, fields;
    std::vector<MapExpectation> maps;
};

void PrintTo(const DiffCase &c, std::ostream *os) { *os << c.name; }

std::vector<uint8_t> dw_example() { return DwImageBuilder::example().image(); }

std::vector<uint8_t> dw_with(void (*change)(DwImageBuilder &)) {
    DwImageBuilder b = DwImageBuilder::example();
    change(b);
    return b.seal().image();
}

std::vector<uint8_t> dw_wb_reference_broken() {
    DwImageBuilder b = DwImageBuilder::example();
    b.bytes()[zubcal::dw_block_info(zubcal::DwBlockId::Wb).reference] ^= 0x01;
    return b.image();
}

// Rows of a list in the JSON form, as [key, a, b].
Json rows(const Json &list, const char *key) {
    Json out = Json::array();
    for (const auto &item : list) {
        out.push_back({item[key], item["a"], item["b"]});
    }
    return out;
}

const DiffCase kCases[] = {
    {"Identical", dw_example(), dw_example(), Json::array(), Json::array(), Json::array(), {}},
    {"AfMacro",
     dw_example(),
     dw_with([](DwImageBuilder &b) { b.setAfMacro(500); }),
     Json::array(),
     Json::array(),
     {{"af.macroPos", 403, 500}},
     {}},
    // Stored channel 2 entry 30 lands at record entry 190: the plug-in hands
    // the table over turned through 180 degrees.
    {"LscEntry",
     dw_example(),
     dw_with([](DwImageBuilder &b) { b.setLscEntry(2, 30, 2055); }),
     Json::array(),
     Json::array(),
     Json::array(),
     {{"lsc.gainTables[2]", true, 1, 25, 190 % 17, 190 / 17}}},
    {"PdafLeftEntry",
     dw_example(),
     dw_with(
         [](DwImageBuilder &b) { b.setGainMapEntry(zubcal::DwGainMap::Left, 20, 0x1000 + 11); }),
     Json::array(),
     Json::array(),
     Json::array(),
     {{"pdaf.leftGainMap", true, 1, 9, 3, 1}}},
    {"PdafGridTurned",
     dw_example(),
     dw_with([](DwImageBuilder &b) { b.setGainMapSize(13, 17); }),
     Json::array(),
     Json::array(),
     {{"pdaf.mapWidth", 17, 13}, {"pdaf.mapHeight", 13, 17}},
     {{"pdaf.leftGainMap", false}, {"pdaf.rightGainMap", false}}},
    {"WbCrcBroken",
     dw_example(),
     dw_wb_reference_broken(),
     {{"wbStatus", "OK", "CRC_FAILURE"}},
     Json::array(),
     // The decoder stops at the CRC and leaves its record cleared: a
     // refused block's fields are not compared.
     Json::array(),
     {}},
    {"EepromAgainstOtp",
     dw_example(),
     zubcal::OtpImageBuilder::example().image(),
     {{"afStatus", "OK", "NOT_AVAILABLE"}, {"pdafStatus", "OK", "NOT_AVAILABLE"}},
     {{"AFData", true, false}, {"PDAFData", true, false}},
     nullptr,  // fields and maps: most texts and every gain table, not listed here
     {}},
};

class DiffImages : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffImages, JsonNamesEveryDifference) {
    const DiffCase &c = GetParam();
    zubcal::test::TempDir tmp;
    const std::string a = (tmp / "a.bin").string(), b = (tmp / "b.bin").string();
    zubcal::test::write_file(a, c.a);
    zubcal::test::write_file(b, c.b);
    const auto run = run_zubcal({"diff", a, b, "--json"});
    const bool identical = c.status.empty() && c.records.empty() && c.fields.is_array() &&
                           c.fields.empty() && c.maps.empty();
    ASSERT_EQ(run.exitCode, identical ? 0 : 1) << run.err;
    EXPECT_EQ(run.err, "");
    const Json out = run.json();
    EXPECT_EQ(out["files"], (Json{{"a", a}, {"b", b}}));
    EXPECT_EQ(out["identical"], identical);
    EXPECT_EQ(rows(out["status"], "word"), c.status);
    EXPECT_EQ(rows(out["records"], "record"), c.records);
    if (c.fields.is_null()) {
        EXPECT_FALSE(out["fields"].empty());
        return;
    }
    EXPECT_EQ(rows(out["fields"], "field"), c.fields);

    size_t found = 0;
    for (const Json &m : out["maps"]) {
        const auto expected = std::find_if(c.maps.begin(), c.maps.end(),
                                           [&](const auto &e) { return m["map"] == e.map; });
        if (expected == c.maps.end()) {
            EXPECT_EQ(m["differing"], 0) << m["map"];
            EXPECT_EQ(m["at"], nullptr) << m["map"];
            ASSERT_TRUE(m["difference"].is_array()) << m["map"];
            for (const Json &d : m["difference"]) {
                ASSERT_EQ(d, 0.0) << m["map"];
            }
            continue;
        }
        ++found;
        EXPECT_EQ(m["comparable"], expected->comparable) << m["map"];
        if (!expected->comparable) {
            EXPECT_EQ(m["difference"], nullptr);
            continue;
        }
        EXPECT_EQ(m["differing"], expected->differing) << m["map"];
        EXPECT_EQ(m["maxAbs"], expected->maxAbs) << m["map"];
        EXPECT_EQ(m["at"], (Json{{"column", expected->column}, {"row", expected->row}}));
        // The entry-wise difference holds the change at its place alone.
        const Json &d = m["difference"];
        const int width = m["a"]["grid"][0];
        const size_t at = static_cast<size_t>(expected->row * width + expected->column);
        ASSERT_LT(at, d.size());
        EXPECT_EQ(std::abs(d[at].get<double>()), expected->maxAbs);
        size_t nonZero = 0;
        for (const Json &v : d) {
            nonZero += v != 0.0;
        }
        EXPECT_EQ(nonZero, expected->differing);
    }
    EXPECT_EQ(found, c.maps.size());
}

INSTANTIATE_TEST_SUITE_P(Builders, DiffImages, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The words of the line of `text` whose first word is `first`.
std::vector<std::string> line_words(const std::string &text, const std::string &first) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) {
            words.push_back(w);
        }
        if (!words.empty() && words[0] == first) {
            return words;
        }
    }
    return {};
}

TEST(Diff, TextTablesOfFieldsAndMaps) {
    zubcal::test::TempDir tmp;
    const std::string a = (tmp / "a.bin").string(), b = (tmp / "b.bin").string();
    zubcal::test::write_file(a, dw_example());
    zubcal::test::write_file(
        b, dw_with([](DwImageBuilder &i) {
            i.setAfMacro(500).setLscEntry(2, 30, 2055).setWbUnit({0x2101, 0x2666, 0x4010});
        }));
    const auto run = run_zubcal({"diff", a, b});
    ASSERT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(line_words(run.out, "A"), (std::vector<std::string>{"A", a, "(plug-in", "dw)"}));
    EXPECT_EQ(line_words(run.out, "af.macroPos"),
              (std::vector<std::string>{"af.macroPos", "403", "500"}));
    // 0x2100 / 0x2000 against 0x2101 / 0x2000, each in its shortest exact form.
    EXPECT_EQ(line_words(run.out, "wb.rOverG"),
              (std::vector<std::string>{"wb.rOverG", "1.03125", "1.0313721"}));
    EXPECT_EQ(line_words(run.out, "lsc.gainTables[2]"),
              (std::vector<std::string>{"lsc.gainTables[2]", "17x13", "1", "of", "221", "25", "3",
                                        "11"}));
    EXPECT_EQ(line_words(run.out, "lsc.gainTables[0]"), std::vector<std::string>{});
}

// A block the plug-in refused: what each image holds for it, marked, in
// both forms; its cleared record is not shown as a change; maps that do
// not differ are not listed.
TEST(Diff, RefusedBlockShowsWhatTheImagesHold) {
    const std::string good = zubcal::test::sample_image("dw_good").string();
    const std::string off = zubcal::test::sample_image("dw_wb_off_limits").string();
    const auto text = run_zubcal({"diff", good, off});
    ASSERT_EQ(text.exitCode, 1) << text.err;
    // The unit R/G each image stores (0x2500 and the code nearest 0.65).
    EXPECT_EQ(line_words(text.out, "wbUnitRG"),
              (std::vector<std::string>{"wbUnitRG", "0.578125", "0.6500244", "refused", "by", "the",
                                        "plug-in", "in", "B"}))
        << text.out;
    EXPECT_EQ(line_words(text.out, "wb.rOverG"), std::vector<std::string>{}) << text.out;
    EXPECT_EQ(text.out.find("Maps"), std::string::npos) << text.out;

    const auto json = run_zubcal({"diff", good, off, "--json"});
    ASSERT_EQ(json.exitCode, 1) << json.err;
    const Json out = json.json();
    EXPECT_EQ(out["fields"], Json::array());
    const auto unit = std::find_if(out["stored"].begin(), out["stored"].end(),
                                   [](const Json &v) { return v["value"] == "wbUnitRG"; });
    ASSERT_NE(unit, out["stored"].end()) << out["stored"].dump();
    EXPECT_EQ((*unit)["word"], "wbStatus");
    EXPECT_EQ((*unit)["a"].get<double>(), 0.578125);
    EXPECT_EQ((*unit)["b"].get<double>(), 10650 / 16384.0);
    EXPECT_EQ((*unit)["refused"], (Json{{"a", false}, {"b", true}}));
    for (const Json &v : out["stored"]) EXPECT_EQ(v["word"], "wbStatus") << v.dump();
}

TEST(Diff, IdenticalImagesSayIdentical) {
    const std::string good = zubcal::test::sample_image("dw_good").string();
    const auto run = run_zubcal({"diff", good, good});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("identical"), std::string::npos) << run.out;
}

TEST(Diff, UnreadableFileIsAnIoError) {
    zubcal::test::TempDir tmp;
    const std::string missing = (tmp / "missing.bin").string();
    const auto run = run_zubcal({"diff", zubcal::test::sample_image("dw_good").string(), missing});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("zubcal: " + missing + ": ")) << run.err;
}

}  // namespace
