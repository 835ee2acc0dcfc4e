// Whole-chip dumps (--offset, --length) for decode, verify, seal and
// batch, and the one message for a size of no image kind.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

namespace fs = std::filesystem;
using zubcal::Json;
using zubcal::test::read_bytes;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

// `sample` at `offset` in a chip of `size` bytes, erased (0xFF) elsewhere.
std::vector<uint8_t> chip_dump(const std::string &sample, size_t offset, size_t size) {
    std::vector<uint8_t> chip(size, 0xFF);
    const auto image = read_bytes(sample_image(sample));
    // std::copy does not grow its target, so offset plus the image's length must stay within size:
    // an otp image at 4096 ends at 10123, inside a chip of 16384.
    std::copy(image.begin(), image.end(), chip.begin() + static_cast<ptrdiff_t>(offset));
    return chip;
}

// gtest builds a new fixture for each test, so the dumps are written afresh in a folder of their
// own and the seal test can change one without disturbing the others.
class ChipDumps : public ::testing::Test {
  protected:
    void SetUp() override {
        zubcal::test::write_file(dw8_, chip_dump("dw_good", 0, 8 * 1024));
        zubcal::test::write_file(otp16_, chip_dump("otp_good", 4096, 16 * 1024));
    }
    // Declared ahead of the two paths because members are initialised in declaration order and
    // both paths are built from tmp_.
    zubcal::test::TempDir tmp_;
    const std::string dw8_ = (tmp_ / "dw_8k.bin").string();
    const std::string otp16_ = (tmp_ / "otp_16k.bin").string();
};

TEST_F(ChipDumps, TheImageAtItsPlaceDecodesAndVerifies) {
    // Either --plugin or --length settles how many bytes to take. With neither, the rest of the
    // file is measured: 8192 - 5351 = 2841 bytes over. From 4000 a dw image would end at 9351,
    // beyond 8192, and 20000 is itself beyond 16384.
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // exact
    } cases[] = {
        {{"decode", dw8_, "--offset", "0", "--plugin", "dw"}, 0, ""},
        {{"decode", dw8_, "--offset", "0", "--length", "5351"}, 0, ""},
        {{"verify", otp16_, "--offset", "4096", "--plugin", "otp"}, 0, ""},
        {{"verify", otp16_, "--offset", "4096", "--length", "6027"}, 0, ""},
        {{"decode", dw8_, "--offset", "0"},
         2,
         "zubcal: " + dw8_ +
             ": from offset 0 to the end, 8192 bytes is the size of no image kind: 2841 bytes "
             "over a dw image (5351), 2165 bytes over an otp image (6027); give --length, or "
             "--plugin dw or otp\n"},
        {{"verify", dw8_, "--offset", "4000", "--plugin", "dw"},
         2,
         "zubcal: " + dw8_ +
             ": a dw image (5351) from offset 4000 runs past the end (the file holds 8192 "
             "bytes)\n"},
        {{"seal", otp16_, "--offset", "20000", "--check"},
         2,
         "zubcal: " + otp16_ + ": offset 20000 lies past the end (the file holds 16384 bytes)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = run_zubcal(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Compared on success too, where the expected text is empty, so a stray warning fails the
        // case.
        EXPECT_EQ(run.err, c.err);
    }
}

// Sealed where it lies: every byte outside the image stays as it was.
TEST_F(ChipDumps, SealWritesTheImageBackWithinTheWholeFile) {
    auto dump = chip_dump("otp_good", 4096, 16 * 1024);
    // pageOffset counts from the start of the image, so the image's place in the chip is added.
    // XOR with 0xFF changes the byte whatever it held, which leaves the dump different from a good
    // one.
    dump[4096 + zubcal::OtpImageBuilder::pageOffset(zubcal::OtpPageKind::Lsc, 0, 1769)] ^= 0xFF;
    zubcal::test::write_file(otp16_, dump);
    const auto sealed = run_zubcal({"seal", otp16_, "--offset", "4096", "--plugin", "otp"});
    // This 1 does not mean a failed write: the verify at the end exits 0 on the same file.
    EXPECT_EQ(sealed.exitCode, 1) << sealed.err;
    const auto after = read_bytes(otp16_);
    // std::equal with three iterators takes the second range's length on trust, so a size mismatch
    // has to stop the test here.
    ASSERT_EQ(after.size(), dump.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4096, dump.begin()));
    // The image ends at 4096 + 6027 = 10123, which leaves 6261 bytes to compare. The image's own
    // bytes are left to the verify below.
    EXPECT_TRUE(std::equal(after.begin() + 4096 + 6027, after.end(), dump.begin() + 4096 + 6027));
    EXPECT_EQ(run_zubcal({"verify", otp16_, "--offset", "4096", "--plugin", "otp"}).exitCode, 0);
}

