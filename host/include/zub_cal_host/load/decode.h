// One decode of one image, the way the HAL does it: a fresh private load of
// the plug-in, the entry point, every filled decoder slot, the status report.
//
// Every decode runs in a private device root: a temporary ZUB_CAL_SYSROOT
// with "/data/vendor/camera/" created in it and a private property file, so
// the plug-in's dump files never touch the host's file system and the
// caller's environment never reaches the plug-in. Both variables are set
// for the duration of the decode only. Not for concurrent use within one
// process: the environment and standard error (the log capture) are
// process-wide.
#pragma once

#include <sys/stat.h>
#include <zub_cal/cal_records.h>
#include <zub_cal/cal_status.h>
#include <zub_cal_host/load/error.h>
#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>
#include <zub_cal_host/text/record_json.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zubcal {

struct DecodeOptions {
    // Plug-in file to load; when empty, the built plug-in of `kind`.
    std::optional<std::filesystem::path> pluginFile;
    // Plug-in kind; when empty, chosen by the image size.
    std::optional<PluginKind> kind;
    // Sets "persist.vendor.camera.cal.debug" to 1 for the load.
    bool debug = false;
    // Copies what the plug-in wrote under "/data/vendor/camera/" here.
    std::optional<std::filesystem::path> keepDumps;
    // Where the image lies in its file, for a whole-chip dump: from
    // `offset`, `length` bytes (by default the named kind's image size, else
    // the rest of the file, which must then be an image's size). Neither
    // given: the whole file.
    std::optional<uint64_t> offset;
    std::optional<uint64_t> length;
};

struct DumpFile {
    std::string name;  // file name under "/data/vendor/camera/"
    uintmax_t size = 0;
};

struct DecodeResult {
    std::string pluginName;            // "dw", "otp", or the file name of a named plug-in
    std::filesystem::path pluginFile;  // what was loaded
    uint32_t imageSize = 0;
    // One record per filled slot; a slot the plug-in left empty has none.
    std::optional<MnfData> mnf;
    std::optional<WBData> wb;
    std::optional<AFData> af;
    std::optional<LSCData> lsc;
    std::optional<PDAFData> pdaf;
    CalStatus status{};
    std::vector<LogLine> log;     // everything the plug-in logged, in order
    std::vector<DumpFile> dumps;  // what it wrote, sorted by name

    // Status words of the blocks whose decoder ran, in word order.
    std::vector<StatusWord> decodedBlocks() const;
    // True when every block that was decoded reports OK.
    bool allOk() const;
};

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
std::string image_file_problem(const std::filesystem::path &file, size_t maxSize);
// The same judged from what stat already gave for the file.
std::string image_file_problem(const struct stat &st, size_t maxSize,
                               std::span<const uint8_t> head = {});

// Why no plug-in takes an image of `size` bytes when none is named, in one
// line: how far the size is from each kind's ("5350 bytes is the size of no
// image kind: 1 byte short of a dw image (5351), 677 bytes short of an otp
// image (6027)"), then what to do about it. A file whose first bytes
// (`head`, when read) are those of a picture, archive, program or document
// is named as such; a size a whole memory chip has suggests --offset; any
// other suggests --plugin.
std::string unknown_size_text(uint64_t size, std::span<const uint8_t> head = {});
// The first half of unknown_size_text(): the size and its distances.
std::string size_distance_text(uint64_t size);
// What a file whose first bytes are `head` is, when they are those of a
// picture, archive, program or document ("a PNG picture"); else null.
const char *known_file_kind(std::span<const uint8_t> head);
inline constexpr const char *kWholeChipAdvice =
    "a whole-chip dump? give --offset where the image starts (and --plugin dw or otp)";

// Reads a whole image file of at most `maxSize` bytes. The file is looked at
// first, as image_file_problem() does, so that a FIFO, a device or a socket
// is never opened for reading and an oversized file is never read; then at
// most maxSize + 1 bytes are read. Throws Error about the file (as
// file_name_text() writes it).
std::vector<uint8_t> read_image_file(const std::filesystem::path &file, size_t maxSize);
// The reading half of read_image_file(), for a file already known to be a
// regular file (from stat, or from its folder's listing): opens it without
// waiting (a FIFO swapped in meanwhile is refused, not waited for), judges
// what was opened as image_file_problem() does, and reads at most
// maxSize + 1 bytes into `buffer`, which is grown as needed and never
// shrunk, so one buffer serves a whole lot. Returns the image's size.
// Throws Error about `name`.
size_t read_image_file_into(const std::filesystem::path &file, const std::string &name,
                            size_t maxSize, std::vector<uint8_t> &buffer);
inline std::vector<uint8_t> read_image_file(const std::filesystem::path &file,
                                            const DecodeOptions &options = {}) {
    return read_image_file(file, image_size_limit(options));
}

// The image within a file's bytes, as `options` place it (offset and
// length). Throws Error, about no subject (the caller knows the
// file's name), for a place that
// does not lie within the file or, with no plug-in named, whose size is
// no image kind's.
std::span<const uint8_t> image_in_file(std::span<const uint8_t> file, const DecodeOptions &options);

// Decodes `image` with a fresh load. Throws Error for a size that no
// plug-in takes (unless one is named), and for a plug-in that cannot load.
DecodeResult decode_image(std::span<const uint8_t> image, const DecodeOptions &options = {});

// The plug-in file to load for an image of `imageSize` bytes and the name it
// goes by; throws Error as decode_image does (`head`, the image's
// first bytes, names a file that is no image).
std::pair<std::filesystem::path, std::string> choose_plugin(uint32_t imageSize,
                                                            const DecodeOptions &options,
                                                            std::span<const uint8_t> head = {});

// The decode itself on an instance the caller loaded, in the environment the
// caller set up: the entry point, every filled slot, the status slot. Fills
// the records and the status of `result`. `image` must sit in guarded
// memory; no device root is made and no log captured here.
void call_slots(const Plugin &plugin, const uint8_t *image, uint32_t size, DecodeResult &result);

// The whole result as JSON: plug-in, records, status names, log lines, dumps.
Json decode_json(const DecodeResult &result);
Json log_line_json(const LogLine &line);

}  // namespace zubcal
