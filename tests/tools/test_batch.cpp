// zubcal batch: one row per input whatever it holds, the right totals, and
// no page choice carried from one OTP image to the next.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/text/batch_columns.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

std::vector<Json> json_lines(const std::string &text) {
    std::vector<Json> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.push_back(Json::parse(line));
    }
    return rows;
}

// A folder that mixes good, failing, wrong-size and unreadable files, with
// OTP images ordered so that a page choice carried over would show:
//   b_otp_page0 chooses information page 0 (serial ...0001);
//   c_otp_good has page 0 flagged invalid and must decode page 1;
//   d_otp_none has no valid page at all;
//   e_otp_good again must decode page 1, not "no valid page".
class BatchFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto copy = [&](const std::string &sample, const std::string &as) {
            std::filesystem::copy_file(sample_image(sample), dir_ / as);
        };
        copy("dw_good", "a_dw_good.bin");
        zubcal::OtpImageBuilder page0 = zubcal::OtpImageBuilder::example();
        const uint8_t serial[8] = {0, 0, 0, 0, 0, 0, 0, 1};
        page0.setSerialNumber(0, std::span<const uint8_t, 8>(serial)).seal();
        zubcal::test::write_file(dir_ / "b_otp_page0.bin", page0.image());
        copy("otp_good", "c_otp_good.bin");
        copy("otp_no_valid_page", "d_otp_none.bin");
        copy("otp_good", "e_otp_good.bin");
        copy("dw_wb_off_limits", "f_dw_wb.bin");
        copy("dw_lsc_crc_broken", "g_dw_lsc.bin");
        zubcal::test::write_file(dir_ / "h_short.bin", std::vector<uint8_t>(100, 0));
        std::filesystem::create_symlink(dir_ / "nowhere", dir_ / "i_unreadable.bin");
    }

    zubcal::test::TempDir tmp_;
    std::filesystem::path dir_ = tmp_ / "lot";
    std::filesystem::path out_ = tmp_.path();

  public:
    BatchFolder() { std::filesystem::create_directories(dir_); }
};

