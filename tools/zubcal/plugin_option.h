// The --plugin option that decode, plot and batch share.
#pragma once

#include <zub_cal_host/decode_session.h>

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

}  // namespace zubcal::tool
