// The S5K4H7 plug-in's log lines: its routines and what each line of its
// decoders decides. Its decoders search the pages once a load, each page
// examined logging one CRC line, and then read the chosen page.
#include <zub_cal_host/kinds/s5k4h7_otp/otp_layout.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>

namespace zubcal::kinds::s5k4h7_otp {
namespace {

bool starts(std::string_view text, std::string_view head) { return text.starts_with(head); }

constexpr LinePrefix kNone{};
// The manufacturing decoder dumps the image after the search, and its dump
// lines may fall among its own.
constexpr LinePrefix kMnfInfo{.dumps = true, .search = kInfoSearch, .dumpsAmong = true};
constexpr LinePrefix kMnfNoInfo{
    .dumps = true, .search = kInfoSearch, .pageChosen = false, .dumpsAmong = true};
constexpr LinePrefix kNoInfo{.search = kInfoSearch, .pageChosen = false};
// The white-balance block's CRC is checked on the chosen page.
constexpr LinePrefix kCrcAndInfo{.crcs = 1, .search = kInfoSearch};
constexpr LinePrefix kLsc{.search = kLscSearch};
constexpr LinePrefix kNoLsc{.search = kLscSearch, .pageChosen = false};

}  // namespace

LineEffect line_effect(Decoder decoder, std::string_view text) {
    if (text == "Invalid argument: null image or record") return {kNone, 3, true, true};
    switch (decoder) {
        case Decoder::Mnf:
            if (text == "All otp pages are invalid") return {kMnfNoInfo, 1, true, true};
            return {kMnfInfo, 0,
                    starts(text, "serialNumber=") || text == "failed to fill serial number", false};
        case Decoder::Wb:
            if (text == "All otp pages are invalid") return {kNoInfo, 1, true, true};
            if (text == "Invalid CRC") return {kCrcAndInfo, 1, true, true};
            if (starts(text, "Unit ")) return {kCrcAndInfo, std::nullopt, false, true};
            if (starts(text, "Golden ")) return {};
            if (text == "WB Calibration values are off limits" || starts(text, "goldenROverG or")) {
                return {kNone, 2, true, false};
            }
            if (starts(text, "Factor ")) return {kNone, 0, true, false};
            break;
        case Decoder::Lsc:
            if (text == "All otp lsc pages are invalid") return {kNoLsc, 1, true, true};
            // OK once all its entries are logged (take_values counts them).
            if (starts(text, "LSC data, MIRROR OFF")) return {kLsc, std::nullopt, false, false};
            break;
        case Decoder::Af:
        case Decoder::Pdaf:
            break;
    }
    return {kNone, std::nullopt, false, false};
}

// Only the white-balance decoder checks a CRC of its own; the pages' CRCs
// are the searches' (kPageSearches).
LogBlock crc_block(Decoder, bool) {
    return {otp_crc_info(OtpCrcId::Wb).name.data(), otp_crc_info(OtpCrcId::Wb).length};
}

}  // namespace zubcal::kinds::s5k4h7_otp
