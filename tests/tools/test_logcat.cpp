// zubcal logcat as a user runs it: on the sample bug reports, as JSON, over
// a fleet, on a live pipe, and with inputs it cannot read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "zubcal_runner.h"

#ifdef ZUBCAL_TEST_LIBZIP
#include <zip.h>
#endif

namespace {

using zubcal::Json;
using zubcal::test::run_zubcal;

// The folder macro has to be a string literal, since it is joined to "/logs" at compile time. The
// result is a std::string, so the tests can append file names with +.
const std::string kLogs = ZUB_CAL_SAMPLE_SOURCE_DIR "/logs";

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, not
// an error, so a caller that depends on the text has to check it.
std::string read_text(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Logcat, TellsEachDecodeOfABugReport) {
    const auto run = run_zubcal({"logcat", kLogs + "/phone_b.txt"});
    // A log that was read but tells of a failed decode ends with 1. The tests below expect 0 when
    // all is well and 2 when an input or output file cannot be used.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("zub_dw9763_s5k3l6_eeprom.so, pid 1021 tid 1401"), std::string::npos);
    EXPECT_NE(run.out.find("  lsc   CRC_FAILURE: lsc FAILS (reference 0xdead, CRC 0x10c2"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("why (lsc): the lens-shading block fails its CRC"), std::string::npos);
    EXPECT_NE(run.out.find("limits R/G -0.05/+0.05, B/G -0.04/+0.04"), std::string::npos);
    EXPECT_NE(run.out.find("zub_s5k4h7_otp_eeprom.so, pid 1021 tid 1402"), std::string::npos);
    EXPECT_EQ(run.out.find("DISAGREES"), std::string::npos);
}

TEST(Logcat, JsonIsOneDocumentPerDecode) {
    const auto run = run_zubcal({"logcat", "--json", kLogs + "/phone_a.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<Json> docs;
    for (std::string line; std::getline(lines, line);) docs.push_back(Json::parse(line));
    // Fatal on purpose: the checks below index docs[0] and docs[1], which must exist.
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]["plugin"], "zub_dw9763_s5k3l6_eeprom.so");
    EXPECT_EQ(docs[0]["status"]["pdafStatus"], "OK");
    EXPECT_EQ(docs[0]["factory_report"]["dualStatus"], "NOT_AVAILABLE");
    EXPECT_EQ(docs[1]["plugin"], "zub_s5k4h7_otp_eeprom.so");
    EXPECT_EQ(docs[1]["calls"][0]["page_search"]["chosen"], 1);
    EXPECT_EQ(docs[1]["status"].size(), 3u);
}

TEST(Logcat, FleetGroupsTheSameBytes) {
    const auto run = run_zubcal({"logcat", "--fleet", "--json", kLogs});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Json fleet = run.json();
    EXPECT_EQ(fleet["devices"], 4);
    EXPECT_EQ(fleet["all_ok"], 1);
    EXPECT_EQ(fleet["outcomes"]["lsStatus CRC_FAILURE"], 2);
    const Json &first = fleet["groups"][0];
    EXPECT_EQ(first["evidence"], "lsc computed CRC 0x10c2");
    EXPECT_EQ(first["serials"], Json({"R58N10B2", "R58N10C3"}));
    // The white-balance call that found the load's search already failed
    // shares the evidence of the manufacturing call that made it.
    std::map<std::string, std::string> evidence;
    for (const Json &group : fleet["groups"]) {
        if (group["status"] == "CRC_FAILURE") evidence[group["word"]] = group["evidence"];
    }
    EXPECT_EQ(evidence["wbStatus"], "pages: CRC holds, CRC holds, CRC 0x1fda");
    EXPECT_EQ(evidence["wbStatus"], evidence["mnfStatus"]);

    const auto text = run_zubcal({"logcat", "--fleet", kLogs});
    EXPECT_NE(text.out.find("4 devices: 1 all OK, 3 with a failed block"), std::string::npos)
        << text.out;
    // The computed CRC is the reference that holds on the good phones: the
    // bytes are theirs, the stored reference is what differs.
    EXPECT_EQ(first["reference_differs"], true);
    EXPECT_EQ(text.out.find("one programming batch"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("the stored reference 0xdead is what differs"), std::string::npos);
}

// A folder as people keep one: copies of one phone's report, a screenshot, a
// JSON export. Only logs are counted, each device once.
TEST(Logcat, FleetCountsEachDeviceOnceAndOnlyLogs) {
    zubcal::test::TempDir dir;
    const std::string report = read_text(kLogs + "/phone_a.txt");
    for (const char *copy : {"a.txt", "a (1).txt", "a (2).txt"}) {
        zubcal::test::write_text(dir / copy, report);
    }
    zubcal::test::write_text(dir / "screen.png", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR");
    zubcal::test::write_text(dir / "export.json", "{\"devices\": 3}\n");
    zubcal::test::write_text(dir / "notes.md", "# Phones returned\n\nThree from the field.\n");
    const auto run = run_zubcal({"logcat", "--fleet", "--json", dir.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Json fleet = run.json();
    EXPECT_EQ(fleet["devices"], 1);
    EXPECT_EQ(fleet["all_ok"], 1);
    EXPECT_EQ(fleet["not_logs"].size(), 3u);
    EXPECT_EQ(fleet["device_list"][0]["copies"].size(), 2u);
    // Byte-identical copies hold the same decodes: counted once.
    EXPECT_EQ(fleet["device_list"][0]["decodes"], 2);

    // A report that cannot be read is listed in the summary, not only on stderr.
    std::filesystem::create_symlink(dir / "gone.txt", dir / "b.txt");
    const auto broken = run_zubcal({"logcat", "--fleet", "--json", dir.path().string()});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_EQ(broken.json()["unreadable"].size(), 1u) << broken.out;
    const auto text = run_zubcal({"logcat", "--fleet", dir.path().string()});
    EXPECT_NE(text.out.find("not counted: " + (dir / "b.txt").string()), std::string::npos)
        << text.out;
}

// `zubcal logcat -` reading a pipe, as `adb logcat | zubcal logcat -` runs
// it: its input's write end and its output's read end. child < 0: no start.
struct LiveLogcat {
    pid_t child = -1;
    int input = -1;
    int output = -1;
};

LiveLogcat start_live_logcat() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> command;
    const std::string emulator = ZUBCAL_EMULATOR;
    if (!emulator.empty()) command.push_back(emulator);
    command.insert(command.end(), {ZUBCAL_BINARY, "logcat", "-"});
    std::vector<char *> argv;
    for (auto &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    return {child, in[1], out[0]};
}

// A live capture: the first decode is told while the pipe is still open.
TEST(Logcat, TellsADecodeBeforeTheStreamEnds) {
    const std::string log = read_text(kLogs + "/phone_a.txt");
    const size_t report = log.find("[FACTORY]");
    ASSERT_NE(report, std::string::npos);
    const std::string first = log.substr(0, log.find('\n', report) + 1);

    const LiveLogcat live = start_live_logcat();
    ASSERT_GE(live.child, 0);
    const pid_t child = live.child;
    ASSERT_EQ(::write(live.input, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::string told;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (told.find("factory report") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{live.output, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(live.output, buffer, sizeof buffer);
        if (got <= 0) break;
        told.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_NE(told.find("zub_dw9763_s5k3l6_eeprom.so, pid 1021 tid 1401"), std::string::npos)
        << told;
    EXPECT_EQ(told.find("zub_s5k4h7_otp_eeprom.so"), std::string::npos);
    ::close(live.input);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(live.output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A live capture on a busy phone: a decode with no report is told once it
// has been quiet for ten seconds of its own, though other lines keep coming;
// Ctrl-C tells the decode still open, unfinished.
TEST(Logcat, TellsAQuietDecodeOnABusyStreamAndWhatIsOpenOnInterrupt) {
    const std::string log = read_text(kLogs + "/phone_a.txt");
    std::string dw, otp;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ZUB_CAL") == std::string::npos ||
            line.find("[FACTORY]") != std::string::npos)
            continue;
        (line.find(" 1401 ") != std::string::npos ? dw : otp) += line + "\n";
    }
    ASSERT_FALSE(dw.empty());
    ASSERT_FALSE(otp.empty());

    const LiveLogcat live = start_live_logcat();
    ASSERT_GE(live.child, 0);
    const pid_t child = live.child;
    auto send = [&](const std::string &text) {
        ASSERT_EQ(::write(live.input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    std::string told;
    auto take = [&](int milliseconds) {
        pollfd p{live.output, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(live.output, buffer, sizeof buffer);
        if (got <= 0) return false;
        told.append(buffer, static_cast<size_t>(got));
        return true;
    };
    send(dw);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (told.find("zub_dw9763_s5k3l6_eeprom.so") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // Another process keeps the stream busy twice a second.
        send("12-18 08:54:00.000  2210  2237 D SurfaceFlinger: vsync\n");
        take(500);
    }
    EXPECT_NE(told.find("zub_dw9763_s5k3l6_eeprom.so, pid 1021 tid 1401"), std::string::npos)
        << told;
    // Told because it went quiet: that proves nothing of it.
    EXPECT_EQ(told.find(": all OK"), std::string::npos) << told;
    EXPECT_NE(told.find("stream went quiet"), std::string::npos) << told;
    send(otp);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGINT);
    while (take(10000)) {
    }
    ::close(live.input);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(live.output);
    const size_t open = told.find("zub_s5k4h7_otp_eeprom.so, pid 1021 tid 1402");
    ASSERT_NE(open, std::string::npos) << told;
    EXPECT_NE(told.find("UNFINISHED", open), std::string::npos) << told;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(Logcat, SaysWhatItCannotRead) {
    zubcal::test::TempDir dir;
    const auto missing = run_zubcal({"logcat", (dir / "gone.txt").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.starts_with("zubcal: " + (dir / "gone.txt").string() + ": "))
        << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);

    zubcal::test::write_text(dir / "quiet.txt", "12-18 00:00:00.000  1  2 I Other  : hello\n");
    const auto quiet = run_zubcal({"logcat", (dir / "quiet.txt").string()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_NE(quiet.out.find("no calibration lines: this log proves nothing"), std::string::npos)
        << quiet.out;

    // Our tag in another case: not read, but said, and not all good.
    std::string retagged = read_text(kLogs + "/phone_a.txt");
    for (size_t at = retagged.find(" ZUB_CAL "); at != std::string::npos;
         at = retagged.find(" ZUB_CAL ", at)) {
        retagged.replace(at, 9, " zub_cal ");
    }
    zubcal::test::write_text(dir / "retagged.txt", retagged);
    const auto lookAlike = run_zubcal({"logcat", (dir / "retagged.txt").string()});
    EXPECT_EQ(lookAlike.exitCode, 1);
    EXPECT_NE(lookAlike.out.find("lines tagged zub_cal, not ZUB_CAL, were not read"),
              std::string::npos)
        << lookAlike.out;
    const auto lookAlikeFleet = run_zubcal({"logcat", "--fleet", (dir / "retagged.txt").string()});
    EXPECT_NE(lookAlikeFleet.out.find("not read: "), std::string::npos) << lookAlikeFleet.out;
    EXPECT_NE(lookAlikeFleet.out.find("tagged zub_cal, not ZUB_CAL"), std::string::npos);

    const auto unwritable =
        run_zubcal({"logcat", kLogs + "/phone_a.txt", "-o", (dir / "no/such/out.txt").string()});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_NE(unwritable.err.find("no/such/out.txt"), std::string::npos) << unwritable.err;
}

#ifdef ZUBCAL_TEST_LIBZIP
// A bug report archive as a phone writes it: the report beside other
// entries, named by main_entry.txt.
TEST(Logcat, ReadsABugReportArchive) {
    zubcal::test::TempDir dir;
    const std::string archive = (dir / "bugreport-phone_b.zip").string();
    const std::string report = read_text(kLogs + "/phone_b.txt");
    const std::string mainEntry = "bugreport-phone_b-2026-12-18.txt\n";
    const std::string other = "12-18 00:00:00.000  1  2 I ZUB_CAL : not the report\n";
    const auto writeZip =
        [](const std::string &path,
           std::initializer_list<std::pair<const char *, const std::string *>> entries) {
            int error = 0;
            zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            ASSERT_NE(zip, nullptr);
            for (const auto &entry : entries) {
                zip_source_t *source =
                    zip_source_buffer(zip, entry.second->data(), entry.second->size(), 0);
                ASSERT_GE(zip_file_add(zip, entry.first, source, 0), 0);
            }
            ASSERT_EQ(zip_close(zip), 0);
        };
    writeZip(archive, {{"version.txt", &other},
                       {"main_entry.txt", &mainEntry},
                       {"bugreport-phone_b-2026-12-18.txt", &report}});

    const auto fromZip = run_zubcal({"logcat", "--json", archive});
    const auto fromText = run_zubcal({"logcat", "--json", kLogs + "/phone_b.txt"});
    EXPECT_EQ(fromZip.exitCode, 1) << fromZip.err;
    std::string expected = fromText.out;
    for (size_t at = expected.find(kLogs + "/phone_b.txt"); at != std::string::npos;
         at = expected.find(kLogs + "/phone_b.txt", at)) {
        expected.replace(at, kLogs.size() + 12, archive);
    }
    EXPECT_EQ(fromZip.out, expected);

    // Several devices' reports in one archive, none named the main one:
    // every one is read, each under its entry's name; a larger good one
    // does not hide a failed one.
    const std::string good = read_text(kLogs + "/phone_a.txt") + std::string(5000, '\n');
    const std::string batch = (dir / "batch.zip").string();
    writeZip(batch, {{"bugreport-a.txt", &good}, {"bugreport-b.txt", &report}});
    const auto both = run_zubcal({"logcat", batch});
    EXPECT_EQ(both.exitCode, 1) << both.err;
    EXPECT_NE(both.out.find("batch.zip/bugreport-a.txt: "), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("batch.zip/bugreport-b.txt: "), std::string::npos) << both.out;
    const auto fleet = run_zubcal({"logcat", "--fleet", batch});
    EXPECT_EQ(fleet.out.rfind("2 devices: ", 0), 0u) << fleet.out;

    zubcal::test::write_text(dir / "broken.zip", "PK\x03\x04 and nothing more");
    const auto broken = run_zubcal({"logcat", (dir / "broken.zip").string()});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.err.find("broken.zip: cannot read: not a readable zip archive"),
              std::string::npos)
        << broken.err;
}
#endif

}  // namespace
