// "-" as an image (standard input, a pipe or a FIFO) and as an output
// (standard output), for every subcommand that takes one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

namespace fs = std::filesystem;
using zubcal::Json;
using zubcal::test::read_bytes;
using zubcal::test::run_zubcal;
using zubcal::test::RunOptions;
using zubcal::test::sample_image;

std::string bytes_of(const std::string &sample) {
    const auto bytes = read_bytes(sample_image(sample));
    return {bytes.begin(), bytes.end()};
}

RunOptions piped(const std::string &bytes) {
    RunOptions how;
    // Setting stdinBytes, even to an empty string, makes the runner open a pipe; left unset, the
    // child gets stdinFile or /dev/null. The empty_pipe cases depend on this: their pipe holds
    // nothing and closes at once.
    how.stdinBytes = bytes;
    return how;
}

struct StdinCase {
    const char *name;
    std::vector<std::string> args;  // "{}" stands for a scratch folder
    std::string input;              // what the pipe holds
    int exitCode;
    std::string err;  // exact standard error
};

void PrintTo(const StdinCase &c, std::ostream *os) { *os << c.name; }

class ImageFromStandardInput : public ::testing::TestWithParam<StdinCase> {};

TEST_P(ImageFromStandardInput, ReadsThePipeAsTheImage) {
    const StdinCase &c = GetParam();
    zubcal::test::TempDir tmp;
    std::vector<std::string> args = c.args;
    for (auto &a : args) {
        // Only the first {} of an argument is replaced, so {}/pictures becomes a path below this
        // run's own folder and an argument without {} passes unchanged.
        if (const size_t at = a.find("{}"); at != std::string::npos) {
            a.replace(at, 2, tmp.path().string());
        }
    }
    const auto run = run_zubcal(args, {}, piped(c.input));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, c.err);
}

// A dw image of 5351 bytes grows to 8192 with 0xff behind it. That exceeds the 6027 bytes named as
// the limit, so the same dump decodes when --offset and --plugin say how to read it and is refused
// when they are absent.
const std::string kDumpOf8KiB = [] {
    std::string dump = bytes_of("dw_good");
    dump.resize(8192, '\xff');
    return dump;
}();

// Exit code 1 means the image was read but a block failed, 2 that the input or the way it was
// given was refused.
INSTANTIATE_TEST_SUITE_P(
    Zubcal, ImageFromStandardInput,
    ::testing::Values(
        StdinCase{"decode", {"decode", "-"}, bytes_of("dw_good"), 0, ""},
        StdinCase{"verify",
                  {"verify", "-"},
                  bytes_of("dw_lsc_crc_broken"),
                  1,
                  "-: lsStatus CRC_FAILURE\n"},
        StdinCase{"diff_one_side",
                  {"diff", sample_image("otp_good").string(), "-"},
                  bytes_of("otp_good"),
                  0,
                  ""},
        StdinCase{"plot", {"plot", "-", "-o", "{}/pictures"}, bytes_of("dw_good"), 0, ""},
        StdinCase{"report", {"report", "-", "-o", "{}/page.html"}, bytes_of("otp_good"), 0, ""},
        StdinCase{"whole_chip_dump_at_an_offset",
                  {"decode", "-", "--offset", "0", "--plugin", "dw"},
                  kDumpOf8KiB,
                  0,
                  ""},
        StdinCase{"empty_pipe", {"decode", "-"}, "", 2, "zubcal: -: standard input is empty\n"},
        StdinCase{"empty_pipe_seal", {"seal", "-"}, "", 2, "zubcal: -: standard input is empty\n"},
        StdinCase{"more_than_the_limit",
                  {"verify", "-"},
                  kDumpOf8KiB,
                  2,
                  "zubcal: -: more than 6027 bytes on standard input, more than any image kind; "
                  "a whole-chip dump? give --offset where the image starts (and --plugin dw or "
                  "otp)\n"},
        StdinCase{"both_sides_of_a_diff",
                  {"diff", "-", "-"},
                  bytes_of("dw_good"),
                  2,
                  "zubcal: - and -: standard input holds one image; give it as one side only\n"},
        StdinCase{"part_of_a_lot",
                  {"report", "-", sample_image("dw_good").string(),
                   sample_image("otp_good").string(), "-o", "{}/lot.html"},
                  bytes_of("dw_good"),
                  2,
                  "zubcal: -: standard input holds one image: report it alone or beside one "
                  "other image, not as part of a lot\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A FIFO given as standard input is read as a pipe is.
TEST(ImageFromStandardInput, AFifoIsReadToItsEnd) {
    zubcal::test::TempDir tmp;
    const auto fifo = tmp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until somebody opens it for reading. Here the reader is
    // the child, and run_zubcal returns only once the child has ended, so the writing needs a
    // thread of its own, started before the call.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string image = bytes_of("otp_good");
        EXPECT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
        ::close(fd);
    });
    RunOptions how;
    how.stdinFile = fifo.string();
    const auto run = run_zubcal({"decode", "-", "--json"}, {}, how);
    // The thread uses fifo by reference, so it must end before this scope does.
    writer.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json()["file"], "-");
    // No --plugin was given, so the kind had to be told from the piped image itself.
    EXPECT_EQ(run.json()["plugin"], "otp");
}

