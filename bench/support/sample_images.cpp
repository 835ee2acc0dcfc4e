/*
 * Builds calibration images in memory, one good set per plug-in kind and variants that make a
 * chosen decoder fail. The public functions index a constant table by kind, and its function
 * pointers lead to the builders for that kind. Variants start from the same good builder or image,
 * and the order of steps decides how they fail. A value set before seal() gets a matching CRC and
 * reaches the later checks, while a byte changed after seal() fails the CRC test itself. Nothing
 * is cached, so each call builds its images afresh.
 */
#include "sample_images.h"

#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_image_builder.h>
#include <zub_cal_host/kinds/kind_ops.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>

#include <algorithm>
#include <array>
#include <cstdio>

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
    // Infinity must stay below macro, because the decoder refuses equal or reversed positions.
    b.setAfInfinity(102).setAfMacro(403);
    // Read as Q2.14, the first unit ratio is 0x2100 / 0x4000 = 0.516 against a golden 0.5, and the
    // second is 0.600 against 0.625. The differences, 0.016 and 0.025, stay below even the smaller
    // limit of 30 thousandths.
    b.setWbLimits({50, 50, 30, 30})
        .setWbGolden({0x2000, 0x2800, 0x4000})
        .setWbUnit({0x2100, 0x2666, 0x4010});
    for (size_t c = 0; c < kDwLscChannels; ++c) {
        for (size_t e = 0; e < kDwLscEntries; ++e) {
            b.setLscEntry(c, e, static_cast<uint16_t>(0x0400 + 3 * e + c));
        }
    }
    // 17 x 13 gives 221 entries per map, so the 9-byte header and two maps of 442 bytes fill the
    // 893-byte block exactly.
    b.setPdafModes(1, 2, 3).setPdafVersion(0x0102).setGainMapSize(17, 13);
    for (size_t j = 0; j < 17 * 13; ++j) {
        b.setGainMapEntry(DwGainMap::Left, j, static_cast<uint16_t>(0x1000 + j));
        b.setGainMapEntry(DwGainMap::Right, j, static_cast<uint16_t>(0x2000 + j));
    }
    // 48 entries of two bytes behind the 6-byte header fill the 102-byte DCC block.
    b.setDccFactor(0x0203).setDccMapSize(8, 6);
    for (size_t j = 0; j < 8 * 6; ++j) {
        b.setDccMapEntry(j, static_cast<uint16_t>(0x3000 + j));
    }
    // Sealing comes last so that the references match everything set above. A caller that sets
    // more fields has to seal again.
    return b.seal();
}

// The good image with one byte of a block changed and its reference kept.
std::vector<uint8_t> dw_broken_crc(DwBlockId id) {
    DwImageBuilder b = dw_good_builder();
    // XOR with a nonzero constant changes the byte whatever it held, and a CRC-16 catches any
    // change confined to one byte.
    b.bytes()[dw_block_info(id).first + 1] ^= 0x5A;
    return b.image();
}

std::vector<SlotCase> dw_slot_cases() {
    const std::vector<uint8_t> good = good_image(PluginKind::Dw9763S5k3l6);
    std::vector<uint8_t> shortImage = good;
    // One byte short is enough, since the decoders accept only the exact image size.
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
    // The positions of the good image swapped: 403 >= 102 is refused once the CRC has passed.
    cases.push_back(
        {Slot::Af, "limits", dw_good_builder().setAfInfinity(403).setAfMacro(102).seal().image()});
    cases.push_back({Slot::Wb, "crc", dw_broken_crc(DwBlockId::Wb)});
    // 0x3000 is 0.75 in Q2.14, 0.25 away from the golden 0.5 and far beyond a limit of 50
    // thousandths.
    cases.push_back(
        {Slot::Wb, "limits", dw_good_builder().setWbUnit({0x3000, 0x2666, 0x4010}).seal().image()});
    cases.push_back({Slot::Lsc, "crc", dw_broken_crc(DwBlockId::Lsc)});
    cases.push_back({Slot::Pdaf, "gain_crc", dw_broken_crc(DwBlockId::PdafGain)});
    cases.push_back({Slot::Pdaf, "dcc_crc", dw_broken_crc(DwBlockId::PdafDcc)});
    // A width of 26 exceeds the 25 columns the record has room for, so the decoder refuses the
    // size after both CRC tests pass.
    cases.push_back(
        {Slot::Pdaf, "map_size", dw_good_builder().setGainMapSize(26, 13).seal().image()});
    // The status slot ignores its image; the good one only fills the field.
    cases.push_back({Slot::Status, "report", good});
    return cases;
}

// Page 0 of each kind valid, pages 1 and 2 blank: a module programmed once.
OtpImageBuilder otp_good_builder() { return OtpImageBuilder::example(); }