TEST_F(BatchFolder, JsonLinesOneRowEachWithTotals) {
    const auto rowsFile = out_ / "rows.jsonl";
    const auto run = run_zubcal({"batch", dir_.string(), "--jsonl", rowsFile.string(), "-j", "2"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::ifstream in(rowsFile);
    std::stringstream text;
    text << in.rdbuf();
    const auto rows = json_lines(text.str());
    ASSERT_EQ(rows.size(), 9u);
    const auto row = [&](const std::string &name) {
        for (const auto &r : rows) {
            if (std::filesystem::path(r["file"].get<std::string>()).filename() == name) return r;
        }
        return Json();
    };
    // In input order.
    EXPECT_EQ(std::filesystem::path(rows.front()["file"].get<std::string>()).filename(),
              "a_dw_good.bin");
    EXPECT_EQ(row("a_dw_good.bin")["ok"], true);
    EXPECT_EQ(row("a_dw_good.bin")["values"]["infPos"], 312);
    EXPECT_EQ(row("b_otp_page0.bin")["values"]["serialNumber"], "0000000000000001");
    for (const char *good : {"c_otp_good.bin", "e_otp_good.bin"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(row(good)["ok"], true);
        EXPECT_EQ(row(good)["values"]["serialNumber"], "1a2b3c4d5e6f7081");
    }
    EXPECT_EQ(row("d_otp_none.bin")["status"]["lsStatus"], "CRC_FAILURE");
    EXPECT_EQ(row("f_dw_wb.bin")["status"]["wbStatus"], "LIMIT_FAILURE");
    EXPECT_EQ(row("g_dw_lsc.bin")["status"]["lsStatus"], "CRC_FAILURE");
    EXPECT_EQ(row("g_dw_lsc.bin")["status"]["wbStatus"], "OK");
    EXPECT_NE(row("h_short.bin")["error"].get<std::string>().find("100 bytes"), std::string::npos);
    EXPECT_NE(row("i_unreadable.bin")["error"].get<std::string>().find("cannot read"),
              std::string::npos);

    // 9 inputs: 7 images decoded (EEPROM a, f, g; OTP b, c, d, e), 1 error
    // (the dangling link), and h_short.bin, of no image size, no image.
    EXPECT_NE(run.out.find("Yield: 8 images, 7 decoded, 1 error, 4 with every block OK (50.0%)\n"
                           "1 file of no image size, not counted in the yield\n"),
              std::string::npos)
        << run.out;
    const auto summaryLine = [&](const std::string &word) {
        const size_t at = run.out.find("\n  " + word + " ");
        return at == std::string::npos
                   ? std::string()
                   : run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    };
    // block images OK CRC LIMIT UNKNOWN yield
    const auto fields = [](const std::string &line) {
        std::istringstream in(line);
        std::vector<std::string> out;
        for (std::string f; in >> f;) out.push_back(f);
        return out;
    };
    EXPECT_EQ(fields(summaryLine("mnfStatus")),
              (std::vector<std::string>{"mnfStatus", "7", "6", "1", "0", "0", "85.7%"}));
    EXPECT_EQ(fields(summaryLine("wbStatus")),
              (std::vector<std::string>{"wbStatus", "7", "5", "1", "1", "0", "71.4%"}));
    EXPECT_EQ(fields(summaryLine("lsStatus")),
              (std::vector<std::string>{"lsStatus", "7", "5", "2", "0", "0", "71.4%"}));
    EXPECT_EQ(fields(summaryLine("afStatus")),
              (std::vector<std::string>{"afStatus", "3", "3", "0", "0", "0", "100.0%"}));
}

// One worker decodes every image in turn, so a page choice that survived
// from one OTP image to the next would show here.
TEST_F(BatchFolder, OneWorkerGivesEachOtpImageAFreshInstance) {
    const auto run =
        run_zubcal({"batch", (dir_ / "b_otp_page0.bin").string(),
                    (dir_ / "c_otp_good.bin").string(), (dir_ / "d_otp_none.bin").string(),
                    (dir_ / "e_otp_good.bin").string(), "--jsonl", "-", "-j", "1"});
    const auto rows = json_lines(run.out);
    ASSERT_EQ(rows.size(), 4u) << run.err;
    EXPECT_EQ(rows[0]["values"]["serialNumber"], "0000000000000001");
    EXPECT_EQ(rows[1]["values"]["serialNumber"], "1a2b3c4d5e6f7081");
    EXPECT_EQ(rows[2]["status"]["lsStatus"], "CRC_FAILURE");
    EXPECT_EQ(rows[3]["ok"], true);
    EXPECT_EQ(rows[3]["values"]["serialNumber"], "1a2b3c4d5e6f7081");
}

// --reload unloads and loads the plug-in for every image; writing its data
// back instead must not show in a single row.
TEST_F(BatchFolder, ReloadGivesTheSameRows) {
    const auto restored = run_zubcal({"batch", dir_.string(), "--jsonl", "-", "-j", "1"});
    const auto reloaded =
        run_zubcal({"batch", dir_.string(), "--jsonl", "-", "-j", "1", "--reload"});
    EXPECT_EQ(json_lines(restored.out).size(), 9u) << restored.err;
    EXPECT_EQ(reloaded.out, restored.out);
    EXPECT_EQ(reloaded.err, restored.err);
    EXPECT_EQ(reloaded.exitCode, restored.exitCode);
}

TEST_F(BatchFolder, CsvAndTableHaveOneRowPerInput) {
    const auto csv = run_zubcal({"batch", dir_.string(), "--csv", "-"});
    EXPECT_EQ(csv.exitCode, 1);
    std::istringstream lines(csv.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].rfind("file,plugin,imageSize,error,ok,mnfStatus,wbStatus,afStatus,lsStatus,"
                            "pdafStatus,serialNumber",
                            0),
              0u);
    // Rows on standard output push the summary to standard error.
    EXPECT_NE(csv.err.find("Yield: 8 images"), std::string::npos);

    // Explicit files, one of them missing: still a row each.
    const auto table =
        run_zubcal({"batch", sample_image("dw_good").string(), (dir_ / "missing.bin").string()});
    EXPECT_EQ(table.exitCode, 1);
    const size_t missingRow = table.out.find("missing.bin ");
    ASSERT_NE(missingRow, std::string::npos) << table.out;
    EXPECT_NE(table.out.substr(missingRow, table.out.find('\n', missingRow) - missingRow)
                  .find("cannot read: No such file or directory"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("Yield: 2 images, 1 decoded, 1 error"), std::string::npos);

    const auto good =
        run_zubcal({"batch", sample_image("dw_good").string(), sample_image("otp_good").string()});
    EXPECT_EQ(good.exitCode, 0) << good.out;

    // The table's cells: each decoder's status, "-" for one that did not run.
    const auto folder = run_zubcal({"batch", dir_.string(), "--jobs", "1"});
    const auto cells = [&](const std::string &start) {
        const size_t at = folder.out.find(start);
        std::istringstream line(folder.out.substr(at, folder.out.find('\n', at) - at));
        std::vector<std::string> words;
        for (std::string word; line >> word;) words.push_back(word);
        return words;
    };
    EXPECT_EQ(cells("file "), (std::vector<std::string>{"file", "plugin", "mnf", "wb", "af", "ls",
                                                        "pdaf", "serialNumber", "error"}));
    EXPECT_EQ(cells((dir_ / "g_dw_lsc.bin").string()),
              (std::vector<std::string>{(dir_ / "g_dw_lsc.bin").string(), "dw", "OK", "OK", "OK",
                                        "CRC_FAILURE", "OK", "4b3c2d1e0f5a6978a1b2c3d4e5f60718"}));
    EXPECT_EQ(cells((dir_ / "e_otp_good.bin").string()),
              (std::vector<std::string>{(dir_ / "e_otp_good.bin").string(), "otp", "OK", "OK", "-",
                                        "OK", "-", "1a2b3c4d5e6f7081"}));
}

// The fields of one CSV line, quoted ones unquoted.
std::vector<std::string> csv_fields(const std::string &line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Whether a JSON value is of a column's kind.
bool of_kind(const Json &value, zubcal::ValueKind kind) {
    using enum zubcal::ValueKind;
    switch (kind) {
        case Text:
        case Date:
            return value.is_string();
        case Count:
            return value.is_number_unsigned();
        case Number:
            return value.is_number();
        case Size:
            return value.is_string() &&
                   std::regex_match(value.get<std::string>(), std::regex("[0-9]+x[0-9]+"));
        case Flag:
            return value.is_boolean();
        case Status:
            return value.is_string() && zubcal::status_code(value.get<std::string>()).has_value();
    }
    return false;
}

// Every value column has a name, and a cell that lands under that name in
// both forms: a CSV field is filled exactly where the JSON line holds the
// key its header names, each of the kind the batch columns give it, and
// each column is filled for some image.
TEST(BatchColumns, EveryValueColumnReachesCsvAndJsonLines) {
    std::vector<std::string> args{"batch"};
    for (const char *sample : {"dw_good", "otp_good", "dw_wb_off_limits"}) {
        args.push_back(sample_image(sample).string());
    }
    args.insert(args.end(), {"--jobs", "1"});
    auto csvArgs = args, jsonArgs = args;
    csvArgs.insert(csvArgs.end(), {"--csv", "-"});
    jsonArgs.insert(jsonArgs.end(), {"--jsonl", "-"});
    const auto csv = run_zubcal(csvArgs);
    const auto jsonl = run_zubcal(jsonArgs);
    std::istringstream lines(csv.out);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(csv_fields(line));
    const std::vector<Json> objects = json_lines(jsonl.out);
    ASSERT_EQ(rows.size(), 4u) << csv.out;
    ASSERT_EQ(objects.size(), 3u) << jsonl.out;

    // file, plugin, imageSize, error, ok and the five status words come first.
    constexpr size_t kFixed = 10;
    const std::vector<std::string> &header = rows[0];
    ASSERT_EQ(header.size(), zubcal::kBatchColumns.size());
    for (size_t c = 0; c < header.size(); ++c) {
        EXPECT_EQ(header[c], zubcal::kBatchColumns[c].name);
    }
    ASSERT_EQ(zubcal::kFirstValueColumn, kFixed);
    std::set<std::string> names;
    std::set<std::string> filled;
    for (size_t c = kFixed; c < header.size(); ++c) {
        EXPECT_FALSE(header[c].empty()) << "column " << c;
        EXPECT_TRUE(names.insert(header[c]).second) << header[c];
    }
    for (size_t r = 0; r < objects.size(); ++r) {
        const std::vector<std::string> &row = rows[r + 1];
        const Json &values = objects[r]["values"];
        for (const auto &[word, status] : objects[r]["status"].items()) {
            EXPECT_TRUE(of_kind(status, zubcal::ValueKind::Status)) << word << " in row " << r;
        }
        EXPECT_TRUE(of_kind(objects[r]["ok"], zubcal::ValueKind::Flag));
        ASSERT_EQ(row.size(), header.size()) << "row " << r;
        for (const auto &[key, value] : values.items()) {
            EXPECT_TRUE(names.count(key)) << key << " is no CSV column";
        }
        for (size_t c = kFixed; c < header.size(); ++c) {
            EXPECT_EQ(!row[c].empty(), values.contains(header[c])) << header[c] << " in row " << r;
            if (row[c].empty()) continue;
            filled.insert(header[c]);
            EXPECT_TRUE(of_kind(values[header[c]], zubcal::kBatchColumns[c].kind))
                << header[c] << " in row " << r << ": " << values[header[c]];
        }
    }
    EXPECT_EQ(filled, names) << "a column no image fills";
}

}  // namespace