// Each output given as "-" goes to standard output, the same bytes a file
// would get; what the command says about it goes to standard error.
TEST(OutputToStandardOutput, SameBytesAsTheFile) {
    zubcal::test::TempDir tmp;
    auto broken = read_bytes(sample_image("dw_good"));
    // XOR with a non-zero value changes the byte whatever the sample holds, so the stored
    // reference no longer matches and seal exits with 1.
    broken[108] ^= 0x5A;
    zubcal::test::write_file(tmp / "broken.bin", broken);
    const std::string description = zubcal::test::sample_description("dw_good").string();
    const std::string lot = sample_image("dw_good").parent_path().string();
    struct {
        std::vector<std::string> toFile;  // "-o", FILE last
        int exitCode;
    } cases[] = {
        {{"compose", description, "-o"}, 0},
        {{"seal", (tmp / "broken.bin").string(), "-o"}, 1},
        {{"report", sample_image("dw_good").string(), "-o"}, 0},
        {{"batch", sample_image("dw_good").string(), "--stats-json"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toFile[0]);
        auto args = c.toFile;
        args.push_back("-");
        const auto toStdout = run_zubcal(args);
        EXPECT_EQ(toStdout.exitCode, c.exitCode) << toStdout.err;
        args.back() = (tmp / "out").string();
        const auto toFile = run_zubcal(args);
        // For seal this second run must exit with 1 as well, which shows that the first left
        // broken.bin as it was: an input already sealed would give 0.
        EXPECT_EQ(toFile.exitCode, c.exitCode) << toFile.err;
        const auto written = read_bytes(tmp / "out");
        if (c.toFile[0] == "report") {
            // A page may carry the time it was made: the same page, whole.
            const std::string page(written.begin(), written.end());
            // With only the first and last 100 bytes compared, a time in between cannot make the
            // two runs differ, while a page cut short would still lose its ending.
            EXPECT_EQ(toStdout.out.substr(0, 100), page.substr(0, 100));
            EXPECT_TRUE(toStdout.out.ends_with(page.substr(page.size() - 100)));
        } else {
            EXPECT_EQ(toStdout.out, std::string(written.begin(), written.end()));
        }
        // A command that took - for a file name would leave such a file in the working directory,
        // which the child shares with the test.
        EXPECT_FALSE(fs::exists("-"));
    }
}

TEST(OutputToStandardOutput, RefusedWhereItCannotGo) {
    zubcal::test::TempDir tmp;
    const std::string image = sample_image("dw_good").string();
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"plot", image, "-o", "-"},
         "zubcal: -o -: plot draws a folder of pictures, which cannot go to standard output; "
         "name a folder\n"},
        {{"batch", image, "--csv", "-", "--stats-json", "-"},
         "zubcal: --csv - and --stats-json -: only one output can go to standard output\n"},
        {{"batch", image, "--jsonl", "-", "--stats-json", "-"},
         "zubcal: --jsonl - and --stats-json -: only one output can go to standard output\n"},
    };
    for (const auto &c : cases) {
        const auto run = run_zubcal(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.err);
        // Nothing may reach standard output before the refusal, or a program reading it would take
        // a partial result for a real one.
        EXPECT_EQ(run.out, "");
    }
}

// An image read from standard input is sealed onto standard output.
TEST(OutputToStandardOutput, SealOfStandardInputWritesStandardOutput) {
    auto broken = read_bytes(sample_image("otp_good"));
    const auto good = broken;
    broken[zubcal::OtpImageBuilder::pageOffset(zubcal::OtpPageKind::Lsc, 0, 1769)] ^= 0xFF;
    const auto run =
        run_zubcal({"seal", "-"}, {}, piped(std::string(broken.begin(), broken.end())));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Only the size is compared with the good image: sealing fits the reference to the changed
    // data and does not bring the old byte back. A wrong size ends the test here, before the
    // output is fed to the second run.
    ASSERT_EQ(run.out.size(), good.size());
    // --check writes nothing, so exit code 0 says that the references in the output already match
    // their data.
    const auto again = run_zubcal({"seal", "-", "--check"}, {}, piped(run.out));
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

}  // namespace
