/*
 * Makes the named calibration images of a plug-in kind, the good one first. seed_images() takes
 * the kind's maker from a table by the kind's number and calls it. Apart from the all-zero image,
 * each image starts from a new good builder, which is changed and then sealed, so that its CRC
 * references fit the changed bytes and a decoder gets as far as the changed value. The two images
 * that are about the CRC itself, "unsealed" and "wb-crc", go without that last seal.
 */
#include "fuzz_seed_images.h"

#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <algorithm>
#include <array>
#include <functional>

namespace zubcal::fuzz {
namespace {

using Images = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Every block valid: named identifiers, the worked white-balance example,
// distinct lens-shading values and maps that fill their blocks exactly.
DwImageBuilder dw_good() {
    DwImageBuilder b;
    const std::array<uint8_t, kDwSerialLength> serial{0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
                                                      0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                                      0x76, 0x54, 0x32, 0x10};
    b.setTableRevision(0x12)
        .setPartNumber("3L6A0001")
        .setActuatorId(0x30)
        .setLensId(0x42)
        .setIntegrator("SU")
        .setFactoryId("CN")
        .setManufactureLine(3)
        .setManufactureDate(24, 5, 17)
        .setSerialNumber(serial)
        .setAfInfinity(102)
        .setAfMacro(403)
        .setWbLimits({50, 50, 30, 30})
        .setWbGolden({0x2000, 0x2800, 0x4000})
        .setWbUnit({0x2100, 0x2666, 0x4010});
    // Channel c counts up from 1000 * c, so entry 5 of channel 2 holds 2005. The channels share no
    // value as long as one has at most 1000 entries.
    for (size_t c = 0; c < kDwLscChannels; ++c) {
        for (size_t e = 0; e < kDwLscEntries; ++e) {
            b.setLscEntry(c, e, static_cast<uint16_t>(1000 * c + e));
        }
    }
    b.setPdafModes(1, 2, 3).setPdafVersion(7).setGainMapSize(17, 13).setDccFactor(9).setDccMapSize(
        8, 6);
    // The bounds repeat the map size set above and must change with it. Bit 15 tells the maps
    // apart: entry 5 is 0x0005 on the left and 0x8005 on the right.
    for (size_t j = 0; j < 17 * 13; ++j) {
        b.setGainMapEntry(DwGainMap::Left, j, static_cast<uint16_t>(j));
        b.setGainMapEntry(DwGainMap::Right, j, static_cast<uint16_t>(0x8000 + j));
    }
    for (size_t j = 0; j < 8 * 6; ++j) {
        b.setDccMapEntry(j, static_cast<uint16_t>(0x100 + j));
    }
    return b;
}

Images dw_images() {
    Images images;
    // `change` gets a builder of its own, so no change carries over to the next image. Sealing has
    // to come after it, or the references would still describe the bytes before the change.
    auto add = [&](const std::string &name, const std::function<void(DwImageBuilder &)> &change,
                   bool seal = true) {
        DwImageBuilder b = dw_good();
        change(b);
        if (seal) {
            b.seal();
        }
        images.emplace_back(name, b.image());
    };
    add("good", [](DwImageBuilder &) {});
    add(
        "unsealed", [](DwImageBuilder &) {}, false);
    // 500 lies above the macro position of 403 that dw_good() sets, so the two positions are in
    // the wrong order.
    add("af-reversed", [](DwImageBuilder &b) { b.setAfInfinity(500); });
    add("wb-off-limits", [](DwImageBuilder &b) { b.setWbUnit({0x1CCC, 0x2666, 0x4010}); });
    add("wb-golden-zero", [](DwImageBuilder &b) { b.setWbGolden({0x2000, 0x2800, 0}); });
    add("pdaf-wide", [](DwImageBuilder &b) { b.setGainMapSize(26, 1); });
    add("pdaf-past-image", [](DwImageBuilder &b) { b.setGainMapSize(25, 19); });
    add("dcc-past-image", [](DwImageBuilder &b) { b.setDccMapSize(10, 10); });
    add("mnf-unknown-ids",
        [](DwImageBuilder &b) { b.setActuatorId(0x77).setLensId(0x77).setIntegrator("ZZ"); });
    // Zero blocks hold zero CRC references, so every block passes its CRC.
    images.emplace_back("zero", std::vector<uint8_t>(kDwImageBytes, 0));
    return images;
}

// Pages 1 and 2 of both kinds hold a copy of page 0, so that the search has
// somewhere to go when fuzzing breaks page 0.
OtpImageBuilder otp_good() {
    OtpImageBuilder b = OtpImageBuilder::example();
    auto bytes = b.bytes();
    for (auto kind : {OtpPageKind::Info, OtpPageKind::Lsc}) {
        const auto &t = otp_page_table(kind);
        // Starts at 1 because page 0 is the source. The copies reach `b` only because bytes()
        // gives access to the builder's own bytes; a copy of them would lose the new pages.
        for (size_t page = 1; page < kOtpPageCount; ++page) {
            std::copy_n(bytes.begin() + t.offset(0), t.stride, bytes.begin() + t.offset(page));
        }
    }
    return b.seal();
}

Images otp_images() {
    Images images;
    // Seals without a choice, so an image with a broken CRC cannot be made through here.
    auto add = [&](const std::string &name, const std::function<void(OtpImageBuilder &)> &change) {
        OtpImageBuilder b = otp_good();
        change(b);
        b.seal();
        images.emplace_back(name, b.image());
    };
    add("good", [](OtpImageBuilder &) {});
    // Pages 0 and 1 lose their good flags in both kinds, which leaves page 2 as otp_good() made
    // it.
    add("page-2", [](OtpImageBuilder &b) {
        b.setInfoFlag(0, 0).setInfoFlag(1, 0x41).setLscFlag(0, 0).setLscFlag(1, 0);
    });
    add("no-page", [](OtpImageBuilder &b) {
        for (size_t page = 0; page < kOtpPageCount; ++page) {
            b.setInfoFlag(page, 0).setLscFlag(page, 0);
        }
    });
    // The first argument is the page: only page 0 changes, and its copies keep the good values.
    add("wb-off-limits", [](OtpImageBuilder &b) { b.setWbUnit(0, {0x1000, 0x2666, 0x4010}); });
    add("wb-golden-zero", [](OtpImageBuilder &b) { b.setWbGolden(0, {0x2000, 0x2800, 0}); });
    add("mnf-unknown-ids", [](OtpImageBuilder &b) { b.setLensId(0, 0x77).setIntegrator(0, "SE"); });
    {
        // The white-balance CRC of the chosen page broken, the page kept.
        OtpImageBuilder b = otp_good();
        // XOR with 0xFF changes the byte whatever it held. A seal() after this would make the CRC
        // fit again and undo the case.
        b.bytes()[OtpImageBuilder::pageOffset(OtpPageKind::Info, 0, 60)] ^= 0xFF;
        images.emplace_back("wb-crc", b.image());
    }
    return images;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> seed_images(PluginKind kind) {
    // Each kind's seeds, in the kinds table's order.
    constexpr std::array<decltype(&dw_images), kPluginKindCount> kSeedImages{dw_images, otp_images};
    // The index is not checked, so `kind` must be one of the table's kinds.
    return kSeedImages[static_cast<size_t>(kind)]();
}

}  // namespace zubcal::fuzz
