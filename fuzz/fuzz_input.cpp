/*
 * Turns the raw bytes of a fuzz input into a Control and a view of the image, and writes such
 * bytes from a HeaderSpec. parse_input and encode_input share one 16-byte layout by position, so a
 * change to a byte or bit in one must be made in the other. chosen_size and tail_behind work on
 * the parsed result, once the caller knows the expected or actual image size.
 */
#include "fuzz_input.h"

#include <algorithm>

namespace zubcal::fuzz {
namespace {

// Three in four inputs keep the expected size, so most of the effort goes
// past the size check.
SizeChoice size_choice(uint8_t byte) {
    switch (byte % 16) {
        case 12:
            return SizeChoice::OneShort;
        case 13:
            return SizeChoice::OneOver;
        case 14:
            return SizeChoice::Any;
        case 15:
            return SizeChoice::Zero;
        default:
            return SizeChoice::Expected;
    }
}

}  // namespace

Input parse_input(std::span<const uint8_t> data) {
    std::array<uint8_t, kHeaderBytes> h{};
    const size_t headerLength = std::min(data.size(), kHeaderBytes);
    // An input of 3 bytes fills h[0] to h[2] and leaves the rest zero, which still parses to one
    // call of slot 0.
    std::copy_n(data.begin(), headerLength, h.begin());

    Input in;
    Control &c = in.control;
    c.sizeChoice = size_choice(h[0]);
    c.sizeArgument = static_cast<uint16_t>(h[1] << 8 | h[2]);
    // Byte 3 packs three choices and ignores bit 7. 0x2E gives text 6 (KeyAndTail), file 1
    // (Present, like 0) and root 1 (Empty).
    const unsigned text = h[3] & 7u;
    c.debugValue = text < kDebugValues.size() ? kDebugValues[text] : nullptr;
    c.propertyText = text < kDebugValues.size() ? PropertyText::Chosen
                     : text == 6                ? PropertyText::KeyAndTail
                                                : PropertyText::Tail;
    const unsigned file = (h[3] >> 3) & 3u;
    c.propertyFile = file == 2   ? PropertyFile::Unset
                     : file == 3 ? PropertyFile::Missing
                                 : PropertyFile::Present;
    const unsigned root = (h[3] >> 5) & 3u;
    c.deviceRoot = root == 1   ? DeviceRoot::Empty
                   : root == 2 ? DeviceRoot::Unset
                   : root == 3 ? DeviceRoot::TooLong
                               : DeviceRoot::Private;
    c.reset = (h[4] & 1) != 0;
    c.guardBefore = (h[4] & 2) != 0;
    c.callTwice = (h[4] & 4) != 0;
    c.seal = (h[4] & 8) != 0;
    c.noDumpDirectory = (h[4] & 16) != 0;
    c.nullImage = (h[4] & 32) != 0;
    c.nullRecord = (h[4] & 64) != 0;
    c.recordFill = h[5];
    // The count runs from 1 to 9, so the last slot read is h[15], the end of the header. A byte of
    // 20 gives 1 + 20 % 9 = 3 calls.
    const size_t count = 1 + h[6] % kMaxCalls;
    c.calls.assign(h.begin() + 7, h.begin() + 7 + static_cast<std::ptrdiff_t>(count));
    // The image is a view into data, not a copy, so the Input must not outlive the caller's
    // buffer.
    in.image = data.subspan(headerLength);
    return in;
}

std::vector<uint8_t> encode_input(const HeaderSpec &header, std::span<const uint8_t> image) {
    std::vector<uint8_t> out(kHeaderBytes, 0);
    out[0] = header.sizeChoice;
    out[1] = static_cast<uint8_t>(header.sizeArgument >> 8);
    out[2] = static_cast<uint8_t>(header.sizeArgument);
    out[3] = header.debugIndex;
    out[4] = static_cast<uint8_t>((header.reset ? 1 : 0) | (header.guardBefore ? 2 : 0) |
                                  (header.callTwice ? 4 : 0) | (header.seal ? 8 : 0) |
                                  (header.noDumpDirectory ? 16 : 0) | (header.nullImage ? 32 : 0) |
                                  (header.nullRecord ? 64 : 0));
    out[5] = header.recordFill;
    // An empty list still encodes one call, whose slot byte stays 0; slots after the ninth are
    // dropped.
    const size_t count = std::clamp<size_t>(header.calls.size(), 1, kMaxCalls);
    out[6] = static_cast<uint8_t>(count - 1);
    for (size_t i = 0; i < count && i < header.calls.size(); ++i) {
        out[7 + i] = header.calls[i];
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::span<const uint8_t> tail_behind(const Input &in, uint32_t size) {
    // subspan needs an offset within the span, so the sizes are compared first.
    return in.image.size() > size ? in.image.subspan(size) : std::span<const uint8_t>();
}

uint32_t chosen_size(const Control &control, uint32_t expected) {
    switch (control.sizeChoice) {
        case SizeChoice::Expected:
            return expected;
        case SizeChoice::OneShort:
            return expected - 1;
        case SizeChoice::OneOver:
            return expected + 1;
        case SizeChoice::Any:
            // The modulus is 2 * expected + 1, so twice the expected size can itself come up. With
            // expected 100, an argument of 450 gives 450 % 201 = 48.
            return control.sizeArgument % (2 * expected + 1);
        case SizeChoice::Zero:
            return 0;
    }
    return expected;
}

}  // namespace zubcal::fuzz
