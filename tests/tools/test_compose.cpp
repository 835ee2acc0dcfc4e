// compose as the tool runs it: references left as described without
// sealing, seal repairing references in place and refusing an image of
// another kind, a bad description refused in one line.
#include <gtest/gtest.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <filesystem>

#include "plugin_sandbox.h"
#include "zubcal_runner.h"

namespace {

using zubcal::test::run_zubcal;

// The description sets AF to 10 and 20 but gives a stored reference for mnf alone, so the AF
// reference must stay 0. The check that the CRC computed over the AF block is not 0 matters: if it
// were 0, a sealed image would look the same and the test would prove nothing.
TEST(Compose, WithoutSealingReferencesHoldOnlyWhatIsDescribed) {
    zubcal::test::TempDir dir;
    zubcal::test::write_text(dir / "d.json",
                             R"({"kind": "dw", "af": {"infPos": 10, "macroPos": 20},
                                 "crc": {"mnf": 0}})");
    const auto run = run_zubcal(
        {"compose", (dir / "d.json").string(), "-o", (dir / "d.bin").string(), "--no-seal"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Loading the written file into a builder gives access to both the stored reference and a
    // freshly computed CRC of the same bytes.
    const zubcal::DwImageBuilder b(zubcal::test::read_bytes(dir / "d.bin"));
    EXPECT_EQ(b.storedReference(zubcal::DwBlockId::Af), 0);
    EXPECT_NE(b.blockCrc(zubcal::DwBlockId::Af), 0);
    EXPECT_EQ(b.afInfinity(), 10);
}

TEST(Seal, RepairsBrokenReferencesOfBothKinds) {
    zubcal::test::TempDir dir;
    // EEPROM: the white-balance reference.
    {
        auto bytes = zubcal::test::read_bytes(zubcal::test::sample_image("dw_good"));
        // XOR with a nonzero mask changes the byte whatever the sample holds, so the stored
        // reference cannot match by chance.
        bytes[108] ^= 0x5A;
        zubcal::test::write_file(dir / "broken.bin", bytes);
        // Decoding must fail before sealing, or the success after it would not show a repair.
        EXPECT_EQ(run_zubcal({"decode", (dir / "broken.bin").string()}).exitCode, 1);
        const auto seal = run_zubcal(
            {"seal", (dir / "broken.bin").string(), "-o", (dir / "sealed.bin").string()});
        // Exit code 1 here still comes with a written output: seal reports that it found a
        // mismatch, and sealed.bin is read right after.
        ASSERT_EQ(seal.exitCode, 1) << seal.err;  // a reference did not match
        EXPECT_NE(seal.out.find("rewritten"), std::string::npos);
        const auto run = run_zubcal({"decode", (dir / "sealed.bin").string(), "--json"});
        EXPECT_EQ(run.exitCode, 0);
        // Equality with the untouched sample shows that seal restored the broken reference and
        // altered no other byte.
        EXPECT_EQ(zubcal::test::read_bytes(dir / "sealed.bin"),
                  zubcal::test::read_bytes(zubcal::test::sample_image("dw_good")));
    }
    // OTP, in place: a broken lens-shading page reference.
    {
        auto bytes = zubcal::test::read_bytes(zubcal::test::sample_image("otp_good"));
        const uint32_t ref = zubcal::OtpImageBuilder::pageOffset(zubcal::OtpPageKind::Lsc, 0, 1769);
        bytes[ref] ^= 0xFF;
        zubcal::test::write_file(dir / "otp.bin", bytes);
        EXPECT_EQ(run_zubcal({"decode", (dir / "otp.bin").string()}).exitCode, 1);
        // Without -o the input file itself is rewritten, so the next decode reads the same path
        // and now exits 0.
        ASSERT_EQ(run_zubcal({"seal", (dir / "otp.bin").string()}).exitCode, 1);
        EXPECT_EQ(run_zubcal({"decode", (dir / "otp.bin").string()}).exitCode, 0);
    }
}

TEST(Seal, AnImageOfAnotherKindThanTheNamedOneIsToldSo) {
    // The kind is checked by size before anything is sealed: --plugin dw expects 5351 bytes, the
    // OTP sample has 6027, and the message names the kind that size does fit.
    const auto run = run_zubcal(
        {"seal", zubcal::test::sample_image("otp_good").string(), "--plugin", "dw", "-o", "-"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(": 6027 bytes is not the size of a dw image (5351); it is that of an "
                           "otp image (6027)\n"),
              std::string::npos)
        << run.err;
}

// The tool says what compose_image refuses in one line, with the file's
// name, and exits 2.
TEST(Compose, TheToolRefusesABadDescriptionInOneLine) {
    zubcal::test::TempDir dir;
    // Valid JSON with a misspelt field, so the refusal must come from checking the description and
    // point at /af/infPoss. The second file stops after a key and fails earlier, in the JSON
    // parser.
    zubcal::test::write_text(dir / "bad.json", R"({"kind": "dw", "af": {"infPoss": 3}})");
    zubcal::test::write_text(dir / "broken.json", R"({"kind": )");
    const auto bad =
        run_zubcal({"compose", (dir / "bad.json").string(), "-o", (dir / "bad.bin").string()});
    EXPECT_EQ(bad.exitCode, 2);
    // Comparing the whole of standard error, not a part of it, is what holds the message to one
    // line.
    EXPECT_EQ(bad.err, "zubcal: " + (dir / "bad.json").string() + ": /af/infPoss: unknown field\n");
    // A refused description must leave no output file behind that could be taken for an image.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.bin"));
    const auto broken = run_zubcal(
        {"compose", (dir / "broken.json").string(), "-o", (dir / "broken.bin").string()});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.err.find("not JSON"), std::string::npos);
}

}  // namespace
