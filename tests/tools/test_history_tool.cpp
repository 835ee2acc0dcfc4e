// zubcal batch/report --db and zubcal history: a lot stored as the tool
// runs it, and what the history commands tell of it.
#include <gtest/gtest.h>
#include <zub_cal_host/history/history_schema.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "zubcal_runner.h"

namespace {

using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

// One EEPROM module and one OTP module whose image was copied: the OTP
// serial repeats with the same bytes.
class HistoryTool : public ::testing::Test {
  protected:
    // Runs before each test, on a new fixture object with its own temporary folder, so a test
    // starts with these three files and no history: db_ is a path that nothing has written yet.
    void SetUp() override { make_lot(lot_, {"dw_good", "otp_good", "otp_good"}); }

    // Copies the samples under names that begin with their place in the list: the fixture's lot
    // becomes 0_dw_good.bin, 1_otp_good.bin and 2_otp_good.bin. Without the number the second
    // otp_good would meet the first, and copy_file throws when its target exists. The error test
    // further down relies on the name 0_dw_good.bin.
    void make_lot(const std::filesystem::path &folder, const std::vector<std::string> &samples) {
        std::filesystem::create_directories(folder);
        for (size_t i = 0; i < samples.size(); ++i) {
            std::filesystem::copy_file(sample_image(samples[i]),
                                       folder / (std::to_string(i) + "_" + samples[i] + ".bin"));
        }
    }

