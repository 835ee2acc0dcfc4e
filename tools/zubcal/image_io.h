// Reading and writing whole image files for the subcommands.
#pragma once

#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/image_file.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zubcal::tool {

// An image file as read, with where the image lies in it: the whole file,
// or the part --offset and --length name in a whole-chip dump.
using ImageFile = PlacedImage;

// "-" names standard input (as an image) or standard output (as an output).
inline bool is_standard_stream(const std::string &file) { return file == "-"; }

// Reads `file`, or standard input for "-", for a decode with `options`: a
// named plug-in or an offset take files of other sizes too. Throws
// Error about the file. A file is looked at before it
// is read, so that a FIFO or a device is never opened and an oversized
// file never read; standard input is read to its end, at most one byte
// more than allowed, and may be a pipe or a FIFO but not a terminal.
ImageFile read_image(const std::string &file, const DecodeOptions &options = {});

// Decodes `image` through a fresh load; throws Error about `name`, the
// image as messages name it, whose reason is whatever stopped the decode.
DecodeResult decode_named_image(std::span<const uint8_t> image, const DecodeOptions &options,
                                const std::string &name);

// Writes a whole file ("-": standard output).
void write_image(const std::filesystem::path &file, std::span<const uint8_t> bytes);

}  // namespace zubcal::tool
