// The form of one fuzz input: a fixed control header, then the image bytes.
//
// The header chooses everything about the call sequence that is not image
// content, so that a mutation of the image leaves the sequence alone and the
// seed corpus can carry a known-good sequence in front of a real image.
// Missing header bytes (a very short input) read as zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zubcal::fuzz {

inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kMaxCalls = 9;

// Byte 0: how the image size is chosen.
enum class SizeChoice {
    Expected,  // the one size the plug-in accepts
    OneShort,
    OneOver,
    Any,  // sizeArgument modulo twice the expected size, plus one
    Zero,
};

// Byte 3, bits 0-2, values 0-5 pick one of these values for
// "persist.vendor.camera.cal.debug"; nullptr leaves the property unset.
inline constexpr std::array<const char *, 6> kDebugValues{nullptr, "0", "1", "-1", "true", "0x1"};

// Byte 3, bits 0-2, values 6 and 7: the property file holds the input bytes
// behind the image, after the debug key and '=' (6) or as they are (7).
enum class PropertyText { Chosen, KeyAndTail, Tail };

// Byte 3, bits 3-4: where the property file is.
enum class PropertyFile { Present, Unset, Missing };

// Byte 3, bits 5-6: the device root the dump paths are placed under: the
// private one (0), one set but empty (1), none (2), one too long (3).
enum class DeviceRoot { Private, Empty, Unset, TooLong };

struct Control {
    SizeChoice sizeChoice = SizeChoice::Expected;  // byte 0
    uint16_t sizeArgument = 0;                     // bytes 1-2, big-endian
    const char *debugValue = nullptr;              // byte 3
    PropertyText propertyText = PropertyText::Chosen;
    PropertyFile propertyFile = PropertyFile::Present;
    DeviceRoot deviceRoot = DeviceRoot::Private;
    bool reset = false;            // byte 4 bit 0: a fresh instance first
    bool guardBefore = false;      // byte 4 bit 1: guard in front of the image
    bool callTwice = false;        // byte 4 bit 2: each decoder twice
    bool seal = false;             // byte 4 bit 3: CRC references rewritten
    bool noDumpDirectory = false;  // byte 4 bit 4: dumps cannot open
    bool nullImage = false;        // byte 4 bit 5: decoders get no image
    bool nullRecord = false;       // byte 4 bit 6: nor a record, nor the report
    uint8_t recordFill = 0;        // byte 5: host records hold this byte
    std::vector<uint8_t> calls;    // byte 6: 1 + n % 9 calls; bytes 7-15: slots
};

struct Input {
    Control control;
    std::span<const uint8_t> image;  // the bytes behind the header
};

// The bytes of `in` behind the image of `size` bytes (none when the image
// takes them all).
std::span<const uint8_t> tail_behind(const Input &in, uint32_t size);

Input parse_input(std::span<const uint8_t> data);

// The raw header bytes that parse back to the given choices; `calls` holds
// slot numbers (taken modulo the plug-in's slot count when parsed).
struct HeaderSpec {
    uint8_t sizeChoice = 0;  // below 12: expected size
    uint16_t sizeArgument = 0;
    uint8_t debugIndex = 0;  // the whole of byte 3: value, property file, device root
    bool reset = true;
    bool guardBefore = false;
    bool callTwice = true;
    bool seal = true;
    bool noDumpDirectory = false;
    bool nullImage = false;
    bool nullRecord = false;
    uint8_t recordFill = 0xA5;
    std::vector<uint8_t> calls;
};

std::vector<uint8_t> encode_input(const HeaderSpec &header, std::span<const uint8_t> image);

// The image size that `control` asks for, given the plug-in's expected size.
uint32_t chosen_size(const Control &control, uint32_t expected);

}  // namespace zubcal::fuzz
