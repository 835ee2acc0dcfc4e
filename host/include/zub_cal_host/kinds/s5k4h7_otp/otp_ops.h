// The operations of the S5K4H7 OTP kind (zub_s5k4h7_otp_eeprom.so).
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/image/image_kind.h>
#include <zub_cal_host/kinds/kind.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_layout.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::kinds::s5k4h7_otp {

// otp_image_builder.cpp
std::vector<uint8_t> good_image();
// otp_description.cpp
Json describe_fields(std::span<const uint8_t> image);
Json describe_references(std::span<const uint8_t> image);
std::vector<uint8_t> compose(description::Object &doc, bool seal);
// otp_seal.cpp
std::vector<uint8_t> seal(std::span<const uint8_t> image, std::vector<SealedReference> &references);
void mark_references(std::vector<bool> &isReference);
// otp_check.cpp
void check(std::span<const uint8_t> image, ImageCheck &c);
ImageValues read_values(std::span<const uint8_t> image);
// otp_check_text.cpp
std::string check_text(const ImageCheck &c);
void add_check_json(const ImageCheck &c, Json &out);
// otp_log.cpp
LineEffect line_effect(Decoder decoder, std::string_view text);
LogBlock crc_block(Decoder decoder, bool second);

// Every decoder writes its own word; the sensor has no actuator and no PDAF.
inline constexpr std::array<int32_t CalStatus::*, 3> kWords{
    &CalStatus::mnfStatus, &CalStatus::wbStatus, &CalStatus::lsStatus};

inline constexpr LogRoutine kLogRoutines[] = {
    {"s5k4h7_otp_format_mnf_data", LogRole::Decoder, Decoder::Mnf},
    {"s5k4h7_otp_format_wbdata", LogRole::Decoder, Decoder::Wb},
    {"s5k4h7_otp_format_lsc", LogRole::Decoder, Decoder::Lsc},
    {"s5k4h7_otp_get_cal_status", LogRole::Report},
    {"s5k4h7_eeprom_dump_bin", LogRole::Dump, Decoder::Mnf},
};

inline constexpr ValueLine kValueLines[] = {
    {"Unit ", "Unit   R/G %lf, B/G %lf, Gr/Gb %lf", LogValue::WbUnit},
    {"Golden R/G", "Golden R/G %lf, B/G %lf, Gr/Gb %lf", LogValue::WbGolden},
    {"Factor ", "Factor R/G %lf, B/G %lf, Gr/Gb %lf", LogValue::WbQuotients},
    {"LSC data, MIRROR OFF", nullptr, LogValue::LscEntry},
};

// The information pages' search and the lens-shading pages', by their place
// in kPageSearches.
inline constexpr size_t kInfoSearch = 0, kLscSearch = 1;
inline constexpr LogPageSearch kPageSearches[] = {
    {{"info_page", otp_crc_info(OtpCrcId::Info).length}, kOtpPageCount},
    {{"lsc_page", otp_crc_info(OtpCrcId::Lsc).length}, kOtpPageCount},
};

// Its decoders check the size with no line of their own.
inline constexpr Decoder kUnnamedSizeRefusal[] = {Decoder::Mnf, Decoder::Wb, Decoder::Lsc};

inline constexpr KindOps kOps{
    .image = {PluginKind::S5k4h7Otp, good_image, describe_fields, describe_references,
              mark_references, compose, seal},
    .check = {PluginKind::S5k4h7Otp, kWords, check, read_values, check_text, add_check_json},
    .log = {PluginKind::S5k4h7Otp, kLogRoutines, line_effect, kValueLines,
            // One line per entry of a channel's table.
            static_cast<int>(kOtpLscEntries), crc_block,
            // The information pages' search, then the lens-shading pages'.
            kPageSearches,
            // Every CRC line that held belongs to a search or a named block.
            std::nullopt, kUnnamedSizeRefusal},
};

}  // namespace zubcal::kinds::s5k4h7_otp