// Every page of each kind holds the good page's data, and the first two of
// each kind fail, one by its flag and one by its CRC, so the search tests
// all three.
std::vector<uint8_t> otp_last_pages() {
    OtpImageBuilder b = otp_good_builder();
    for (OtpPageKind kind : {OtpPageKind::Info, OtpPageKind::Lsc}) {
        const OtpPageTable &pages = otp_page_table(kind);
        for (size_t k = 1; k < kOtpPageCount; ++k) {
            for (uint32_t i = 0; i < pages.stride; ++i) {
                b.bytes()[pages.offset(k) + i] = b.bytes()[pages.offset(0) + i];
            }
        }
    }
    // The copies are made before these flags are cleared, so they are taken from a page 0 that is
    // still valid.
    b.setInfoFlag(0, 0x00).setLscFlag(0, 0x00).seal();
    // Page 1 is damaged after sealing; sealing afterwards would give it a matching reference
    // again.
    b.bytes()[otp_page_table(OtpPageKind::Info).offset(1) + 1] ^= 0x5A;
    b.bytes()[otp_page_table(OtpPageKind::Lsc).offset(1) + 1] ^= 0x5A;
    return b.image();
}

std::vector<SlotCase> otp_slot_cases() {
    const std::vector<uint8_t> good = good_image(PluginKind::S5k4h7Otp);
    std::vector<uint8_t> shortImage = good;
    shortImage.pop_back();
    // No page of either kind valid: the flags of page 0 cleared.
    const std::vector<uint8_t> noPage =
        otp_good_builder().setInfoFlag(0, 0x00).setLscFlag(0, 0x00).seal().image();
    std::vector<uint8_t> wbCrc = good;
    wbCrc[otp_crc_info(OtpCrcId::Wb).first + 1] ^= 0x5A;

    std::vector<SlotCase> cases;
    // Auto focus and PDAF are left out because only the dw kind decodes them.
    for (Slot slot : {Slot::Mnf, Slot::Wb, Slot::Lsc}) {
        cases.push_back({slot, "good", good});
        cases.push_back({slot, "wrong_size", shortImage});
        cases.push_back({slot, "no_valid_page", noPage});
    }
    cases.push_back({Slot::Mnf, "unknown_ids",
                     otp_good_builder().setLensId(0, 0x29).setIntegrator(0, "SE").seal().image()});
    cases.push_back({Slot::Wb, "crc", wbCrc});
    cases.push_back({Slot::Wb, "limits",
                     otp_good_builder().setWbUnit(0, {0x3000, 0x2666, 0x4010}).seal().image()});
    cases.push_back({Slot::Wb, "golden_zero",
                     otp_good_builder().setWbGolden(0, {0x2000, 0x2800, 0}).seal().image()});
    cases.push_back({Slot::Status, "report", good});
    return cases;
}

std::vector<uint8_t> dw_good_image() { return dw_good_builder().image(); }
std::vector<uint8_t> otp_good_image() { return otp_good_builder().image(); }

std::vector<uint8_t> dw_serial_image(uint32_t serial) {
    std::array<uint8_t, kDwSerialLength> bytes;
    char text[kDwSerialLength + 1];
    // Four letters and digits plus twelve zero-padded digits make the 16 characters: 427 becomes
    // "S3L6000000000427". A 32-bit value has at most ten digits, so it never overflows the field.
    // The extra byte of the buffer holds the terminator, which is not copied.
    std::snprintf(text, sizeof text, "S3L6%012u", serial);
    std::copy_n(text, kDwSerialLength, bytes.begin());
    return dw_good_builder().setSerialNumber(bytes).seal().image();
}

std::vector<uint8_t> otp_serial_image(uint32_t serial) {
    std::array<uint8_t, kOtpSerialLength> bytes{0x4B, 0x48, 0x37, 0x00};
    for (size_t i = 0; i < 4; ++i) {
        // Stores the number big-endian in the last four bytes: 0x01020304 ends the serial with 01
        // 02 03 04.
        bytes[kOtpSerialLength - 1 - i] = static_cast<uint8_t>(serial >> (8 * i));
    }
    return otp_good_builder().setSerialNumber(0, bytes).seal().image();
}

// Each kind's images and cases, in the kinds table's order.
struct KindImages {
    std::vector<uint8_t> (*good)();
    std::vector<uint8_t> (*withSerial)(uint32_t serial);
    std::vector<SlotCase> (*slotCases)();
};
// Rows are found by the enum's numeric value, so their order must follow PluginKind. The assertion
// below checks only the number of rows, and swapped rows would still compile.
constexpr auto kKindImages = std::to_array<KindImages>({
    {dw_good_image, dw_serial_image, dw_slot_cases},
    {otp_good_image, otp_serial_image, otp_slot_cases},
});
static_assert(kKindImages.size() == kPluginKindCount, "a kind's images and slot cases");

}  // namespace

std::vector<uint8_t> good_image(PluginKind kind) {
    return kKindImages[static_cast<size_t>(kind)].good();
}

std::vector<uint8_t> good_image(PluginKind kind, uint32_t serial) {
    return kKindImages[static_cast<size_t>(kind)].withSerial(serial);
}

std::vector<NamedImage> measured_images() {
    return {
        {PluginKind::Dw9763S5k3l6, "good", good_image(PluginKind::Dw9763S5k3l6)},
        {PluginKind::S5k4h7Otp, "good", good_image(PluginKind::S5k4h7Otp)},
        {PluginKind::S5k4h7Otp, "last_pages", otp_last_pages()},
    };
}

std::vector<SlotCase> slot_cases(PluginKind kind) {
    return kKindImages[static_cast<size_t>(kind)].slotCases();
}

}  // namespace zubcal::bench
