// No decoder reads a byte outside the image: every size around the right
// one, and right-sized images whose PDAF headers ask for maps of every
// awkward size, each placed against a guard page on either side. A read
// outside the image faults and fails the whole program.
#include <gtest/gtest.h>

#include <random>

#include "dw_test_support.h"

namespace zubcal::test::dw {
namespace {

using ImageBounds = DwPlugin;

TEST_F(ImageBounds, EverySizeAroundTheRightOne) {
    sandbox.setDebugProperty("1");
    plugin.get_apis(&apis);
    const std::vector<uint8_t> good = good_image();
    for (const size_t size : {size_t{0}, size_t{1}, size_t{5350}, size_t{5351}, size_t{5352}}) {
        std::vector<uint8_t> image = good;
        image.resize(size, 0xEE);
        for (const Guard guard : {Guard::After, Guard::Before}) {
            for (const auto &slot : slots()) {
                SCOPED_TRACE(std::string(slot.function) + " size " + std::to_string(size));
                run(slot, image, guard);
                EXPECT_EQ(status().*slot.word, size == 5351 ? OK : UNKNOWN_FAILURE);
            }
        }
    }
}

TEST_F(ImageBounds, AdversarialPdafSizesOnSealedImages) {
    struct Dims {
        uint16_t width, height, dccWidth, dccHeight;
    };
    const std::vector<Dims> dims = {
        {25, 19, 10, 20},     {25, 10, 1, 1},     {16, 16, 0, 0},
        {13, 19, 7, 7},       {13, 19, 5, 10},    {17, 13, 200, 1},
        {25, 19, 0, 0},       {0, 0, 1, 200},     {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {25, 0xFFFF, 0, 0},   {0xFFFF, 19, 0, 0}, {19, 25, 0x8000, 2},
        {0, 0, 0x100, 0x100}, {1, 1, 0xFFFF, 1},
    };
    std::mt19937 rng(5351);
    for (const auto &d : dims) {
        for (int round = 0; round < 4; ++round) {
            DwImageBuilder b;
            for (auto &byte : b.bytes()) byte = static_cast<uint8_t>(rng());
            b.setGainMapSize(d.width, d.height).setDccMapSize(d.dccWidth, d.dccHeight).seal();
            for (const Guard guard : {Guard::After, Guard::Before}) {
                SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height) + ", " +
                             std::to_string(d.dccWidth) + "x" + std::to_string(d.dccHeight));
                PDAFData record;
                decode(apis.format_pdaf, b.image(), record, guard);
                const int32_t code = status().pdafStatus;
                EXPECT_TRUE(code == OK || code == UNKNOWN_FAILURE) << code;
                EXPECT_EQ(record.dataValid, code == OK ? 1 : 0);
                for (const auto &slot : slots()) run(slot, b.image(), guard);
            }
        }
    }
}

}  // namespace
}  // namespace zubcal::test::dw
