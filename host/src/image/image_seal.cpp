#include <zub_cal_host/check/image_check.h>
#include <zub_cal_host/core/crc16.h>
#include <zub_cal_host/core/error.h>
#include <zub_cal_host/image/dw_image_builder.h>
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/image/otp_image_builder.h>
#include <zub_cal_host/load/image_file.h>
#include <zub_cal_host/load/plugin_choice.h>

namespace zubcal {

PluginKind seal_kind(std::span<const uint8_t> image, std::optional<PluginKind> named) {
    const std::optional<PluginKind> bySize = plugin_for_image_size(image.size());
    if (named && bySize != named) {
        std::string reason = std::to_string(image.size()) + " bytes is not the size of " +
                             kind_image_text(plugin_info(*named));
        if (bySize) reason += "; it is that of " + kind_image_text(plugin_info(*bySize));
        throw Error(reason);
    }
    if (!bySize) throw Error(unknown_size_text(image.size(), image));
    return *bySize;
}

// A reference the decoders accept as CRC-16/ARC is as good as a CRC-16/UMTS
// one: it is no damage, and sealing keeps it rather than rewrite a module's
// image that the plug-in reads as intact.
namespace {

void keep_arc_reference(std::span<const uint8_t> covered, uint32_t at, SealedReference &r,
                        std::vector<uint8_t> &sealed) {
    if (r.was != r.now && r.was == crc16_arc(covered)) {
        r.arc = true;
        r.now = r.was;
        sealed[at] = static_cast<uint8_t>(r.was >> 8);
        sealed[at + 1] = static_cast<uint8_t>(r.was & 0xff);
    }
}

}  // namespace

std::vector<uint8_t> seal_image(std::span<const uint8_t> image, PluginKind kind,
                                std::vector<SealedReference> &references) {
    switch (kind) {
        case PluginKind::Dw9763S5k3l6: {
            const DwImageBuilder before(image);
            DwImageBuilder b(image);
            b.seal();
            std::vector<uint8_t> sealed = b.image();
            for (const auto &block : kDwBlocks) {
                SealedReference r{std::string(block.name), before.storedReference(block.id),
                                  b.storedReference(block.id)};
                keep_arc_reference(image.subspan(block.first, block.length), block.reference, r,
                                   sealed);
                references.push_back(r);
            }
            return sealed;
        }
        case PluginKind::S5k4h7Otp: {
            const OtpImageBuilder before(image);
            OtpImageBuilder b(image);
            b.seal();
            std::vector<uint8_t> sealed = b.image();
            for (size_t page = 0; page < kOtpPageCount; ++page) {
                for (const auto &crc : kOtpCrcs) {
                    SealedReference r{std::string(otp_page_table(crc.page).name) + " page " +
                                          std::to_string(page) + " " + std::string(crc.name),
                                      before.storedReference(crc.id, page),
                                      b.storedReference(crc.id, page)};
                    keep_arc_reference(
                        image.subspan(OtpImageBuilder::pageOffset(crc.page, page, crc.first),
                                      crc.length),
                        OtpImageBuilder::pageOffset(crc.page, page, crc.reference), r, sealed);
                    references.push_back(r);
                }
            }
            return sealed;
        }
    }
    return {};
}

}  // namespace zubcal
