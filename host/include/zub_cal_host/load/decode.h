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

#include <zub_cal/cal_records.h>
#include <zub_cal/cal_status.h>
#include <zub_cal_host/core/status_words.h>
#include <zub_cal_host/load/decode_options.h>
#include <zub_cal_host/load/log_capture.h>
#include <zub_cal_host/load/plugin.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zubcal {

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

// Decodes `image` with a fresh load. Throws Error for a size that no
// plug-in takes (unless one is named), and for a plug-in that cannot load.
DecodeResult decode_image(std::span<const uint8_t> image, const DecodeOptions &options = {});

// The plug-in file to load for an image of `imageSize` bytes and the name it
// goes by; throws Error as decode_image does (`head`, the image's
// first bytes, names a file that is no image).
std::pair<std::filesystem::path, std::string> choose_plugin(uint32_t imageSize,
                                                            const DecodeOptions &options,
                                                            std::span<const uint8_t> head = {});

// What a plug-in wrote into the dump folder `dir`, sorted by name.
std::vector<DumpFile> list_dump_files(const std::filesystem::path &dir);
// Copies `dumps` from the dump folder `from` into the folder `to`, made
// when missing; throws Error naming the file that cannot be written.
void keep_dump_files(const std::filesystem::path &from, const std::vector<DumpFile> &dumps,
                     const std::filesystem::path &to);

// The decode itself on an instance the caller loaded, in the environment the
// caller set up: the entry point, every filled slot, the status slot. Fills
// the records and the status of `result`. `image` must sit in guarded
// memory; no device root is made and no log captured here.
void call_slots(const Plugin &plugin, const uint8_t *image, uint32_t size, DecodeResult &result);

}  // namespace zubcal
