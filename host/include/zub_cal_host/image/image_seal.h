// Sealing an image: every CRC reference written from the bytes it covers.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>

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
PluginKind seal_kind(std::span<const uint8_t> image, std::optional<PluginKind> named);

// The image of `kind` with every reference sealed; `references` gets each
// one, in image order. `image` has the size of `kind`.
std::vector<uint8_t> seal_image(std::span<const uint8_t> image, PluginKind kind,
                                std::vector<SealedReference> &references);

}  // namespace zubcal
