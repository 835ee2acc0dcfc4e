// The operations of the DW9763/S5K3L6 EEPROM kind (zub_dw9763_s5k3l6_eeprom.so).
#pragma once

#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/image/image_kind.h>
#include <zub_cal_host/kinds/kind.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zubcal::kinds::dw9763_s5k3l6 {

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

// Every decoder writes its own word.
inline constexpr std::array<int32_t CalStatus::*, 5> kWords{
    &CalStatus::mnfStatus, &CalStatus::wbStatus, &CalStatus::afStatus, &CalStatus::lsStatus,
    &CalStatus::pdafStatus};

inline constexpr KindOps kOps{
    .image = {PluginKind::Dw9763S5k3l6, describe_fields, describe_references, mark_references,
              compose, seal},
    .check = {PluginKind::Dw9763S5k3l6, kWords, check, read_values, check_text, add_check_json},
};

}  // namespace zubcal::kinds::dw9763_s5k3l6
