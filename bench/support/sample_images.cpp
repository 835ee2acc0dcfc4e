#include "sample_images.h"

#include <zub_cal_host/dw_image_builder.h>

#include <array>

namespace zubcal::bench {
namespace {

// A module as it leaves the line: known actuator, lens and integrator, white
// balance inside its limits, the largest gain maps the block holds.
DwImageBuilder dw_good_builder() {
    DwImageBuilder b;
    const std::array<uint8_t, kDwSerialLength> serial = {'S', '3', 'L', '6', '2', '4', '0', '6',
                                                         '1', '5', '0', '0', '0', '4', '2', '7'};
    b.setTableRevision(0x11)
        .setPartNumber("3L6A0001")
        .setActuatorId(0x30)
        .setLensId(0x42)
        .setIntegrator("SU")
        .setFactoryId("CN")
        .setManufactureLine(7)
        .setManufactureDate(24, 6, 15)
        .setSerialNumber(serial);
    b.setAfInfinity(102).setAfMacro(403);
    b.setWbLimits({50, 50, 30, 30})
        .setWbGolden({0x2000, 0x2800, 0x4000})
        .setWbUnit({0x2100, 0x2666, 0x4010});
    for (size_t c = 0; c < kDwLscChannels; ++c) {
        for (size_t e = 0; e < kDwLscEntries; ++e) {
            b.setLscEntry(c, e, static_cast<uint16_t>(0x0400 + 3 * e + c));
        }
    }
    b.setPdafModes(1, 2, 3).setPdafVersion(0x0102).setGainMapSize(17, 13);
    for (size_t j = 0; j < 17 * 13; ++j) {
        b.setGainMapEntry(DwGainMap::Left, j, static_cast<uint16_t>(0x1000 + j));
        b.setGainMapEntry(DwGainMap::Right, j, static_cast<uint16_t>(0x2000 + j));
    }
    b.setDccFactor(0x0203).setDccMapSize(8, 6);
    for (size_t j = 0; j < 8 * 6; ++j) {
        b.setDccMapEntry(j, static_cast<uint16_t>(0x3000 + j));
    }
    return b.seal();
}

// The good image with one byte of a block changed and its reference kept.
std::vector<uint8_t> dw_broken_crc(DwBlockId id) {
    DwImageBuilder b = dw_good_builder();
    b.bytes()[dw_block_info(id).first + 1] ^= 0x5A;
    return b.image();
}

std::vector<SlotCase> dw_slot_cases() {
    const std::vector<uint8_t> good = good_image(PluginKind::Dw9763S5k3l6);
    std::vector<uint8_t> shortImage = good;
    shortImage.pop_back();
    std::vector<SlotCase> cases;
    for (Slot slot : {Slot::Mnf, Slot::Af, Slot::Wb, Slot::Lsc, Slot::Pdaf}) {
        cases.push_back({slot, "good", good});
        cases.push_back({slot, "wrong_size", shortImage});
    }
    cases.push_back({Slot::Mnf, "crc", dw_broken_crc(DwBlockId::Mnf)});
    cases.push_back(
        {Slot::Mnf, "unknown_ids",
         dw_good_builder().setActuatorId(0x31).setLensId(0x41).setIntegrator("SX").seal().image()});
    cases.push_back({Slot::Af, "crc", dw_broken_crc(DwBlockId::Af)});
    cases.push_back(
        {Slot::Af, "limits", dw_good_builder().setAfInfinity(403).setAfMacro(102).seal().image()});
    cases.push_back({Slot::Wb, "crc", dw_broken_crc(DwBlockId::Wb)});
    cases.push_back(
        {Slot::Wb, "limits", dw_good_builder().setWbUnit({0x3000, 0x2666, 0x4010}).seal().image()});
    cases.push_back({Slot::Lsc, "crc", dw_broken_crc(DwBlockId::Lsc)});
    cases.push_back({Slot::Pdaf, "gain_crc", dw_broken_crc(DwBlockId::PdafGain)});
    cases.push_back({Slot::Pdaf, "dcc_crc", dw_broken_crc(DwBlockId::PdafDcc)});
    cases.push_back(
        {Slot::Pdaf, "map_size", dw_good_builder().setGainMapSize(26, 13).seal().image()});
    cases.push_back({Slot::Status, "report", good});
    return cases;
}

}  // namespace

std::vector<uint8_t> good_image(PluginKind kind) {
    if (kind == PluginKind::Dw9763S5k3l6) {
        return dw_good_builder().image();
    }
    return std::vector<uint8_t>(plugin_info(kind).imageSize, 0);
}

std::vector<SlotCase> slot_cases(PluginKind kind) {
    if (kind == PluginKind::Dw9763S5k3l6) {
        return dw_slot_cases();
    }
    return {};
}

}  // namespace zubcal::bench
