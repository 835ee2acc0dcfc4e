// The image operations that choose the kind themselves.
#include <zub_cal_host/image/description_reader.h>
#include <zub_cal_host/kinds/image_by_kind.h>
#include <zub_cal_host/kinds/kind_ops.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zubcal {
namespace {

// The short names a description's "kind" takes, quoted: "dw" or "otp".
std::string kind_choices() {
    std::string text;
    for (size_t i = 0; i < kPluginKindCount; ++i) {
        // The last name is joined with " or " and the earlier ones with commas, so three names
        // would read "a", "b" or "c".
        if (i > 0) text += i + 1 == kPluginKindCount ? " or " : ", ";
        text += '"' + std::string(kPluginKinds[i].shortName) + '"';
    }
    return text;
}

}  // namespace

std::vector<uint8_t> compose_image(const Json &description, bool seal) {
    const description::Node root{description, ""};
    description::Object doc(root);
    // Read from the same Object that is handed to the kind's compose, so that the kind's closing
    // doc.done() applies to one reader that has already taken "kind".
    const auto kind = doc.get("kind");
    if (!kind) {
        root.fail("needs \"kind\": " + kind_choices());
    }
    const std::string k = kind->text();
    const std::optional<PluginKind> chosen = plugin_by_name(k, KindName::Short);
    if (!chosen) {
        kind->fail("\"" + k + "\" is no image kind; expected " + kind_choices());
    }
    return kind_ops(*chosen).image.compose(doc, seal);
}

// The plug-in name from the decode result decides the kind; the image's size is consulted only
// when that name is not recognised. If neither identifies a kind, the result is an empty
// ImageValues rather than an error.
ImageValues stored_values(std::span<const uint8_t> image, const DecodeResult &decoded) {
    auto kind = plugin_by_name(decoded.pluginName);
    if (!kind) {
        kind = plugin_for_image_size(image.size());
    }
    return kind ? read_image_values(image, kind_ops(*kind).check) : ImageValues{};
}

}  // namespace zubcal
