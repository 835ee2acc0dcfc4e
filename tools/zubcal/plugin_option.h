// The options that decode, plot and batch share: --plugin and --timeout.
#pragma once

#include <zub_cal_host/decode_session.h>

#include <CLI/CLI.hpp>
#include <string>

namespace zubcal::tool {

inline constexpr const char *kPluginOptionHelp =
    "Plug-in to load: dw, otp, or the path of a plug-in file (default: chosen by image size)";

// "dw" / "otp" name a built plug-in; anything else is a plug-in file.
inline void apply_plugin_option(const std::string &value, DecodeOptions &options) {
    if (value.empty()) {
        return;
    }
    if (auto kind = plugin_by_name(value)) {
        options.kind = kind;
    } else {
        options.pluginFile = value;
    }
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
