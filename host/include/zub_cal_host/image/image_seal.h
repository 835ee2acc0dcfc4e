// Sealing an image: every CRC reference written from the bytes it covers.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>
#include <zub_cal_host/load/decode_options.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zubcal {

// Every reference of the image: its name, what it held, whether that held
// as CRC-16/ARC of its bytes, and what sealing leaves there.
struct SealedReference {
    std::string name;
    uint16_t was = 0;
    uint16_t now = 0;
    bool arc = false;
};

// The kind of an image to seal: the one its size is; when `named` is given,
// the image must have that kind's size ("6027 bytes is not the size of a dw
// image (5351); it is that of an otp image (6027)"). Throws Error with no
// subject (the caller names the image).
PluginKind seal_kind(std::span<const uint8_t> image, std::optional<PluginKind> named,
                     ChoiceWords words = ChoiceWords::Options);

// A reference the decoders accept as CRC-16/ARC is as good as a CRC-16/UMTS
// one: it is no damage, and sealing keeps it rather than rewrite a module's
// image that the plug-in reads as intact. `r` is the reference at image
// offset `at` over `covered`, as sealing found and left it in `sealed`.
// Every kind's seal (ImageKindOps::seal) runs this on each reference.
void keep_arc_reference(std::span<const uint8_t> covered, uint32_t at, SealedReference &r,
                        std::vector<uint8_t> &sealed);

}  // namespace zubcal
