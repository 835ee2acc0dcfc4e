// The calibration plug-ins the host knows, one row each. Everything that
// lists the kinds (names --plugin takes, sizes that choose a plug-in, the
// texts that name them) walks this table; everything that treats one kind
// apart switches over PluginKind without a default, so that a new kind is
// named by the compiler at each place that must learn it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zubcal {

enum class PluginKind { Dw9763S5k3l6, S5k4h7Otp };
inline constexpr size_t kPluginKindCount = 2;

struct PluginInfo {
    PluginKind kind;
    std::string_view fileName;   // exact, as the HAL loads it
    std::string_view shortName;  // "dw" or "otp": what --plugin takes and texts say
    std::string_view memory;     // the memory the image is read from: "EEPROM", "OTP"
    std::string_view article;    // "a" or "an", before the short name
    uint32_t imageSize;          // the one image size the plug-in accepts
};

inline constexpr std::array<PluginInfo, kPluginKindCount> kPluginKinds{{
    {PluginKind::Dw9763S5k3l6, "zub_dw9763_s5k3l6_eeprom.so", "dw", "EEPROM", "a", 5351},
    {PluginKind::S5k4h7Otp, "zub_s5k4h7_otp_eeprom.so", "otp", "OTP", "an", 6027},
}};

// Each row sits at its kind's place, so a kind finds its row by index.
constexpr bool plugin_kinds_in_order() {
    for (size_t i = 0; i < kPluginKindCount; ++i) {
        if (static_cast<size_t>(kPluginKinds[i].kind) != i) return false;
    }
    return true;
}
static_assert(plugin_kinds_in_order(), "kPluginKinds lists the kinds in PluginKind's order");

// Two kinds of one size would leave the size unable to choose a plug-in.
constexpr bool plugin_kind_sizes_distinct() {
    for (size_t i = 0; i < kPluginKindCount; ++i) {
        for (size_t j = i + 1; j < kPluginKindCount; ++j) {
            if (kPluginKinds[i].imageSize == kPluginKinds[j].imageSize) return false;
        }
    }
    return true;
}
static_assert(plugin_kind_sizes_distinct(), "every plug-in kind has an image size of its own");

// Every kind, in the table's order, for walking the kinds themselves.
inline constexpr std::array<PluginKind, kPluginKindCount> kAllPluginKinds = [] {
    std::array<PluginKind, kPluginKindCount> kinds{};
    for (size_t i = 0; i < kPluginKindCount; ++i) kinds[i] = kPluginKinds[i].kind;
    return kinds;
}();

constexpr const PluginInfo &plugin_info(PluginKind kind) {
    return kPluginKinds[static_cast<size_t>(kind)];
}

// The largest image any kind takes.
constexpr uint32_t largest_image_size() {
    uint32_t largest = 0;
    for (const auto &p : kPluginKinds) largest = p.imageSize > largest ? p.imageSize : largest;
    return largest;
}

// The plug-in whose image has `size` bytes, if any.
std::optional<PluginKind> plugin_for_image_size(uint64_t size);
// The names that choose a kind: --plugin and a decode's plug-in take either;
// an image description says its kind by the short name alone.
enum class KindName { Short, ShortOrFile };
// A short name ("dw") or, where `accepted` allows, a plug-in file name to a kind.
std::optional<PluginKind> plugin_by_name(std::string_view name,
                                         KindName accepted = KindName::ShortOrFile);

// "a dw image (5351)", "an otp image (6027)".
std::string kind_image_text(const PluginInfo &info);
// The short names joined: "dw and otp" (`last` " and "), "dw or otp".
std::string kind_names_text(std::string_view last);

}  // namespace zubcal
