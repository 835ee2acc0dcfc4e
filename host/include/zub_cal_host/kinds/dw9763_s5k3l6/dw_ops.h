// The operations of the DW9763/S5K3L6 EEPROM kind (zub_dw9763_s5k3l6_eeprom.so).
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/image/image_kind.h>
#include <zub_cal_host/kinds/kind.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zubcal::kinds::dw9763_s5k3l6 {

// dw_image_builder.cpp
std::vector<uint8_t> good_image();
// dw_description.cpp
Json describe_fields(std::span<const uint8_t> image);
Json describe_references(std::span<const uint8_t> image);
std::vector<uint8_t> compose(description::Object &doc, bool seal);
// dw_seal.cpp
std::vector<uint8_t> seal(std::span<const uint8_t> image, std::vector<SealedReference> &references);
void mark_references(std::vector<bool> &isReference);
// dw_check.cpp
void check(std::span<const uint8_t> image, ImageCheck &c);
ImageValues read_values(std::span<const uint8_t> image);
// dw_check_text.cpp
std::string check_text(const ImageCheck &c);
void add_check_json(const ImageCheck &c, Json &out);
// dw_log.cpp
LineEffect line_effect(Decoder decoder, std::string_view text);
LogBlock crc_block(Decoder decoder, bool second);

// Every decoder writes its own word.
inline constexpr std::array<int32_t CalStatus::*, 5> kWords{
    &CalStatus::mnfStatus, &CalStatus::wbStatus, &CalStatus::afStatus, &CalStatus::lsStatus,
    &CalStatus::pdafStatus};

inline constexpr LogRoutine kLogRoutines[] = {
    {"zub_dw9763_s5k3l6_format_mnf_data", LogRole::Decoder, Decoder::Mnf},
    {"zub_dw9763_s5k3l6_format_wbdata", LogRole::Decoder, Decoder::Wb},
    {"zub_dw9763_s5k3l6_format_afc", LogRole::Decoder, Decoder::Af},
    {"zub_dw9763_s5k3l6_format_lsc", LogRole::Decoder, Decoder::Lsc},
    {"zub_dw9763_s5k3l6_format_pdaf", LogRole::Decoder, Decoder::Pdaf},
    {"zub_dw9763_s5k3l6_get_cal_status", LogRole::Report},
    {"zub_dw9763_s5k3l6_eeprom_dump_bin", LogRole::Dump, Decoder::Mnf},
};

inline constexpr ValueLine kValueLines[] = {
    {"af values:", "af values: InfPos:%d, MacroPos:%d", LogValue::AfPositions},
    {"eeprom Unit ", "eeprom Unit   R/G %lf, B/G %lf, Gr/Gb %lf", LogValue::WbUnit},
    {"eeprom Golden Limits", "eeprom Golden Limits R/G min: %lf, max: %lf, B/G min: %lf, max: %lf",
     LogValue::WbLimits},
    {"eeprom Golden R/G", "eeprom Golden R/G %lf, B/G %lf, Gr/Gb %lf", LogValue::WbGolden},
    {"eeprom AWB", "eeprom AWB R/G %lf, B/G %lf, Gr/Gb %lf", LogValue::WbQuotients},
    {"[pdaf mode]", "[pdaf mode] DCC cal mode: 0x%x; Gain cal mode: 0x%x; pdaf orientation: 0x%x",
     LogValue::PdafModes},
    {"pdaf version:", "pdaf version: %d, map wxh=%dx%d, dcc wxh=%dx%d factor =%d",
     LogValue::PdafSizes},
};

// Its decoders name a refusal on the line after the size check's; one whose
// naming line the log lost is settled by the report among these.
inline constexpr Decoder kUnnamedSizeRefusal[] = {Decoder::Mnf, Decoder::Wb, Decoder::Lsc};

inline constexpr KindOps kOps{
    .image = {PluginKind::Dw9763S5k3l6, good_image, describe_fields, describe_references,
              mark_references, compose, seal},
    .check = {PluginKind::Dw9763S5k3l6, kWords, check, read_values, check_text, add_check_json},
    .log = {PluginKind::Dw9763S5k3l6,
            kLogRoutines,
            line_effect,
            kValueLines,
            // Its lens-shading decoder logs no table.
            0,
            crc_block,
            // No page search.
            {},
            // A lens-shading call that succeeds logs its CRC line alone.
            Decoder::Lsc,
            kUnnamedSizeRefusal},
};

}  // namespace zubcal::kinds::dw9763_s5k3l6
