// The manufacturing fields of an image description: where each lies and how
// it is written. Each kind keeps one table of them, read by its compose
// (description to image) and its describe (image to description), so a
// field is named once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Every kind's lens shading: four channels of 221 values (the 17x13 grid).
inline constexpr size_t kLscChannels = 4;
inline constexpr size_t kLscEntries = 221;

// The description's date order, as stored.
inline constexpr std::array<std::string_view, 3> kDateParts{"year", "month", "day"};

// A crc entry that asks for the reference sealing writes, whatever --no-seal
// says: a block whose stored reference held is described this way, so that
// an edited block is sealed afresh.
inline constexpr std::string_view kSealedReference = "sealed";

}  // namespace zubcal::description
