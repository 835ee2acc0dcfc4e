/*
 * Finds a plug-in kind in kPluginKinds by image size or by name, and words the kinds for messages.
 * A size or name that the table lacks gives nullopt.
 */
#include "zub_cal_host/core/plugin_kinds.h"

namespace zubcal {

std::optional<PluginKind> plugin_for_image_size(uint64_t size) {
    for (const auto &p : kPluginKinds) {
        if (p.imageSize == size) {
            return p.kind;
        }
    }
    return std::nullopt;
}

std::optional<PluginKind> plugin_by_name(std::string_view name, KindName accepted) {
    for (const auto &p : kPluginKinds) {
        // The match is exact, case included, and the file name counts only with ShortOrFile.
        if (name == p.shortName || (accepted == KindName::ShortOrFile && name == p.fileName)) {
            return p.kind;
        }
    }
    return std::nullopt;
}

std::string kind_image_text(const PluginInfo &info) {
    return std::string(info.article) + ' ' + std::string(info.shortName) + " image (" +
           std::to_string(info.imageSize) + ")";
}

std::string kind_names_text(std::string_view last) {
    std::string text;
    for (size_t i = 0; i < kPluginKindCount; ++i) {
        // Three names a, b, c with last " or " give "a, b or c".
        if (i > 0) text += i + 1 == kPluginKindCount ? last : std::string_view(", ");
        text += kPluginKinds[i].shortName;
    }
    return text;
}

}  // namespace zubcal
