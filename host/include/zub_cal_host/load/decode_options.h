// What a decode is asked to do.
#pragma once

#include <zub_cal_host/core/error.h>
#include <zub_cal_host/core/plugin_kinds.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zubcal {

// How a front end names the choices of a decode in its refusals: the tool
// by its options ("--plugin"), the Python package by its keyword arguments
// ("plugin=...").
enum class ChoiceWords : uint8_t { Options, Arguments };

// A choice of a decode as each front end names it, declared once: the
// tool's option and the package's keyword argument.
struct DecodeChoice {
    std::string_view option;
    std::string_view argument;
};
inline constexpr DecodeChoice kPluginChoice{"--plugin", "plugin"};
inline constexpr DecodeChoice kOffsetChoice{"--offset", "offset"};
inline constexpr DecodeChoice kLengthChoice{"--length", "length"};

// The choice in a refusal: "--plugin", "plugin=...".
inline std::string choice_text(const DecodeChoice &choice, ChoiceWords words) {
    return words == ChoiceWords::Options ? std::string(choice.option)
                                         : std::string(choice.argument) + "=...";
}
// The plug-in choice with the kinds it takes: "--plugin dw or otp",
// "plugin='dw' or 'otp'".
inline std::string plugin_kinds_choice_text(ChoiceWords words) {
    if (words == ChoiceWords::Options) {
        return std::string(kPluginChoice.option) + " " + kind_names_text(" or ");
    }
    std::string quoted;
    for (const PluginInfo &info : kPluginKinds) {
        const bool last = &info == &kPluginKinds.back();
        quoted += (quoted.empty() ? ""
                   : last         ? " or "
                                  : ", ") +
                  ("'" + std::string(info.shortName) + "'");
    }
    return std::string(kPluginChoice.argument) + "=" + quoted;
}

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
    // The words a refusal names the choices in.
    ChoiceWords words = ChoiceWords::Options;
};

}  // namespace zubcal
