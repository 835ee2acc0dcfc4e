/*
 * Settles an image's kind from its size, and keeps a stored reference that holds under CRC-16/ARC
 * from being replaced by sealing.
 */
#include <zub_cal_host/core/crc16.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>

namespace zubcal {

PluginKind seal_kind(std::span<const uint8_t> image, std::optional<PluginKind> named,
                     ChoiceWords words) {
    const std::optional<PluginKind> bySize = plugin_for_image_size(image.size());
    // A size that fits no kind also differs from `named`, so it fails here too.
    if (named && bySize != named) {
        std::string reason = std::to_string(image.size()) + " bytes is not the size of " +
                             kind_image_text(plugin_info(*named));
        if (bySize) reason += "; it is that of " + kind_image_text(plugin_info(*bySize));
        throw Error(reason);
    }
    if (!bySize) throw Error(unknown_size_text(image.size(), image, words));
    return *bySize;
}

void keep_arc_reference(std::span<const uint8_t> covered, uint32_t at, SealedReference &r,
                        std::vector<uint8_t> &sealed) {
    // Restores the old value in both the record and the image, high byte first: 0x1234 is written
    // as 12 34.
    if (r.was != r.now && r.was == crc16_arc(covered)) {
        r.arc = true;
        r.now = r.was;
        sealed[at] = static_cast<uint8_t>(r.was >> 8);
        sealed[at + 1] = static_cast<uint8_t>(r.was & 0xff);
    }
}

}  // namespace zubcal
