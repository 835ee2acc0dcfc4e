// The options that decode, plot and batch share: --plugin and --timeout.
#pragma once

#include <sys/stat.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/text/text_escape.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "commands.h"

namespace zubcal::tool {

inline constexpr const char *kPluginOptionHelp =
    "Plug-in to load: dw, otp, or the path of a plug-in file (default: chosen by image size)";

// The names --plugin takes, for its refusals.
inline constexpr const char *kPluginNames = "dw, otp, or the path of a plug-in file (.so)";

// "dw" / "otp" in any case name a built plug-in.
inline std::optional<PluginKind> plugin_kind_named(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return plugin_by_name(value);
}

// A built plug-in's name, else a plug-in file, which must exist.
inline void apply_plugin_option(const std::string &value, DecodeOptions &options) {
    if (value.empty()) {
        return;
    }
    if (auto kind = plugin_kind_named(value)) {
        options.kind = kind;
        return;
    }
    struct stat st {};
    if (::stat(value.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error("--plugin " + file_name_text(value),
                    std::string("no such plug-in; give ") + kPluginNames);
    }
    options.pluginFile = value;
}

// --timeout SECONDS on every subcommand that runs a plug-in: how long one
// image's decode may take before it is stopped.
inline constexpr double kDefaultTimeoutSeconds = 10;

inline void add_timeout_option(CLI::App &cmd, double &seconds) {
    cmd.add_option("--timeout", seconds,
                   "Seconds one image's decode may take before it is stopped as hung")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 86400.0));
}

// One line per block that is not OK: "IMAGE: lsStatus CRC_FAILURE".
std::string failed_block_lines(const std::string &name, const DecodeResult &result);

}  // namespace zubcal::tool
