// The images the benchmarks and the instruction count decode: a typical
// good image per plug-in, and images that take each decoder down each of its
// failure paths.
#pragma once

#include <zub_cal_host/load/plugin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode_workload.h"

namespace zubcal::bench {

// An image of `kind` on which every decoder succeeds, with every identifier
// in the manufacturing tables.
std::vector<uint8_t> good_image(PluginKind kind);
// The same with a serial number made from `serial`, for folders of distinct
// modules.
std::vector<uint8_t> good_image(PluginKind kind, uint32_t serial);

// The images whose full decode the instruction count measures, by name:
// the good image of each plug-in, and for the OTP plug-in also one whose
// first two pages of each kind fail (the longest page search).
struct NamedImage {
    PluginKind kind;
    std::string name;
    std::vector<uint8_t> image;
};
std::vector<NamedImage> measured_images();

// One slot on one image: the good image, or one that fails the slot in a
// named way ("wrong_size", "crc", "limits", ...).
struct SlotCase {
    Slot slot;
    std::string name;
    std::vector<uint8_t> image;
};

// Every slot of `kind` on the good image and on each of its failure paths.
std::vector<SlotCase> slot_cases(PluginKind kind);

}  // namespace zubcal::bench
