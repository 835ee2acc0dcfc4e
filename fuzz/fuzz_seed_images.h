// Images made for the seed corpus: one that every decoder accepts and a few
// that each fail one test, so that fuzzing starts past every check.
#pragma once

#include <zub_cal_host/load/plugin.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zubcal::fuzz {

std::vector<std::pair<std::string, std::vector<uint8_t>>> seed_images(PluginKind kind);

}  // namespace zubcal::fuzz
