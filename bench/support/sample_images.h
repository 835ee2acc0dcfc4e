// The images the benchmarks and the instruction count decode.
#pragma once

#include <zub_cal_host/plugin.h>

#include <cstdint>
#include <vector>

namespace zubcal::bench {

// An image of `kind` on which every decoder succeeds.
std::vector<uint8_t> good_image(PluginKind kind);

}  // namespace zubcal::bench
