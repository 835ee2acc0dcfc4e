// The manufacturing fields of an image description: where each lies and how
// it is written. One table per image kind, read by compose (description to
// image) and by describe (image to description), so a field is named once.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "zub_cal_host/image/dw_image_builder.h"
#include "zub_cal_host/image/otp_image_builder.h"

namespace zubcal::description {

enum class FieldForm {
    Byte,        // a number 0-255
    Code,        // the same, a code written "0x.." by describe
    Chars,       // up to `length` characters, the rest 0 bytes
    ExactChars,  // exactly `length` characters
    Date,        // {"year", "month", "day"}: three bytes
    HexBytes,    // `length` bytes as hexadecimal digits
};

struct FieldPlace {
    std::string_view name;
    uint32_t offset;  // image offset (EEPROM) or information-page offset (OTP)
    FieldForm form;
    uint32_t length;  // bytes the field takes
};

inline constexpr std::array<FieldPlace, 9> kDwMnfFields{{
    {"tableRevision", kDwTableRevisionOffset, FieldForm::Code, 1},
    {"partNumber", kDwPartNumberOffset, FieldForm::Chars, kDwPartNumberLength},
    {"actuatorId", kDwActuatorIdOffset, FieldForm::Code, 1},
    {"lensId", kDwLensIdOffset, FieldForm::Code, 1},
    {"integrator", kDwIntegratorOffset, FieldForm::ExactChars, 2},
    {"factoryId", kDwFactoryIdOffset, FieldForm::ExactChars, 2},
    {"manufactureLine", kDwManufactureLineOffset, FieldForm::Byte, 1},
    {"manufactureDate", kDwManufactureDateOffset, FieldForm::Date, 3},
    {"serialNumber", kDwSerialOffset, FieldForm::HexBytes, kDwSerialLength},
}};

inline constexpr std::array<FieldPlace, 8> kOtpMnfFields{{
    {"tableRevision", kOtpTableRevisionOffset, FieldForm::Code, 1},
    {"partNumber", kOtpPartNumberOffset, FieldForm::Chars, kOtpPartNumberLength},
    {"lensId", kOtpLensIdOffset, FieldForm::Code, 1},
    {"integrator", kOtpIntegratorOffset, FieldForm::ExactChars, 2},
    {"factoryId", kOtpFactoryIdOffset, FieldForm::ExactChars, 2},
    {"manufactureLine", kOtpManufactureLineOffset, FieldForm::Byte, 1},
    {"manufactureDate", kOtpManufactureDateOffset, FieldForm::Date, 3},
    {"serialNumber", kOtpSerialOffset, FieldForm::HexBytes, kOtpSerialLength},
}};

// The description's date order, as stored.
inline constexpr std::array<std::string_view, 3> kDateParts{"year", "month", "day"};

// A crc entry that asks for the reference sealing writes, whatever --no-seal
// says: a block whose stored reference held is described this way, so that
// an edited block is sealed afresh.
inline constexpr std::string_view kSealedReference = "sealed";

}  // namespace zubcal::description
