// Sealing an S5K4H7 OTP image: the three references of every page.
#include <zub_cal_host/image/image_seal.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_image_builder.h>
#include <zub_cal_host/kinds/s5k4h7_otp/otp_ops.h>

namespace zubcal::kinds::s5k4h7_otp {

// Returns the sealed copy and appends one entry for each page and CRC to references, without
// clearing what the caller already had there. The untouched builder is kept to report the old
// value next to the new one.
std::vector<uint8_t> seal(std::span<const uint8_t> image,
                          std::vector<SealedReference> &references) {
    const OtpImageBuilder before(image);
    OtpImageBuilder b(image);
    b.seal();
    // A copy of its own, so that keep_arc_reference can work on the result while the new
    // references are still read from b.
    std::vector<uint8_t> sealed = b.image();
    for (size_t page = 0; page < kOtpPageCount; ++page) {
        for (const auto &crc : kOtpCrcs) {
            SealedReference r{std::string(otp_page_table(crc.page).name) + " page " +
                                  std::to_string(page) + " " + std::string(crc.name),
                              before.storedReference(crc.id, page),
                              b.storedReference(crc.id, page)};
            // Gets the block's bytes from the image as given. It runs before r is stored, so that
            // the list holds r as this call leaves it.
            keep_arc_reference(
                image.subspan(otp_page_offset(crc.page, page, crc.first), crc.length),
                otp_page_offset(crc.page, page, crc.reference), r, sealed);
            references.push_back(r);
        }
    }
    return sealed;
}

// Marks both bytes of each reference. isReference must already have an element for every byte of
// the image, since the indexing does not check.
void mark_references(std::vector<bool> &isReference) {
    for (const auto &crc : kOtpCrcs) {
        for (size_t p = 0; p < kOtpPageCount; ++p) {
            const uint32_t at = otp_page_offset(crc.page, p, crc.reference);
            isReference[at] = isReference[at + 1] = true;
        }
    }
}

}  // namespace zubcal::kinds::s5k4h7_otp
