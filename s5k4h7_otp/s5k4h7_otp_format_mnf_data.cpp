/*
 * Turns the manufacturing bytes of one information page into NUL-terminated text in the host's
 * record. Control passes the argument test, then the page choice that the white-balance decoder
 * shares, and only then the formatting; each exit leaves its outcome in the shared
 * calStatus.mnfStatus. Since the page choice is cached for the life of the library, whichever of
 * the two decoders runs first makes the search. The two name tables turn codes into words, and a
 * code they lack becomes a warning and a substitute text, not a failure.
 */
#include "cal_log.h"
#include "debug_property.h"
#include "mnf_text.h"
#include "plugin_status.h"
#include "s5k4h7_otp_decoders.h"
#include "s5k4h7_otp_input.h"
#include "s5k4h7_otp_map.h"
#include "s5k4h7_otp_page_select.h"

namespace {

struct LensName {
    uint8_t id;
    const char *name;
};

// Searched from the top, so the first row with an id wins and ids should stay unique; the order of
// the rows is otherwise free.
constexpr LensName kLensNames[] = {
    {0x20, "Sunny 3557A"},         {0x21, "Sunny 3557C"},   {0x28, "Sunny 38106A-400"},
    {0x40, "Largan 60025B"},       {0x41, "Largan 60097A"}, {0x60, "AAC 054012A02"},
    {0x61, "AAC 054012A02-11-X3"}, {0xA0, "XA-0856A"},
};

struct IntegratorName {
    uint8_t first, second;
    const char *name;
};

// Both characters are compared exactly, so lower-case codes do not match.
constexpr IntegratorName kIntegratorNames[] = {
    {'H', 'O', "Holitech"},
    {'O', 'F', "OFilm"},
    {'Q', 'T', "Qtech"},
    {'S', 'U', "Sunny"},
};

constexpr char kUnknownName[] = "Unknown";

// nullptr when the table has no such lens.
const char *lens_name(uint8_t id) {
    for (const LensName &lens : kLensNames) {
        if (lens.id == id) return lens.name;
    }
    return nullptr;
}

// nullptr unless both characters match one row.
const char *integrator_name(const uint8_t *code) {
    for (const IntegratorName &integrator : kIntegratorNames) {
        if (integrator.first == code[0] && integrator.second == code[1]) return integrator.name;
    }
    return nullptr;
}

}  // namespace

// Fields come from the selected information page. The record is never
// cleared, and writing a field writes only its text and NUL: actuatorId,
// reserved, the bytes behind each NUL and, after a failure, the whole record
// keep what the host left there.
void s5k4h7_otp_format_mnf_data(const uint8_t *image, uint32_t size, MnfData *out) {
    // Has to come first: the page search reads up to the third page without looking at the size.
    if (!OTP_CHECK_INPUT(image, size, out)) {
        calStatus.mnfStatus = UNKNOWN_FAILURE;
        return;
    }
    const int32_t index = s5k4h7_otp_select_page(image);
    if (index == kOtpNoValidPage) {
        ZUB_LOGE("All otp pages are invalid");
        calStatus.mnfStatus = CRC_FAILURE;
        return;
    }
    // A field that fails to format below does not change the outcome.
    calStatus.mnfStatus = OK;
    // Reached only with a valid page, so an image that fails the page search is not dumped. The
    // flag is a global that is read here, not set.
    if (calDebugEnabled) {
        s5k4h7_eeprom_dump_bin(image);
    }

    // The index is 0 to 2 from here on; page 1, for example, starts at image byte 238.
    const uint8_t *page = otp_page(image, kOtpInfoPages, index);
    // Printed without padding: a byte of 0x0B becomes "0xb".
    MNF_TEXT_FILL(out->tableRevision, "failed to fill table revision string", "0x%x",
                  page[kOtpMnfTableRevision]);
    // Two fixed letters and eight characters make ten, plus the NUL. A zero byte among the eight
    // would end the text early for whoever reads it as a C string.
    const uint8_t *part = page + kOtpMnfPartNumber;
    static_assert(kOtpMnfPartNumberLength == 8, "the format prints eight characters");
    MNF_TEXT_FILL(out->partNumber, "failed to fill part number string", "SC%c%c%c%c%c%c%c%c",
                  part[0], part[1], part[2], part[3], part[4], part[5], part[6], part[7]);
    const char *lens = lens_name(page[kOtpMnfLensId]);
    if (lens == nullptr) {
        lens = kUnknownName;
        ZUB_LOGW("unknown lens_id");
    }
    MNF_TEXT_FILL(out->lensId, "failed to fill lens id string", "%s", lens);
    const char *integrator = integrator_name(page + kOtpMnfIntegrator);
    if (integrator == nullptr) {
        integrator = kUnknownName;
        ZUB_LOGW("unknown manufacturer_id");
    }
    MNF_TEXT_FILL(out->integrator, "failed to fill integrator string", "%s", integrator);
    const uint8_t *factory = page + kOtpMnfFactoryId;
    MNF_TEXT_FILL(out->factoryId, "failed to fill factory id string", "%c%c", factory[0],
                  factory[1]);
    MNF_TEXT_FILL(out->manufactureLine, "failed to fill manufature line string", "%u",
                  page[kOtpMnfLine]);
    // Plain decimal without leading zeros: bytes 21, 3 and 5 give "2021/3/5".
    MNF_TEXT_FILL(out->manufactureDate, "failed to fill manufature date", "20%u/%u/%u",
                  page[kOtpMnfYear], page[kOtpMnfMonth], page[kOtpMnfDay]);
    // Two digits for each byte keep the length at 16 characters, so 0x0A appears as "0a" and its
    // leading zero is not lost.
    const uint8_t *serial = page + kOtpMnfSerial;
    static_assert(kOtpMnfSerialLength == 8, "the format prints eight bytes");
    MNF_TEXT_FILL(out->serialNumber, "failed to fill serial number",
                  "%02x%02x%02x%02x%02x%02x%02x%02x", serial[0], serial[1], serial[2], serial[3],
                  serial[4], serial[5], serial[6], serial[7]);
    ZUB_LOGI("serialNumber=%s", out->serialNumber);
}
