// zubcal plot: pictures a PNG reader opens, named and titled after the image
// they show, and the blocks that failed left out.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <sstream>

#include "zubcal_runner.h"

namespace {

namespace fs = std::filesystem;
using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

std::string file_bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct PngSize {
    unsigned width = 0, height = 0;
};

// Decodes the whole file, so that a broken stream fails here.
PngSize decode_png(const fs::path &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << file << ": " << image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << file << ": " << image.message;
    }
    return {image.width, image.height};
}

std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Plot, EepromSampleGivesThreeTitledPictures) {
    zubcal::test::TempDir dir;
    const auto out = dir / "plots";
    const auto run = run_zubcal({"plot", sample_image("dw_good").string(), "-o", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(names_in(out),
              (std::vector<std::string>{"lsc.png", "pdaf_dcc.png", "pdaf_gain.png"}));
    EXPECT_NE(run.out.find("lsc.png  4 maps of 17x13 cells"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pdaf_gain.png  2 maps of 17x13 cells"), std::string::npos);
    EXPECT_NE(run.out.find("pdaf_dcc.png  1 map of 8x6 cells"), std::string::npos);

    // The title names the file, the module's serial number and the
    // channels; it is drawn and kept as the PNG's "Title" text.
    const std::string serial = "serial 4b3c2d1e0f5a6978a1b2c3d4e5f60718";
    const std::string lsc = file_bytes(out / "lsc.png");
    EXPECT_NE(lsc.find("iTXtTitle"), std::string::npos);
    EXPECT_NE(lsc.find("dw_good.bin  " + serial + "  LSC channels 0-3 (record order)"),
              std::string::npos);
    EXPECT_NE(file_bytes(out / "pdaf_dcc.png").find("dw_good.bin  " + serial + "  PDAF DCC map"),
              std::string::npos);

    // Four maps side by side are wider than high; two are narrower.
    const PngSize four = decode_png(out / "lsc.png");
    const PngSize two = decode_png(out / "pdaf_gain.png");
    const PngSize one = decode_png(out / "pdaf_dcc.png");
    EXPECT_GT(four.width, 3 * four.height);
    EXPECT_LT(two.width, four.width);
    EXPECT_GT(one.height, 0u);
}

TEST(Plot, ScaleAndSvg) {
    zubcal::test::TempDir dir;
    const auto run = run_zubcal({"plot", sample_image("otp_good").string(), "-o",
                                 (dir / "a").string(), "--scale", "each", "--svg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"lsc.svg"});  // no PDAF in OTP
    const std::string svg = file_bytes(dir / "a/lsc.svg");
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 80);
    EXPECT_NE(svg.find("<title>otp_good.bin  serial "), std::string::npos);
    EXPECT_NE(svg.find("a colour scale each"), std::string::npos);

    // Shared and each draw different colour bars: the pictures differ.
    const auto shared = run_zubcal(
        {"plot", sample_image("otp_good").string(), "-o", (dir / "b").string(), "--svg"});
    ASSERT_EQ(shared.exitCode, 0) << shared.err;
    EXPECT_NE(file_bytes(dir / "b/lsc.svg"), svg);
}

// Usage errors: exit 2, one line naming the option, and no folder made.
TEST(Plot, BadOptionsAreRefused) {
    zubcal::test::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--scale", "both"},
        {"--scale", ""},
        {"--grid", "13x17"},  // the maps are drawn as the record holds them
    };
    for (const auto &extra : cases) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::vector<std::string> args = {"plot", sample_image("dw_good").string(), "-o",
                                         (dir / "out").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = run_zubcal(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(extra[0]), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST(Plot, FailedBlocksAreNamedAndLeftOut) {
    zubcal::test::TempDir dir;
    // A lens-shading CRC failure: named, skipped, the PDAF maps still drawn.
    auto run = run_zubcal(
        {"plot", sample_image("dw_lsc_crc_broken").string(), "-o", (dir / "crc").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("dw_lsc_crc_broken.bin: lens shading not drawn: CRC_FAILURE"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(names_in(dir / "crc"), (std::vector<std::string>{"pdaf_dcc.png", "pdaf_gain.png"}));

    // A white-balance limit failure does not touch the maps; the serial
    // number still titles them.
    run = run_zubcal(
        {"plot", sample_image("dw_wb_off_limits").string(), "-o", (dir / "limit").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(file_bytes(dir / "limit/lsc.png").find("dw_wb_off_limits.bin  serial "),
              std::string::npos);
}

}  // namespace
