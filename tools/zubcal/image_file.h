// Reading and writing whole image files for the subcommands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zubcal::tool {

// Both throw ToolError naming the file and the problem.
std::vector<uint8_t> read_image(const std::filesystem::path &file);
void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes);

}  // namespace zubcal::tool
