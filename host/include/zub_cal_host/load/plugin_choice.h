// A plug-in named by its user: a built kind's short name, or a plug-in file.
#pragma once

#include <sys/stat.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/core/plugin_kinds.h>
#include <zub_cal_host/core/text_escape.h>
#include <zub_cal_host/load/decode_options.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace zubcal {

// A kind's short name ("dw", "otp") in any case names a built plug-in.
inline std::optional<PluginKind> plugin_kind_named(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return plugin_by_name(value);
}

}  // namespace zubcal
