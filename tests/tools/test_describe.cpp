// describe as the tool runs it: a description written where it is asked
// for, which compose takes back byte for byte; what is no image of the
// kind refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

using zubcal::test::read_bytes;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

TEST(DescribeTool, WritesADescriptionComposeTakesBack) {
    zubcal::test::TempDir dir;
    // Both samples fail to decode cleanly, one on limits and one on CRCs. The description has to
    // carry those faults along, since compose must bring them back unchanged.
    for (const char *name : {"dw_wb_off_limits", "otp_no_valid_page"}) {
        SCOPED_TRACE(name);
        const std::string json = (dir / (std::string(name) + ".json")).string();
        const std::string back = (dir / (std::string(name) + ".bin")).string();
        const auto describe = run_zubcal({"describe", sample_image(name).string(), "-o", json});
        // Describing succeeds with 0 even for an image that decode answers with 1: bad block
        // contents are not an error here.
        ASSERT_EQ(describe.exitCode, 0) << describe.err;
        // With -o naming a file, nothing goes to standard output.
        EXPECT_EQ(describe.out, "");
        ASSERT_EQ(run_zubcal({"compose", json, "-o", back}).exitCode, 0);
        EXPECT_EQ(read_bytes(back), read_bytes(sample_image(name)));
    }
    // Standard output by default and for "-"; the kind named.
    const auto out = run_zubcal({"describe", sample_image("otp_good").string()});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.json()["kind"], "otp");
    const auto named =
        run_zubcal({"describe", "--plugin", "otp", sample_image("otp_good").string(), "-o", "-"});
    // Naming the kind must give the same text as letting the size choose it.
    EXPECT_EQ(named.out, out.out);
}

TEST(DescribeTool, RefusesWhatIsNoImageOfTheKind) {
    zubcal::test::TempDir dir;
    zubcal::test::write_file(dir / "short.bin", std::vector<uint8_t>(5350, 0));
    const std::string shortBin = (dir / "short.bin").string();
    const std::string otp = sample_image("otp_good").string();
    // The cases differ in where they stop: a size no kind has, a size of the wrong kind, an
    // unknown kind name and an unreadable file.
    const struct {
        std::vector<std::string> args;
        std::string problem;  // in the one error line
    } cases[] = {
        {{"describe", shortBin}, shortBin + ": 5350 bytes is the size of no image kind"},
        {{"describe", "--plugin", "dw", otp}, otp + ": 6027 bytes is not the size of a dw image"},
        {{"describe", "--plugin", "dvd", otp}, "--plugin dvd: describe knows the image kinds"},
        {{"describe", (dir / "missing.bin").string()}, "missing.bin: cannot read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        const auto run = run_zubcal(c.args);
        EXPECT_EQ(run.exitCode, 2);
        // Standard output stays empty on refusal, so a caller piping it never receives part of a
        // description.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    }
}

}  // namespace
