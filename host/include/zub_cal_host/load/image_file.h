// An image file on its way to a decode: reading it safely, judging its size
// against the kinds the plug-ins take, and finding the image within it.
#pragma once

#include <sys/stat.h>
#include <zub_cal_host/load/decode_options.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zubcal {

// The most bytes an image file may hold: the largest image size of the built
// plug-ins when the size chooses the plug-in; kNamedPluginImageLimit when
// one is named (it may serve a module of another size) or the image lies at
// an offset in a whole-chip dump.
inline constexpr size_t kNamedPluginImageLimit = size_t{1} << 20;
size_t image_size_limit(const DecodeOptions &options = {});

// Why `file` cannot be read as an image, judged from its metadata alone
// (stat, following symbolic links): missing or unreachable, not a regular
// file (its kind named: "is a FIFO, not an image file"), or more than
// `maxSize` bytes. Empty when nothing is wrong. The message does not carry
// the file name.
std::string image_file_problem(const std::filesystem::path &file, size_t maxSize,
                               ChoiceWords words = ChoiceWords::Options);
// The same judged from what stat already gave for the file.
std::string image_file_problem(const struct stat &st, size_t maxSize,
                               std::span<const uint8_t> head = {},
                               ChoiceWords words = ChoiceWords::Options);

// Why no plug-in takes an image of `size` bytes when none is named, in one
// line: how far the size is from each kind's ("5350 bytes is the size of no
// image kind: 1 byte short of a dw image (5351), 677 bytes short of an otp
// image (6027)"), then what to do about it. A file whose first bytes
// (`head`, when read) are those of a picture, archive, program or document
// is named as such; a size a whole memory chip has suggests --offset; any
// other suggests --plugin; each choice named in `words`.
std::string unknown_size_text(uint64_t size, std::span<const uint8_t> head = {},
                              ChoiceWords words = ChoiceWords::Options);
// Why an image of `size` bytes, more than `maxSize`, is refused: as
// unknown_size_text() when the size chooses the plug-in, else the limit.
std::string too_large_text(uint64_t size, size_t maxSize, std::span<const uint8_t> head = {},
                           ChoiceWords words = ChoiceWords::Options);
// The first half of unknown_size_text(): the size and its distances.
std::string size_distance_text(uint64_t size);
// What a file whose first bytes are `head` is, when they are those of a
// picture, archive, program or document ("a PNG picture"); else null.
const char *known_file_kind(std::span<const uint8_t> head);
// What to do with a file of a whole memory chip's size: "a whole-chip dump?
// give --offset where the image starts (and --plugin dw or otp)".
std::string whole_chip_advice(ChoiceWords words = ChoiceWords::Options);

// Reads a whole image file of at most `maxSize` bytes. The file is looked at
// first, as image_file_problem() does, so that a FIFO, a device or a socket
// is never opened for reading and an oversized file is never read; then at
// most maxSize + 1 bytes are read. Throws Error about the file (as
// file_name_text() writes it).
std::vector<uint8_t> read_image_file(const std::filesystem::path &file, size_t maxSize,
                                     ChoiceWords words = ChoiceWords::Options);
// The reading half of read_image_file(), for a file already known to be a
// regular file (from stat, or from its folder's listing): opens it without
// waiting (a FIFO swapped in meanwhile is refused, not waited for), judges
// what was opened as image_file_problem() does, and reads at most
// maxSize + 1 bytes into `buffer`, which is grown as needed and never
// shrunk, so one buffer serves a whole lot. Returns the image's size.
// Throws Error about `name`.
size_t read_image_file_into(const std::filesystem::path &file, const std::string &name,
                            size_t maxSize, std::vector<uint8_t> &buffer,
                            ChoiceWords words = ChoiceWords::Options);
inline std::vector<uint8_t> read_image_file(const std::filesystem::path &file,
                                            const DecodeOptions &options = {}) {
    return read_image_file(file, image_size_limit(options), options.words);
}

// The image within a file's bytes, as `options` place it (offset and
// length). Throws Error, about no subject (the caller knows the
// file's name), for a place that
// does not lie within the file or, with no plug-in named, whose size is
// no image kind's.
std::span<const uint8_t> image_in_file(std::span<const uint8_t> file, const DecodeOptions &options);

// A file's bytes with where the image lies in them: the whole file, or the
// part an offset and a length name in a whole-chip dump.
struct PlacedImage {
    std::string name;            // as messages name the file: "-" for standard input
    std::vector<uint8_t> bytes;  // the whole file
    size_t offset = 0;
    size_t length = 0;
    std::span<const uint8_t> image() const { return {bytes.data() + offset, length}; }
};

// The image within `bytes` as `options` place it (see image_in_file);
// throws Error about `name`, the file as messages name it.
PlacedImage place_image(std::string name, std::vector<uint8_t> bytes, const DecodeOptions &options);

}  // namespace zubcal
