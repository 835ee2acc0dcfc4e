// The S5K4H7 plug-in's log lines: its routines and what each line of its
// decoders decides. Its decoders search the pages once a load, each page
// examined logging one CRC line, and then read the chosen page.
#include <zub_cal_host/kinds/s5k4h7_otp/otp_layout.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>

namespace zubcal::kinds::s5k4h7_otp {
namespace {

bool starts(std::string_view text, std::string_view head) { return text.starts_with(head); }

}  // namespace

LineEffect line_effect(Decoder decoder, std::string_view text) {
    if (text == "Invalid argument: null image or record") return {LinePrefix::None, 3, true, true};
    switch (decoder) {
        case Decoder::Mnf:
            if (text == "All otp pages are invalid") return {LinePrefix::InfoSearch, 1, true, true};
            return {LinePrefix::InfoSearch, 0,
                    starts(text, "serialNumber=") || text == "failed to fill serial number", false};
        case Decoder::Wb:
            if (text == "All otp pages are invalid") return {LinePrefix::InfoSearch, 1, true, true};
            if (text == "Invalid CRC") return {LinePrefix::CrcAndInfoSearch, 1, true, true};
            if (starts(text, "Unit "))
                return {LinePrefix::CrcAndInfoSearch, std::nullopt, false, true};
            if (starts(text, "Golden ")) return {};
            if (text == "WB Calibration values are off limits" || starts(text, "goldenROverG or")) {
                return {LinePrefix::None, 2, true, false};
            }
            if (starts(text, "Factor ")) return {LinePrefix::None, 0, true, false};
            break;
        case Decoder::Lsc:
            if (text == "All otp lsc pages are invalid")
                return {LinePrefix::LscSearch, 1, true, true};
            // OK once all its entries are logged (take_values counts them).
            if (starts(text, "LSC data, MIRROR OFF"))
                return {LinePrefix::LscSearch, std::nullopt, false, false};
            break;
        case Decoder::Af:
        case Decoder::Pdaf:
            break;
    }
    return {LinePrefix::None, std::nullopt, false, false};
}

// Only the white-balance decoder checks a CRC of its own; the pages' CRCs
// are the search's (LogKindOps::infoPage, lscPage).
LogBlock crc_block(Decoder, bool) {
    return {otp_crc_info(OtpCrcId::Wb).name.data(), otp_crc_info(OtpCrcId::Wb).length};
}

}  // namespace zubcal::kinds::s5k4h7_otp
