// Reading and writing whole image files for the subcommands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zubcal::tool {

// Both throw ToolError naming the file and the problem. Reading refuses
// anything but a regular file of at most the largest image size without
// reading it; writing goes through a temporary file, so the image is
// written whole or not at all.
std::vector<uint8_t> read_image(const std::filesystem::path &file);
void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes);

}  // namespace zubcal::tool
