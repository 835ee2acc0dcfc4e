// The options that decode, plot and batch share: --plugin and --timeout.
#pragma once

#include <sys/stat.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/decode.h>
#include <zub_cal_host/load/plugin_choice.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "commands.h"

namespace zubcal::tool {

inline std::string plugin_option_help() {
    return "Plug-in to load: " + kind_names_text(", ") +
           ", or the path of a plug-in file (default: chosen by image size)";
}

// --timeout SECONDS on every subcommand that runs a plug-in: how long one
// image's decode may take before it is stopped.
inline constexpr double kDefaultTimeoutSeconds = 10;

inline void add_timeout_option(CLI::App &cmd, double &seconds) {
    cmd.add_option("--timeout", seconds,
                   "Seconds one image's decode may take before it is stopped as hung")
        ->capture_default_str()
        ->check(CLI::Range(kMinTimeoutSeconds, kMaxTimeoutSeconds));
}

// One line per block that is not OK: "IMAGE: lsStatus CRC_FAILURE".
std::string failed_block_lines(const std::string &name, const DecodeResult &result);

}  // namespace zubcal::tool
