// The DW9763/S5K3L6 plug-in's log lines: its routines and what each line of
// its decoders decides. Its decoders check their blocks' CRCs themselves,
// each CRC line right before the decoder's first own line.
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_layout.h>
#include <zub_cal_host/kinds/dw9763_s5k3l6/dw_ops.h>

namespace zubcal::kinds::dw9763_s5k3l6 {
namespace {

bool starts(std::string_view text, std::string_view head) { return text.starts_with(head); }

constexpr LinePrefix kNone{};
constexpr LinePrefix kSize{.size = true};
constexpr LinePrefix kCrc{.crcs = 1};
// The PDAF decoder checks the gain map's block, then the DCC's.
constexpr LinePrefix kTwoCrcs{.crcs = 2};
// The manufacturing decoder dumps the image before it checks its CRC.
constexpr LinePrefix kCrcAndDumps{.crcs = 1, .dumps = true};

}  // namespace

LineEffect line_effect(Decoder decoder, std::string_view text) {
    if (text == "OTP DATA LENGTH INVALID!!!") return {kSize, 3, true, true};
    if (text == "Invalid argument: null image or record") return {kNone, 3, true, true};
    switch (decoder) {
        case Decoder::Mnf:
            if (text == "Invalid CRC") return {kCrcAndDumps, 1, true, true};
            return {kCrcAndDumps, 0,
                    starts(text, "serialNumber=") || text == "failed to fill serial number", false};
        case Decoder::Af:
            if (text == "Invalid CRC") return {kCrc, 1, true, true};
            // OK unless "Invalid values" follows.
            if (starts(text, "af values:")) return {kCrc, 0, false, true, true};
            if (starts(text, "Invalid values:")) return {kNone, 2, true, false};
            break;
        case Decoder::Wb:
            if (text == "Invalid CRC") return {kCrc, 1, true, true};
            if (starts(text, "eeprom Unit ")) return {kCrc, std::nullopt, false, true};
            if (starts(text, "eeprom Golden ")) return {};
            if (text == "WB Calibration values are off limits" || starts(text, "goldenROverG or")) {
                return {kNone, 2, true, false};
            }
            if (starts(text, "eeprom AWB ")) return {kNone, 0, true, false};
            break;
        case Decoder::Lsc:
            if (text == "LSC DATA CRC INVALID!!!") return {kCrc, 1, true, true};
            break;
        case Decoder::Pdaf:
            if (text == "Invalid LRC CRC") return {kCrc, 1, true, true};
            if (text == "Invalid DCC CRC") return {kTwoCrcs, 1, true, true};
            if (starts(text, "[pdaf mode]")) return {kTwoCrcs, std::nullopt, false, true};
            // OK unless the sizes' error line follows.
            if (starts(text, "pdaf version:")) return {kNone, 0, false, false, true};
            if (starts(text, "Invalid gain map/dcc")) return {kNone, 3, true, false};
            break;
    }
    return {kNone, std::nullopt, false, false};
}

LogBlock crc_block(Decoder decoder, bool second) {
    const auto block = [](DwBlockId id) {
        return LogBlock{dw_block_info(id).name.data(), dw_block_info(id).length};
    };
    switch (decoder) {
        case Decoder::Mnf:
            return block(DwBlockId::Mnf);
        case Decoder::Wb:
            return block(DwBlockId::Wb);
        case Decoder::Af:
            return block(DwBlockId::Af);
        case Decoder::Lsc:
            return block(DwBlockId::Lsc);
        case Decoder::Pdaf:
            return block(second ? DwBlockId::PdafDcc : DwBlockId::PdafGain);
    }
    return block(DwBlockId::Mnf);
}

}  // namespace zubcal::kinds::dw9763_s5k3l6
