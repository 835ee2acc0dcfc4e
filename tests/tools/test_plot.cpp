// zubcal plot: PNG files that a PNG reader opens, at the stated sizes, with
// the low values dark and the high values bright.
#include <gtest/gtest.h>
#include <png.h>

#include "zubcal_runner.h"

namespace {

using zubcal::test::run_zubcal;
using zubcal::test::sample_image;

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::array<uint8_t, 3> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Png read_png(const std::filesystem::path &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        ADD_FAILURE() << file << ": " << image.message;
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    Png png{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << file << ": " << image.message;
    }
    return png;
}

// The stated layout: margin 8, title band 16, colour-scale band 96, map area
// at least 64 pixels high.
std::pair<int, int> stated_size(int cellsWide, int cellsHigh, int cell) {
    return {8 + cellsWide * cell + 96 + 8, 8 + 16 + std::max(cellsHigh * cell, 64) + 8};
}

constexpr std::array<uint8_t, 3> kLow{68, 1, 84};
constexpr std::array<uint8_t, 3> kHigh{253, 231, 37};

TEST(Plot, EepromSampleGivesSevenMapsAtTheirSizes) {
    zubcal::test::TempDir dir;
    const auto out = dir / "plots";
    const auto run = run_zubcal({"plot", sample_image("dw_good").string(), "-o", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct Expected {
        const char *file;
        int w, h;
    } expected[] = {
        {"lsc_table_0.png", 17, 13},    {"lsc_table_1.png", 17, 13},
        {"lsc_table_2.png", 17, 13},    {"lsc_table_3.png", 17, 13},
        {"pdaf_left_gain.png", 17, 13}, {"pdaf_right_gain.png", 17, 13},
        {"pdaf_dcc.png", 8, 6},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.file);
        const Png png = read_png(out / e.file);
        const auto [w, h] = stated_size(e.w, e.h, 16);
        EXPECT_EQ(png.width, w);
        EXPECT_EQ(png.height, h);
        EXPECT_NE(run.out.find(std::string(e.file) + "  " + std::to_string(e.w) + "x" +
                               std::to_string(e.h) + " cells, " + std::to_string(w) + "x" +
                               std::to_string(h) + " pixels"),
                  std::string::npos)
            << run.out;
    }
    // The sample's shading rises from the centre to the corners: the centre
    // cell has the lowest colour of the scale and a corner cell the highest.
    const Png lsc = read_png(out / "lsc_table_0.png");
    EXPECT_EQ(lsc.at(8 + 8 * 16 + 8, 24 + 6 * 16 + 8), kLow);
    EXPECT_EQ(lsc.at(8 + 4, 24 + 4), kHigh);
    EXPECT_EQ(std::filesystem::directory_iterator(out)->path().extension(), ".png");
}

TEST(Plot, GridCellSizeAndFailedBlocks) {
    zubcal::test::TempDir dir;
    auto run = run_zubcal({"plot", sample_image("otp_good").string(), "-o", (dir / "a").string(),
                           "--grid", "13x17", "--cell", "4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Png png = read_png(dir / "a/lsc_table_3.png");
    const auto [w, h] = stated_size(13, 17, 4);
    EXPECT_EQ(png.width, w);
    EXPECT_EQ(png.height, h);
    EXPECT_FALSE(std::filesystem::exists(dir / "a/pdaf_dcc.png"));  // no PDAF in an OTP image

    // A failed lens-shading block is named and skipped; the PDAF maps are
    // still drawn.
    run = run_zubcal(
        {"plot", sample_image("dw_lsc_crc_broken").string(), "-o", (dir / "b").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("lens shading not drawn: CRC_FAILURE"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "b/lsc_table_0.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "b/pdaf_dcc.png"));

    run = run_zubcal(
        {"plot", sample_image("dw_good").string(), "-o", (dir / "c").string(), "--grid", "16x13"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--grid 16x13"), std::string::npos);
}

}  // namespace
