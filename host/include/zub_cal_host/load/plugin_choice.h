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

// The names --plugin takes, for its refusals.
inline std::string plugin_names_text() {
    return kind_names_text(", ") + ", or the path of a plug-in file (.so)";
}

// A kind's short name ("dw", "otp") in any case names a built plug-in.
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
                    "no such plug-in; give " + plugin_names_text());
    }
    options.pluginFile = value;
}

}  // namespace zubcal
