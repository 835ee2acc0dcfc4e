// Sealing an image: every CRC reference written from the bytes it covers.
#pragma once

#include <zub_cal_host/load/plugin_kinds.h>

#include <cstdint>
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

// The image of `kind` with every reference sealed; `references` gets each
// one, in image order. `image` has the size of `kind`.
std::vector<uint8_t> seal_image(std::span<const uint8_t> image, PluginKind kind,
                                std::vector<SealedReference> &references);

}  // namespace zubcal
