#include "s5k4h7_otp_page_select.h"

#include "be_read.h"
#include "crc16.h"

// Plain zero-initialised data: set up by the loader, no constructor runs.
bool otpPageSearched = false;
int32_t otpPageIndex = 0;
bool otpLscPageSearched = false;
int32_t otpLscPageIndex = 0;

namespace {

/**
 * \brief The page search that both page kinds share.
 * \param image a whole image of kOtpImageSize bytes
 * \param kind where the pages lie and how much of each the CRC covers
 * \param searched the kind's searched flag, set after the first search
 * \param index the kind's cached index; it advances page by page during the
 *        search and ends at the chosen page or at kOtpNoValidPage
 * \return the cached index
 *
 * The flag is looked at only once the CRC has passed, so each page examined
 * logs exactly one CRC line, and pages after the chosen one are not examined.
 */
int32_t select_first_valid_page(const uint8_t *image, const OtpPageKind &kind, bool *searched,
                                int32_t *index) {
    if (*searched) {
        return *index;
    }
    for (*index = 0; *index < kOtpPageCount; ++*index) {
        const uint8_t *page = otp_page(image, kind, *index);
        const uint32_t reference = read_be16(page + kind.crcLength);
        if (check_crc16(page, kind.crcLength, reference) &&
            page[kOtpPageFlag] == kOtpPageValidFlag) {
            break;
        }
    }
    *searched = true;
    return *index;
}

}  // namespace

int32_t s5k4h7_otp_select_page(const uint8_t *image) {
    return select_first_valid_page(image, kOtpInfoPages, &otpPageSearched, &otpPageIndex);
}

int32_t s5k4h7_otp_select_lsc_page(const uint8_t *image) {
    return select_first_valid_page(image, kOtpLscPages, &otpLscPageSearched, &otpLscPageIndex);
}
