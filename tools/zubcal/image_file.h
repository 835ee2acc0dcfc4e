// Reading and writing whole image files for the subcommands.
#pragma once

#include <zub_cal_host/decode_session.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zubcal::tool {

// Both throw ToolError naming the file and the problem. Reading refuses
// anything but a regular file of at most the largest image size without
// reading it; writing goes through a temporary file, so the image is
// written whole or not at all.
std::vector<uint8_t> read_image(const std::filesystem::path &file);
// Reads an image for a decode with `options` (a named plug-in takes images
// of other sizes too).
std::vector<uint8_t> read_image(const std::filesystem::path &file, const DecodeOptions &options);

// Decodes `image` through a fresh load; throws ToolError whose message
// begins with `name`, the image as messages name it.
DecodeResult decode_named_image(std::span<const uint8_t> image, const DecodeOptions &options,
                                const std::string &name);

void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes);

}  // namespace zubcal::tool
