// What the fuzz targets know of each plug-in kind: the seed images its
// target starts from (one that every decoder accepts and a few that each
// fail one test, so that fuzzing starts past every check) and the rules its
// decoders and entry point keep (PluginRules). One file per kind,
// fuzz/kinds/FOLDER.cpp, named after the plug-in's folder.
#pragma once

#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plugin_fuzzer.h"

namespace zubcal::fuzz {

using Images = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

namespace dw9763_s5k3l6 {
Images seed_images();
PluginRules &rules();
}  // namespace dw9763_s5k3l6
namespace s5k4h7_otp {
Images seed_images();
PluginRules &rules();
}  // namespace s5k4h7_otp

Images seed_images(PluginKind kind);
PluginRules &plugin_rules(PluginKind kind);

}  // namespace zubcal::fuzz