    // Declared before lot_ and db_, which are built from it: members are initialised in the order
    // of their declaration.
    zubcal::test::TempDir tmp_;
    // The folder's name matters: it becomes the lot's name when no --lot-name is given, and the
    // tests look for it.
    std::filesystem::path lot_ = tmp_ / "lot-0412";
    std::string db_ = (tmp_ / "history.db").string();
};

TEST_F(HistoryTool, BatchStoresTheLotOnceAndHistoryTellsIt) {
    auto run = run_zubcal({"batch", lot_.string(), "--db", db_, "--station", "line 3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Stored lot 'lot-0412' (3 images, station 'line 3')"), std::string::npos)
        << run.out;

    run = run_zubcal({"history", "lots", db_, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lots = run.json();
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0]["name"], "lot-0412");
    EXPECT_EQ(lots[0]["station"], "line 3");
    EXPECT_EQ(lots[0]["images"], 3);
    EXPECT_EQ(lots[0]["yield"], 1.0);

    run = run_zubcal({"history", "repeats", db_, "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.json()["serialsCompared"], "trimmed, ASCII letters case-insensitive");
    const auto repeats = run.json()["repeats"];
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0]["plugin"], "otp");
    EXPECT_EQ(repeats[0]["sameBytes"], true);
    ASSERT_EQ(repeats[0]["images"].size(), 2u);
    EXPECT_EQ(repeats[0]["images"][0]["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(repeats[0]["images"][0]["fileSize"], 6027);
    const std::string serial = repeats[0]["serial"];

    run = run_zubcal({"history", "serial", db_, serial});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Serial " + serial + ": 2 images"), std::string::npos) << run.out;
    run = run_zubcal({"history", "repeats", db_, "--since", "yesterday"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "zubcal: yesterday: not a date: give YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)\n");
    run = run_zubcal({"history", "repeats", db_});
    EXPECT_NE(run.out.find("one file's bytes imported again"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", serials compared trimmed and case-insensitively (ASCII letters)\n"),
              std::string::npos)
        << run.out;

    // The same lot again is refused, in one line naming the history.
    run = run_zubcal({"batch", lot_.string(), "--db", db_});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("zubcal: " + db_ + ": lot 'lot-0412' is in the history already"),
              std::string::npos)
        << run.err;
    run = run_zubcal({"batch", lot_.string(), "--db", db_, "--replace", "--station", "line 4"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = run_zubcal({"history", "lots", db_, "--json"});
    ASSERT_EQ(run.json().size(), 1u);
    EXPECT_EQ(run.json()[0]["station"], "line 4");
}

// A truncated image is stored as a file of no image size, not counted in
// the yield, and the lot listing and its yield chart say how many it had.
TEST_F(HistoryTool, AFileOfNoImageSizeIsStoredAndTold) {
    {
        std::ifstream whole(sample_image("dw_good"), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(whole), {}};
        bytes.resize(2675);
        std::ofstream(lot_ / "dmg_0.bin", std::ios::binary) << bytes;
    }
    auto run = run_zubcal({"batch", lot_.string(), "--db", db_, "--station", "line 3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Stored lot 'lot-0412' (3 images and 1 file of no image size, station"),
              std::string::npos)
        << run.out;
    run = run_zubcal({"history", "lots", db_, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json()[0]["images"], 3);
    EXPECT_EQ(run.json()[0]["yield"], 1.0);
    EXPECT_EQ(run.json()[0]["filesOfNoImageSize"], 1);
    run = run_zubcal({"history", "trend", db_, "--all", "--json"});
    EXPECT_EQ(run.json()["yield"]["lots"][0]["filesOfNoImageSize"], 1) << run.out;
}

// A whole lot imported again under another name is said at import, naming
// the earlier lot, and stored as its copy, which the trend leaves out of its
// baseline; a lot sharing some files with another is said too.
TEST_F(HistoryTool, ALotImportedAgainUnderAnotherNameIsSaidAndKeptOutOfTheBaseline) {
    ASSERT_EQ(run_zubcal({"batch", lot_.string(), "--db", db_}).exitCode, 0);
    auto run = run_zubcal({"batch", lot_.string(), "--db", db_, "--lot", "lot-0412b"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("zubcal: warning: lot 'lot-0412b': all its 3 files are in the history "
                           "already as lot 'lot-0412'"),
              std::string::npos)
        << run.err;
    const auto other = tmp_ / "lot-0413";
    make_lot(other, {"dw_good", "dw_wb_off_limits"});
    run = run_zubcal({"batch", other.string(), "--db", db_});
    EXPECT_NE(run.err.find("zubcal: warning: lot 'lot-0413': 1 of its 2 files is in the history "
                           "already under lot 'lot-0412', the same bytes imported again\n"),
              std::string::npos)
        << run.err;
    run = run_zubcal({"history", "lots", db_, "--json"});
    ASSERT_EQ(run.json().size(), 3u);
    EXPECT_EQ(run.json()[1]["name"], "lot-0412b");
    EXPECT_EQ(run.json()[1]["copyOf"], "lot-0412");
    EXPECT_EQ(run.json()[2]["copyOf"], nullptr);
    run = run_zubcal({"history", "trend", db_, "--all", "--json"});
    EXPECT_EQ(run.json()["yield"]["baseline"]["copies"][0], "lot-0412b") << run.out;
    // The original replaced is no copy of its own copy.
    run = run_zubcal({"batch", lot_.string(), "--db", db_, "--replace"});
    EXPECT_EQ(run.err.find("as lot 'lot-0412b'"), std::string::npos) << run.err;
    run = run_zubcal({"history", "lots", db_, "--json"});
    EXPECT_EQ(run.json()[0]["name"], "lot-0412");
    EXPECT_EQ(run.json()[0]["copyOf"], nullptr);
}

// A lot is dated by its newest image unless --date says otherwise, and a
// date that is not one is refused before anything runs.
TEST_F(HistoryTool, ALotIsDatedByItsNewestImage) {
    const std::chrono::sys_seconds newest{std::chrono::sys_days(std::chrono::year(2026) / 3 / 4) +
                                          std::chrono::hours(5)};
    for (const auto &entry : std::filesystem::directory_iterator(lot_)) {
        std::filesystem::last_write_time(
            entry.path(),
            std::chrono::file_clock::from_sys(entry.path().filename().string()[0] == '0'
                                                  ? newest
                                                  : newest - std::chrono::seconds(30 * 3600)));
    }
    ASSERT_EQ(run_zubcal({"batch", lot_.string(), "--db", db_}).exitCode, 0);
    auto run = run_zubcal({"history", "lots", db_, "--json"});
    EXPECT_EQ(run.json()[0]["date"], "2026-03-04T05:00:00Z");
    run = run_zubcal({"batch", lot_.string(), "--db", db_, "--replace", "--date", "2026-13-01"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "zubcal: 2026-13-01: not a date: give YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)\n");
    ASSERT_EQ(run_zubcal({"batch", lot_.string(), "--db", db_, "--replace", "--date", "2026-01-02"})
                  .exitCode,
              0);
    run = run_zubcal({"history", "lots", db_, "--json"});
    ASSERT_EQ(run.json().size(), 1u);
    EXPECT_EQ(run.json()[0]["date"], "2026-01-02T00:00:00Z");
    // Replaced again without --date, the lot keeps its date, not its files'.
    run = run_zubcal({"batch", lot_.string(), "--db", db_, "--replace"});
    EXPECT_NE(run.out.find("It replaced the lot of that name and kept its date, "
                           "2026-01-02T00:00:00Z (--date gives it another)"),
              std::string::npos)
        << run.out;
    run = run_zubcal({"history", "lots", db_, "--json"});
    EXPECT_EQ(run.json()[0]["date"], "2026-01-02T00:00:00Z");
}

// --since picks lots by their date, as every command does, not by when
// they were imported: both lots here were imported now.
TEST_F(HistoryTool, RepeatsSinceADateAreOfTheLotsDates) {
    const auto later = tmp_ / "lot-0413";
    make_lot(later, {"otp_good"});
    ASSERT_EQ(run_zubcal({"batch", lot_.string(), "--db", db_, "--date", "2026-01-01"}).exitCode,
              0);
    ASSERT_EQ(run_zubcal({"batch", later.string(), "--db", db_, "--date", "2026-01-05"}).exitCode,
              0);
    auto run = run_zubcal({"history", "repeats", db_, "--since", "2026-01-02", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out;  // lot-0413 alone holds the OTP serial once
    run = run_zubcal({"history", "repeats", db_, "--since", "2026-01-01", "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    ASSERT_EQ(run.json()["repeats"].size(), 1u);
    EXPECT_EQ(run.json()["repeats"][0]["count"], 3);
    EXPECT_EQ(run.json()["repeats"][0]["importedAgain"], 2);
}

// A lot's name is printed escaped: a terminal is not steered by it.
TEST_F(HistoryTool, NamesArePrintedEscaped) {
    const auto run = run_zubcal(
        {"batch", lot_.string(), "--db", db_, "--lot", "bad\x1b[31mname", "--station", "line\x07"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Stored lot 'bad\\x1b[31mname' (3 images, station 'line\\x07')"),
              std::string::npos)
        << run.out;
}

TEST_F(HistoryTool, TrendReadsTheStoredFigures) {
    ASSERT_EQ(run_zubcal({"batch", lot_.string(), "--db", db_}).exitCode, 0);
    auto run = run_zubcal({"history", "trend", db_, "rOverG", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto charts = run.json()["charts"];
    ASSERT_EQ(charts.size(), 2u);  // the EEPROM and the OTP images apart
    EXPECT_EQ(charts[0]["lots"][0]["name"], "lot-0412");
    run = run_zubcal({"history", "trend", db_, "noSuchValue"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "zubcal: noSuchValue: no such lot parameter\n");
    run = run_zubcal({"history", "trend", db_, "rOverG", "--exclude", "lot-0413"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "zubcal: lot-0413: no such lot in the history, so it cannot be excluded\n");
}

// A module whose white balance failed its limits (a tolerance test) and one
// whose AF codes were stored swapped (a consistency test): by default the
// first's values are charted, a measurement out of tolerance, and the
// second's left out, measuring nothing; --accepted-only leaves out both,
// --with-limit-failures charts both. The output counts them per lot and per
// block, and the Cpk is of the measurements whichever is charted.
TEST_F(HistoryTool, TrendTakesTheMeasurementsByEachBlocksLimitTestAndSaysWhich) {
    const auto lot = tmp_ / "lot-0413";
    make_lot(lot, {"dw_good", "dw_wb_off_limits"});
    // A stroke of its own beside the samples', so that afStroke has a Cpk.
    for (const bool swap : {false, true}) {
        auto module = zubcal::DwImageBuilder::example();
        if (swap) module.setAfInfinity(403).setAfMacro(102).seal();
        std::ofstream out(lot / (swap ? "3_af_swapped.bin" : "2_af_good.bin"), std::ios::binary);
        const auto &bytes = module.image();
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_EQ(run_zubcal({"batch", lot.string(), "--db", db_}).exitCode, 1);
    const auto trend = [&](std::vector<std::string> more) {
        std::vector<std::string> args{"history", "trend", db_, "--all", "--json"};
        args.insert(args.end(), more.begin(), more.end());
        const auto run = run_zubcal(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.json();
    };
    const auto chart = [](const zubcal::Json &json, std::string_view parameter) {
        for (const auto &c : json["charts"]) {
            if (c["parameter"] == parameter) return c;
        }
        return zubcal::Json();
    };
    // Of wbUnitRG, infPos and afStroke: n, limit failures, charted.
    using Lot = std::tuple<int, int, bool>;
    const auto lots = [&](const zubcal::Json &json) {
        std::vector<Lot> out;
        for (const char *parameter : {"wbUnitRG", "infPos", "afStroke"}) {
            const auto c = chart(json, parameter);
            out.emplace_back(c["lots"][0]["n"], c["lots"][0]["limitFailures"],
                             c["limitFailuresCharted"]);
        }
        return out;
    };
    const auto measurements = trend({});
    EXPECT_EQ(measurements["values"], "measurements");
    EXPECT_EQ(lots(measurements), (std::vector<Lot>{{4, 1, true}, {3, 1, false}, {3, 1, false}}));
    const auto tallies = measurements["verdict"]["limitFailures"];
    ASSERT_EQ(tallies.size(), 2u) << tallies;
    EXPECT_EQ(tallies[0]["block"], "wbStatus");
    EXPECT_EQ(tallies[0]["test"], "tolerance");
    EXPECT_EQ(tallies[0]["charted"], true);
    EXPECT_EQ(tallies[0]["readings"], 1);
    EXPECT_EQ(tallies[1]["block"], "afStatus");
    EXPECT_EQ(tallies[1]["test"], "consistency");
    EXPECT_EQ(tallies[1]["charted"], false);
    EXPECT_EQ(tallies[1]["readings"], 1);  // once, though two of its charts count it

    const auto accepted = trend({"--accepted-only", "--chart", "xbar-s"});
    EXPECT_EQ(accepted["values"], "accepted");
    EXPECT_EQ(accepted["method"], "xbar-s");
    EXPECT_EQ(lots(accepted), (std::vector<Lot>{{3, 1, false}, {3, 1, false}, {3, 1, false}}));
    const auto every = trend({"--with-limit-failures"});
    EXPECT_EQ(every["values"], "accepted-or-limit-failure");
    EXPECT_EQ(lots(every), (std::vector<Lot>{{4, 1, true}, {4, 1, true}, {4, 1, true}}));
    // The Cpk, of the measurements: never of values cut to the tolerance
    // limits, never of a stroke made of swapped codes.
    for (const char *parameter : {"wbUnitRG", "afStroke"}) {
        const auto cpk = chart(measurements, parameter)["lots"][0]["cpk"];
        ASSERT_TRUE(cpk.is_number()) << chart(measurements, parameter);
        EXPECT_EQ(chart(accepted, parameter)["lots"][0]["cpk"], cpk);
        EXPECT_EQ(chart(every, parameter)["lots"][0]["cpk"], cpk);
    }

    auto run = run_zubcal({"history", "trend", db_, "--all"});
    EXPECT_NE(run.out.find(". Charted: white-balance readings off their limits: 1, in 1 lot (a "
                           "unit out of tolerance is part of what the process made). Left out: AF "
                           "readings with infinity not below macro: 1, in 1 lot (codes stored "
                           "swapped measure neither position), and every value the plug-in could "
                           "not read (a CRC failure). Cpk of the measurements, never of AF "
                           "readings with infinity not below macro.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("limit failures left out"), std::string::npos) << run.out;
    run = run_zubcal({"history", "trend", db_, "--all", "--exclude", "lot-0413"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Verdict: no rule broken in the 0 parameters with limits; ", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("Lot yield (Laney p'): baseline 1 of 20 lots, 0 used (excluded: "
                           "lot-0413)"),
              std::string::npos)
        << run.out;
}

// Both runs write to a history that does not exist when they start, so they compete for its
// creation as well as for the writing.
TEST_F(HistoryTool, TwoImportsAtOnceBothLand) {
    const auto other = tmp_ / "lot-0413";
    make_lot(other, {"dw_good", "dw_wb_off_limits", "otp_good"});
    // Each thread fills its own result, and the test reads them after both joins, so no lock is
    // needed.
    zubcal::test::ToolRun first, second;
    std::thread a([&] { first = run_zubcal({"batch", lot_.string(), "--db", db_}); });
    std::thread b([&] { second = run_zubcal({"batch", other.string(), "--db", db_}); });
    a.join();
    b.join();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // Code 1 does not keep the lot out of the history: the listing below must still hold two.
    EXPECT_EQ(second.exitCode, 1) << second.err;  // one image fails its limits
    const auto run = run_zubcal({"history", "lots", db_, "--json"});
    ASSERT_EQ(run.json().size(), 2u) << run.out;
}

// A run that finds another import holding the history waits for it, before
// its workers start, and lands whole once the other is done: none of its
// images is charged the wait as decode time.
TEST_F(HistoryTool, AnImportWaitsForAnotherAndLandsWhole) {
    const auto big = tmp_ / "lot-0414";
    make_lot(big, std::vector<std::string>(400, "dw_good"));
    const auto db = zubcal::history::open_history(db_);
    db->begin();
    zubcal::test::ToolRun waiting;
    std::thread run([&] {
        waiting = run_zubcal({"batch", big.string(), "--db", db_, "--timeout", "1", "--csv", "-"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    db->rollback();
    run.join();
    EXPECT_EQ(waiting.exitCode, 0) << waiting.err;
    EXPECT_EQ(waiting.out.find("timed out"), std::string::npos);
    EXPECT_NE(waiting.err.find("Stored lot 'lot-0414' (400 images"), std::string::npos)
        << waiting.err;
    EXPECT_NE(waiting.err.find("zubcal: waiting for another import into " + db_ +
                               " to finish (at most 120 s)\n"),
              std::string::npos)
        << waiting.err;
}

// The lot name given on the command line takes the place of the folder's name in the history.
TEST_F(HistoryTool, ReportStoresTheLotBesideItsPage) {
    const auto page = tmp_ / "lot.html";
    auto run = run_zubcal(
        {"report", lot_.string(), "-o", page.string(), "--db", db_, "--lot-name", "April"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(page));
    run = run_zubcal({"history", "lots", db_});
    EXPECT_NE(run.out.find("April"), std::string::npos) << run.out;
}

TEST_F(HistoryTool, ReportWithoutInputsWritesTheHistoryPage) {
    const auto other = tmp_ / "lot-0413";
    make_lot(other, {"dw_good"});
    // Two separate batch runs put two lots into the same history, which the report then reads
    // without being given an image.
    for (const auto &lot : {lot_, other}) {
        const auto run = run_zubcal({"batch", lot.string(), "--db", db_});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const auto page = tmp_ / "history.html";
    const auto run = run_zubcal({"report", "--db", db_, "-o", page.string()});
    // The OTP image copied within the first lot, the EEPROM module again in the second.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("2 lots"), std::string::npos) << run.out;
    std::ifstream in(page);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("data-lot=\"lot-0412\""), std::string::npos);
    EXPECT_NE(html.find("data-lot=\"lot-0413\""), std::string::npos);
    // One repeat is the OTP serial held twice by the first lot, the other the dw_good serial held
    // once by each lot.
    EXPECT_NE(html.find("data-repeats=\"2\""), std::string::npos);
}

TEST_F(HistoryTool, ErrorsNameTheHistoryInOneLine) {
    const std::string missing = (tmp_ / "nothing.db").string();
    const std::string notADatabase = (lot_ / "0_dw_good.bin").string();
    const std::string server = "postgresql://ann:hunter2@/h?host=" + tmp_.path().string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"history", "lots", missing}, missing + ": no such lot history"},
        {{"report", "--db", missing, "-o", (tmp_ / "h.html").string()},
         missing + ": no such lot history"},
        {{"history", "repeats", notADatabase},
         notADatabase + ": not a lot history: not a SQLite database"},
        {{"batch", lot_.string(), "--db", tmp_.path().string()},
         tmp_.path().string() + ": unable to open database file"},
        {{"history", "serial", server, "X"},
         "postgresql://ann@/h?host=" + tmp_.path().string() + ": "},
    };
    for (const auto &[args, message] : cases) {
        const auto run = run_zubcal(args);
        EXPECT_EQ(run.exitCode, 2) << args[1];
        EXPECT_EQ(run.err.rfind("zubcal: " + message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
    }
    // Nothing was made where a history was only to be read.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
