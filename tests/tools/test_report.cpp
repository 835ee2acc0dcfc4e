// zubcal report: the page it writes (whole, self-contained), which images
// get a sheet, and its exit status. What the page shows is checked in a
// real browser (tests/browser).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zubcal_runner.h"

namespace {

using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

std::string read_text(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Nothing the page would fetch or run: every picture a data: URI, no script.
void expect_self_contained(const std::string &page) {
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http://"), std::string::npos);
    EXPECT_EQ(page.find("https://"), std::string::npos);
    // A plain scan: a regular expression's recursion overflows the stack on
    // a picture's data: URI of a hundred kilobytes.
    for (const std::string attribute : {" src=\"", " href=\""}) {
        for (size_t at = page.find(attribute); at != std::string::npos;
             at = page.find(attribute, at + 1)) {
            const size_t value = at + attribute.size();
            if (page.compare(value, 1, "#") == 0) continue;
            EXPECT_EQ(page.compare(value, 5, "data:"), 0) << page.substr(at, 80);
        }
    }
}

class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(lot_);
        for (const auto &[sample, as] :
             std::vector<std::pair<std::string, std::string>>{{"dw_good", "a.bin"},
                                                              {"dw_wb_off_limits", "b.bin"},
                                                              {"dw_lsc_crc_broken", "c.bin"},
                                                              {"otp_good", "d.bin"}}) {
            std::filesystem::copy_file(sample_image(sample), lot_ / as);
        }
    }
    zubcal::test::TempDir tmp_;
    std::filesystem::path lot_ = tmp_ / "lot";
    std::filesystem::path page_ = tmp_ / "report.html";
};

TEST_F(Report, OneImageSheetIsSelfContainedAndExitsByItsBlocks) {
    auto run = run_zubcal({"report", (lot_ / "a.bin").string(), "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string page = read_text(page_);
    expect_self_contained(page);
    EXPECT_EQ(count(page, "<section class=\"sheet\""), 1u);
    EXPECT_NE(page.find("channel 0 to 3 are the tables in the order the record holds them"),
              std::string::npos);

    run = run_zubcal({"report", (lot_ / "b.bin").string(), "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    page = read_text(page_);
    EXPECT_NE(page.find("wbStatus LIMIT_FAILURE"), std::string::npos);
}

TEST_F(Report, TwoImagesShowBothSheetsAndTheirDifference) {
    const auto run = run_zubcal(
        {"report", (lot_ / "a.bin").string(), (lot_ / "c.bin").string(), "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string page = read_text(page_);
    expect_self_contained(page);
    EXPECT_EQ(count(page, "<section class=\"sheet\""), 2u);
    EXPECT_NE(page.find("<section id=\"diff\">"), std::string::npos);
    EXPECT_NE(page.find("data-map=\"lsc.gainTables[0]\""), std::string::npos);
}

TEST_F(Report, LotPageSheetsFailuresUpToTheCapAndLinksThem) {
    auto run = run_zubcal({"report", lot_.string(), "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::string page = read_text(page_);
    expect_self_contained(page);
    // b and c fail, each its own kind of failure; d is the sample of the
    // OTP plug-in. Their rows in the table of every image link to their sheets.
    EXPECT_EQ(count(page, "<section class=\"sheet\""), 3u);
    for (const auto *name : {"b.bin", "c.bin", "d.bin"}) {
        const std::string file = (lot_ / name).string();
        EXPECT_NE(page.find("data-file=\"" + file + "\""), std::string::npos) << name;
    }
    EXPECT_EQ(count(page, "<tr><td><a class=\"file\" href=\"#image-"), 3u);
    EXPECT_EQ(count(page, "<tr><td><span class=\"file\">"), 1u);

    run = run_zubcal({"report", lot_.string(), "--sheets", "1", "-o", page_.string()});
    page = read_text(page_);
    EXPECT_EQ(count(page, "<section class=\"sheet\""), 1u);
    EXPECT_NE(page.find("and 2 more"), std::string::npos);
}

TEST_F(Report, CrashingPlugInBecomesAnErrorRowAndAnErrorSheet) {
    const auto run = run_zubcal(
        {"report", lot_.string(), "--plugin", ZUBCAL_CRASH_PLUGIN, "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string page = read_text(page_);
    EXPECT_EQ(count(page, "decode crashed: killed by signal 6 (Aborted)"), 4u * 3u)
        << "failure list, sheet and row per image";
}

TEST_F(Report, UnreadableImageStopsAnImagePageAndIsARowOfALotPage) {
    const auto missing = (lot_ / "missing.bin").string();
    auto run = run_zubcal({"report", missing, "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("zubcal: " + missing + ": "), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(page_));

    // Beside an image: a lot of nothing readable is refused as a whole.
    run = run_zubcal(
        {"report", missing, sample_image("dw_good").string(), "--lot", "-o", page_.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(read_text(page_).find("data-images=\"2\" data-all-ok=\"1\""), std::string::npos);
}

TEST_F(Report, UnwritableOutputIsAnIoErrorAndNothingIsLeft) {
    const auto page = tmp_ / "missing" / "report.html";
    const auto run = run_zubcal({"report", lot_.string(), "-o", page.string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("zubcal: " + page.string() + ": cannot write: No such file"),
              std::string::npos)
        << run.err;

    // Written whole: the page and nothing beside it.
    ASSERT_EQ(run_zubcal({"report", lot_.string(), "-o", page_.string()}).exitCode, 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_.path()),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace
