// What a decode is asked to do.
#pragma once

#include <zub_cal_host/core/error.h>
#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zubcal {

// How long one image's decode may take before it is stopped as hung: the
// seconds every front end accepts.
inline constexpr double kMinTimeoutSeconds = 0.001;
inline constexpr double kMaxTimeoutSeconds = 86400;
// The limit a front end sets when its user gives none.
inline constexpr double kDefaultTimeoutSeconds = 10;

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

}  // namespace zubcal