// batch applies the place to every file: a folder of dumps reads as a lot.
TEST_F(ChipDumps, BatchReadsEveryDumpAtTheOffset) {
    fs::create_directories(tmp_ / "lot");
    fs::copy_file(dw8_, tmp_ / "lot/a.bin");
    zubcal::test::write_file(tmp_ / "lot/b.bin", chip_dump("dw_wb_off_limits", 0, 8 * 1024));
    const auto run = run_zubcal(
        {"batch", (tmp_ / "lot").string(), "--offset", "0", "--plugin", "dw", "--jsonl", "-"});
    // One image with a failed block is enough for exit 1, although a.bin is OK.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::istringstream lines(run.out);
    std::vector<Json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(Json::parse(line));
    // Stops before rows[1] is read from too short a list. The indexes below rely on a.bin coming
    // before b.bin.
    ASSERT_EQ(rows.size(), 2u) << run.out;
    // The size of the image within the dump, not the 8192 bytes of the file.
    EXPECT_EQ(rows[0]["imageSize"], 5351);
    EXPECT_EQ(rows[0]["ok"], true);
    EXPECT_EQ(rows[1]["status"]["wbStatus"], "LIMIT_FAILURE");
}

// The refusal of a size of no kind: the distance to each kind, then what to
// do, the same from decode, verify and seal.
TEST(SizeOfNoKind, DistancesAndWhatToDo) {
    zubcal::test::TempDir tmp;
    // The head must fit in size and hold no zero byte, since a std::string made from a literal
    // ends at the first one.
    const auto with_head = [](std::string head, size_t size) {
        std::vector<uint8_t> bytes(size, 0);
        std::copy(head.begin(), head.end(), bytes.begin());
        return bytes;
    };
    // The sizes also cover singular and plural: 5350 is 1 byte short of 5351, 6028 is 1 byte over
    // 6027. notes.bin has the size of a chip dump, yet its PDF head decides the advice, not
    // --offset.
    struct {
        const char *file;
        std::vector<uint8_t> bytes;
        std::string problem;
    } cases[] = {
        {"short.bin", std::vector<uint8_t>(5350, 0),
         "5350 bytes is the size of no image kind: 1 byte short of a dw image (5351), 677 bytes "
         "short of an otp image (6027); name a plug-in with --plugin"},
        {"chip.bin", std::vector<uint8_t>(16384, 0xFF),
         "16384 bytes is the size of no image kind: 11033 bytes over a dw image (5351), 10357 "
         "bytes over an otp image (6027); a whole-chip dump? give --offset where the image "
         "starts (and --plugin dw or otp)"},
        {"photo.bin", with_head("\x89PNG\r\n\x1a\n", 5000),
         "5000 bytes is the size of no image kind: 351 bytes short of a dw image (5351), 1027 "
         "bytes short of an otp image (6027); it starts like a PNG picture, not a calibration "
         "image"},
        {"notes.bin", with_head("%PDF-1.7", 8192),
         "8192 bytes is the size of no image kind: 2841 bytes over a dw image (5351), 2165 bytes "
         "over an otp image (6027); it starts like a PDF document, not a calibration image"},
        {"backup.bin", with_head("\x1f\x8b\x08", 6028),
         "6028 bytes is the size of no image kind: 677 bytes over a dw image (5351), 1 byte over "
         "an otp image (6027); it starts like a gzip archive, not a calibration image"},
    };
    for (const auto &c : cases) {
        const auto file = tmp / c.file;
        zubcal::test::write_file(file, c.bytes);
        // The file is written once per case, so seal meets the same file that decode and verify
        // have already refused.
        for (const char *command : {"decode", "verify", "seal"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            const auto run = run_zubcal({command, file.string()});
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err, "zubcal: " + file.string() + ": " + c.problem + "\n");
        }
    }
}

}  // namespace
